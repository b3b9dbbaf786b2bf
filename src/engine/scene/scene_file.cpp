// Scene file parsing. Every malformed entry is an error naming the object, so
// a content mistake is found at load, not when a player taps.
#include "engine/scene/scene_file.h"

#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/physics/physics.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace skv {

using json = nlohmann::json;
namespace fs = std::filesystem;

void ComponentRegistry::Register(std::string type, Factory factory) {
    factories_[std::move(type)] = std::move(factory);
}

ErrorOr<std::unique_ptr<Component>> ComponentRegistry::Create(const json& config) const {
    if (!config.is_object() || !config.contains("type") || !config["type"].is_string())
        return Error::From("component without a \"type\"");
    const std::string type = config["type"].get<std::string>();
    auto it = factories_.find(type);
    if (it == factories_.end()) return Error::From("unknown component type \"" + type + "\"");
    try {
        return it->second(config);
    } catch (const json::exception& e) {
        return Error::From("component " + type + ": " + e.what());
    }
}

namespace {

glm::vec3 Vec3(const json& j, glm::vec3 fallback) {
    if (!j.is_array() || j.size() != 3) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

Color ParseColor(const json& j, Color fallback) {
    if (j.is_array() && (j.size() == 3 || j.size() == 4))
        return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
                j.size() == 4 ? j[3].get<float>() : 1.0f};
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (s.size() == 7 && s[0] == '#') {
            const unsigned v = std::stoul(s.substr(1), nullptr, 16);
            return {((v >> 16) & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, (v & 255) / 255.0f, 1};
        }
    }
    return fallback;
}

TextAlign ParseAlign(const std::string& s) {
    static const std::map<std::string, TextAlign> table{
        {"UpperLeft", TextAlign::UpperLeft},       {"UpperCenter", TextAlign::UpperCenter},
        {"UpperRight", TextAlign::UpperRight},     {"MiddleLeft", TextAlign::MiddleLeft},
        {"MiddleCenter", TextAlign::MiddleCenter}, {"MiddleRight", TextAlign::MiddleRight},
        {"LowerLeft", TextAlign::LowerLeft},       {"LowerCenter", TextAlign::LowerCenter},
        {"LowerRight", TextAlign::LowerRight}};
    auto it = table.find(s);
    return it == table.end() ? TextAlign::MiddleCenter : it->second;
}

template <typename T> ErrorOr<std::unique_ptr<Component>> Made(std::unique_ptr<T> c) {
    return std::unique_ptr<Component>(std::move(c));
}

} // namespace

ErrorOr<std::vector<Binding>> ParseBindings(const json& list) {
    std::vector<Binding> out;
    if (list.is_null()) return out;
    if (!list.is_array()) return Error::From("bindings must be a list");
    for (const auto& b : list) {
        if (!b.is_object() || !b.contains("operation"))
            return Error::From("binding without an operation");
        out.push_back(Binding{b.value("target", ""), b.value("component", ""),
                              b["operation"].get<std::string>(), b.value("argument", "")});
    }
    return out;
}

void RegisterEngineComponents(ComponentRegistry& r) {
    r.Register("Text", [](const json& j) {
        auto c = std::make_unique<Text>();
        c->Value = j.value("text", "");
        c->TextColor = ParseColor(j.value("color", json()), colors::White);
        c->FontSize = j.value("size", 24);
        c->Bold = j.value("bold", false);
        c->Alignment = ParseAlign(j.value("align", "MiddleCenter"));
        return Made(std::move(c));
    });
    r.Register("Image", [](const json& j) {
        auto c = std::make_unique<Image>();
        c->Sprite = j.value("sprite", "");
        c->Tint = ParseColor(j.value("color", json()), colors::White);
        c->RaycastTarget = j.value("raycast", true);
        return Made(std::move(c));
    });
    r.Register("RawImage", [](const json& j) {
        auto c = std::make_unique<RawImage>();
        c->Tint = ParseColor(j.value("color", json()), colors::White);
        const json size = j.value("size", json::array({1.0f, 1.0f}));
        if (size.is_array() && size.size() == 2)
            c->WorldSize = {size[0].get<float>(), size[1].get<float>()};
        c->Plane = j.value("plane", "XY") == "XZ" ? QuadPlane::XZ : QuadPlane::XY;
        c->Source = j.value("source", "");
        return Made(std::move(c));
    });
    r.Register("Button", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<Button>();
        c->Interactable = j.value("interactable", true);
        c->Back = j.value("back", false);
        c->Submit = j.value("submit", false);
        SKV_TRY_ASSIGN(c->OnClick, ParseBindings(j.value("onClick", json())));
        return Made(std::move(c));
    });
    r.Register("InputField", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<InputField>();
        c->Value = j.value("text", "");
        c->Placeholder = j.value("placeholder", "");
        const std::string content = j.value("content", "Standard");
        c->Content = content == "Password" ? ContentType::Password
                     : content == "Email"  ? ContentType::Email
                                           : ContentType::Standard;
        c->CharacterLimit = j.value("limit", 0);
        SKV_TRY_ASSIGN(c->OnValueChanged, ParseBindings(j.value("onValueChanged", json())));
        SKV_TRY_ASSIGN(c->OnEndEdit, ParseBindings(j.value("onEndEdit", json())));
        return Made(std::move(c));
    });
    r.Register("Scrollbar", [](const json& j) {
        auto c = std::make_unique<Scrollbar>();
        c->Value = j.value("value", 0.0f);
        c->Size = j.value("size", 0.2f);
        return Made(std::move(c));
    });
    r.Register("ScrollRect", [](const json& j) {
        auto c = std::make_unique<ScrollRect>();
        c->Content = j.value("content", "");
        return Made(std::move(c));
    });
    r.Register("Animator", [](const json& j) {
        auto c = std::make_unique<Animator>();
        for (const auto& s : j.value("states", json::array()))
            c->States.push_back({s.at("name").get<std::string>(), s.value("length", 1.0f),
                                 s.value("loop", false), s.value("next", "")});
        for (const auto& t : j.value("transitions", json::array()))
            c->Transitions.push_back({t.at("trigger").get<std::string>(), t.value("from", ""),
                                      t.at("to").get<std::string>()});
        c->DefaultState = j.value("default", "");
        return Made(std::move(c));
    });
    r.Register("Camera", [](const json& j) {
        auto c = std::make_unique<Camera>();
        c->Orthographic = j.value("orthographic", true);
        c->OrthographicSize = j.value("size", 5.0f);
        c->FieldOfView = j.value("fov", 60.0f);
        c->Near = j.value("near", 0.3f);
        c->Far = j.value("far", 1000.0f);
        c->Main = j.value("main", false);
        return Made(std::move(c));
    });
    r.Register("BoxCollider", [](const json& j) {
        auto c = std::make_unique<BoxCollider>();
        c->Center = Vec3(j.value("center", json()), glm::vec3(0.0f));
        c->Size = Vec3(j.value("size", json()), glm::vec3(1.0f));
        return Made(std::move(c));
    });
    r.Register("AudioSource", [](const json& j) {
        auto c = std::make_unique<AudioSource>();
        c->ClipResource = j.value("clip", "");
        c->PlayOnAwake = j.value("playOnAwake", false);
        c->SetLoop(j.value("loop", false));
        c->SetVolume(j.value("volume", 1.0f));
        return Made(std::move(c));
    });
}

namespace {

ErrorOr<void> BuildObject(Scene& scene, GameObject& parent, const json& j,
                          const ComponentRegistry& registry, const std::string& where);

ErrorOr<void> BuildChildren(Scene& scene, GameObject& parent, const json& list,
                            const ComponentRegistry& registry, const std::string& where) {
    if (list.is_null()) return {};
    if (!list.is_array()) return Error::From(where + ": \"children\" must be a list");
    for (const auto& child : list) SKV_TRY(BuildObject(scene, parent, child, registry, where));
    return {};
}

ErrorOr<void> BuildObject(Scene& scene, GameObject& parent, const json& j,
                          const ComponentRegistry& registry, const std::string& where) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
        return Error::From(where + ": object without a \"name\"");
    const std::string name = j["name"].get<std::string>();
    const std::string here = where + "/" + name;
    try {
        GameObject& o = scene.CreateObject(name, &parent);
        o.SetTag(j.value("tag", ""));
        o.SetActive(j.value("active", true));
        auto& t = o.GetTransform();
        t.LocalPosition = Vec3(j.value("position", json()), glm::vec3(0.0f));
        const glm::vec3 euler = Vec3(j.value("rotation", json()), glm::vec3(0.0f));
        t.LocalRotation = EulerDegrees(euler.x, euler.y, euler.z);
        t.LocalScale = Vec3(j.value("scale", json()), glm::vec3(1.0f));
        if (j.contains("rect")) {
            const json& r = j["rect"];
            auto& rt = o.AddComponent<RectTransform>();
            const json anchor = r.value("anchor", json::array({0, 0, 1, 1}));
            const json offset = r.value("offset", json::array({0, 0, 0, 0}));
            if (anchor.size() != 4 || offset.size() != 4)
                return Error::From(here + ": rect needs 4 anchors and 4 offsets");
            rt.AnchorMin = {anchor[0].get<float>(), anchor[1].get<float>()};
            rt.AnchorMax = {anchor[2].get<float>(), anchor[3].get<float>()};
            rt.OffsetMin = {offset[0].get<float>(), offset[1].get<float>()};
            rt.OffsetMax = {offset[2].get<float>(), offset[3].get<float>()};
        }
        for (const auto& c : j.value("components", json::array())) {
            auto made = registry.Create(c);
            if (made.IsError()) return Error::From(here + ": " + made.GetError().Message);
            o.AttachComponent(std::move(made.Value()));
        }
        return BuildChildren(scene, o, j.value("children", json()), registry, here);
    } catch (const json::exception& e) {
        return Error::From(here + ": " + e.what());
    }
}

ErrorOr<void> BuildDocument(Scene& scene, const json& doc, const ComponentRegistry& registry,
                            const fs::path& dir, const std::string& where, int depth);

ErrorOr<json> ReadJson(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return Error::From("cannot read scene file " + file.string());
    try {
        return json::parse(in, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::exception& e) {
        return Error::From(file.string() + ": " + e.what());
    }
}

ErrorOr<void> BuildDocument(Scene& scene, const json& doc, const ComponentRegistry& registry,
                            const fs::path& dir, const std::string& where, int depth) {
    if (!doc.is_object()) return Error::From(where + ": a scene file holds one JSON object");
    if (depth > 8) return Error::From(where + ": includes nested too deeply");
    GameObject* parent = &scene.Root();
    if (doc.contains("parent")) {
        parent = scene.FindOrNull(doc["parent"].get<std::string>());
        if (!parent)
            return Error::From(where + ": no parent \"" + doc["parent"].get<std::string>() + "\"");
    }
    SKV_TRY(BuildChildren(scene, *parent, doc.value("objects", json()), registry, where));
    SKV_TRY(BuildChildren(scene, scene.Templates(), doc.value("templates", json()), registry,
                          where + " templates"));
    for (const auto& inc : doc.value("include", json::array())) {
        const std::string rel = inc.get<std::string>();
        if (rel.find("..") != std::string::npos || fs::path(rel).is_absolute())
            return Error::From(where + ": include must stay in the scene folder: " + rel);
        SKV_TRY_ASSIGN(json sub, ReadJson(dir / rel));
        SKV_TRY(BuildDocument(scene, sub, registry, dir, rel, depth + 1));
    }
    return {};
}

} // namespace

ErrorOr<std::unique_ptr<Scene>>
LoadSceneFile(const fs::path& file, const ComponentRegistry& registry, Services* services) {
    SKV_TRY_ASSIGN(json doc, ReadJson(file));
    auto scene = std::make_unique<Scene>(doc.value("name", file.stem().string()), services);
    SKV_TRY(BuildDocument(*scene, doc, registry, file.parent_path(), file.filename().string(), 0));
    return scene;
}

ErrorOr<void> AddObjectsFromJson(Scene& scene, const std::string& jsonText,
                                 const ComponentRegistry& registry) {
    json doc;
    try {
        doc = json::parse(jsonText, nullptr, true, true);
    } catch (const json::exception& e) {
        return Error::From(std::string("scene JSON: ") + e.what());
    }
    return BuildDocument(scene, doc, registry, fs::path("."), "inline", 0);
}

} // namespace skv
