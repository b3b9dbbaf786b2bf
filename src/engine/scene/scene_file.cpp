// Scene file parsing. Every malformed entry is an error naming the object, so
// a content mistake is found at load, not when a player taps.
#include "engine/scene/scene_file.h"

#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/model3d/particle_effect.h"
#include "engine/model3d/primitive_renderer.h"
#include "engine/physics/physics.h"
#include "engine/sensors/camera_backdrop.h"
#include "engine/ui/raw_image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace skv {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Turns scene JSON into a tree of objects with components. The registry maps a type name to a
// factory, and BuildObject and BuildChildren call each other down the tree, noting each object in
// Load. A document is built in the order templates, objects, includes. Bindings are checked only
// after that, because they may point at objects built later. Failures come back as ErrorOr values
// whose text tells where in the content they arose. A loaded scene is not live yet, so its
// components wait for Scene::Activate.
void ComponentRegistry::Register(std::string type, Factory factory) {
    // Registering a type again replaces its factory, so the last registration wins.
    factories_[std::move(type)] = std::move(factory);
}

ErrorOr<std::unique_ptr<Component>> ComponentRegistry::Create(const json& config) const {
    if (!config.is_object() || !config.contains("type") || !config["type"].is_string())
        return Error::From("component without a \"type\"");
    const std::string type = config["type"].get<std::string>();
    auto it = factories_.find(type);
    if (it == factories_.end()) return Error::From("unknown component type \"" + type + "\"");
    try {
        // Factories read fields freely: a field of the wrong type makes the JSON library throw,
        // and the catch below turns that into an error with the type's name.
        return it->second(config);
    } catch (const json::exception& e) {
        return Error::From("component " + type + ": " + e.what());
    }
}

namespace {

// Anything but a list of three gives the fallback, a missing key included, as callers pass null
// for it. A list of three with a non-number in it throws instead, and the callers' handlers report
// it.
glm::vec3 Vec3(const json& j, glm::vec3 fallback) {
    if (!j.is_array() || j.size() != 3) return fallback;
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>()};
}

Color ParseColor(const json& j, Color fallback) {
    // A list of three leaves alpha at 1.
    if (j.is_array() && (j.size() == 3 || j.size() == 4))
        return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(),
                j.size() == 4 ? j[3].get<float>() : 1.0f};
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (s.size() == 7 && s[0] == '#') {
            // "#FF8000" is read as 0xFF8000; the shifts pick out 255, 128 and 0, which become 1.0,
            // about 0.5 and 0.0. This form has no alpha digits, so alpha is 1.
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
    // An unknown name gives MiddleCenter and no error.
    return it == table.end() ? TextAlign::MiddleCenter : it->second;
}

// Wraps a component of any type in the one result type that factories share. Lambdas below without
// a written return type deduce it from this call.
template <typename T> ErrorOr<std::unique_ptr<Component>> Made(std::unique_ptr<T> c) {
    return std::unique_ptr<Component>(std::move(c));
}

} // namespace

ErrorOr<std::vector<Binding>> ParseBindings(const json& list) {
    std::vector<Binding> out;
    // Callers pass null when the key is missing, so an event without bindings is valid and gives
    // an empty list.
    if (list.is_null()) return out;
    if (!list.is_array()) return Error::From("bindings must be a list");
    for (const auto& b : list) {
        if (!b.is_object() || !b.contains("operation"))
            return Error::From("binding without an operation");
        // Missing fields become empty strings. CheckBinding reads an empty target as the object
        // that holds the binding.
        out.push_back(Binding{b.value("target", ""), b.value("component", ""),
                              b["operation"].get<std::string>(), b.value("argument", "")});
    }
    return out;
}

// In these factories a missing key takes the default given beside it, while a key with a value of
// the wrong type throws and is reported by ComponentRegistry::Create. They only fill in fields;
// BuildObject attaches the result.
void RegisterEngineComponents(ComponentRegistry& r) {
    r.Register("Text", [](const json& j) {
        auto c = std::make_unique<Text>();
        c->Value = j.value("text", "");
        // Without a "color" key ParseColor gets null and returns its fallback, white.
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
        // A size that is not a pair leaves WorldSize as the class set it.
        const json size = j.value("size", json::array({1.0f, 1.0f}));
        if (size.is_array() && size.size() == 2)
            c->WorldSize = {size[0].get<float>(), size[1].get<float>()};
        // Only "XZ" selects that plane; any other text means XY.
        c->Plane = j.value("plane", "XY") == "XZ" ? QuadPlane::XZ : QuadPlane::XY;
        c->Source = j.value("source", "");
        return Made(std::move(c));
    });
    // The return type is written out because the body can leave with an error from ParseBindings
    // as well as with a component.
    r.Register("Button", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<Button>();
        c->Interactable = j.value("interactable", true);
        c->Back = j.value("back", false);
        c->Submit = j.value("submit", false);
        SKV_TRY_ASSIGN(c->OnClick, ParseBindings(j.value("onClick", json())));
        SKV_TRY_ASSIGN(c->OnPointerDown, ParseBindings(j.value("onPointerDown", json())));
        SKV_TRY_ASSIGN(c->OnPointerUp, ParseBindings(j.value("onPointerUp", json())));
        return Made(std::move(c));
    });
    r.Register("InputField", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<InputField>();
        c->Value = j.value("text", "");
        c->Placeholder = j.value("placeholder", "");
        const std::string content = j.value("content", "Standard");
        // Unknown content names count as Standard.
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
        // A state must have a name: at() throws when it is missing, and Create reports it. The
        // other fields are optional.
        for (const auto& s : j.value("states", json::array()))
            c->States.push_back({s.at("name").get<std::string>(), s.value("length", 1.0f),
                                 s.value("loop", false), s.value("next", "")});
        // Here "trigger" and "to" are required, while a missing "from" is stored as an empty
        // string.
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
        // With neither key given, the result is a box of size 1 centred on the object's origin.
        c->Center = Vec3(j.value("center", json()), glm::vec3(0.0f));
        c->Size = Vec3(j.value("size", json()), glm::vec3(1.0f));
        return Made(std::move(c));
    });
    r.Register("ParticleEffect", [](const json& j) {
        auto c = std::make_unique<ParticleEffect>();
        // The field's own initial value serves as the default, so changing it in the class changes
        // what files get when they leave the key out.
        c->Duration = j.value("duration", c->Duration);
        c->ParticleColor = ParseColor(j.value("color", json()), colors::White);
        c->Count = j.value("count", c->Count);
        c->Speed = j.value("speed", c->Speed);
        c->Size = j.value("size", c->Size);
        c->PlayOnAwake = j.value("playOnAwake", c->PlayOnAwake);
        c->DestroyOnEnd = j.value("destroyOnEnd", c->DestroyOnEnd);
        return Made(std::move(c));
    });
    r.Register("PrimitiveRenderer", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<PrimitiveRenderer>();
        const std::string shape = j.value("shape", "Box");
        // Other names are refused here, so the choice below has just two cases to tell apart.
        if (shape != "Box" && shape != "Sphere")
            return Error::From("PrimitiveRenderer: shape \"" + shape + "\" is not Box or Sphere");
        c->Shape = shape == "Sphere" ? PrimitiveShape::Sphere : PrimitiveShape::Box;
        c->Tint = ParseColor(j.value("color", json()), colors::White);
        const json size = j.value("size", json());
        // A single number sets all three sides, so 2 gives (2, 2, 2). A list of three sets them
        // one by one, and anything else gives (1, 1, 1).
        c->Size = size.is_number() ? glm::vec3(size.get<float>()) : Vec3(size, glm::vec3(1.0f));
        return Made(std::move(c));
    });
    r.Register("CameraBackdrop", [](const json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<CameraBackdrop>();
        const std::string source = j.value("source", "auto");
        if (source != "auto" && source != "generated")
            return Error::From("CameraBackdrop: source \"" + source +
                               "\" is not auto or generated");
        c->Source = source == "generated" ? BackdropSource::Generated : BackdropSource::Auto;
        c->Device = j.value("device", c->Device);
        c->FramesPerSecond = j.value("fps", c->FramesPerSecond);
        // Out-of-range sizes are pulled in rather than refused: 4096 becomes 1024 and 0 becomes 2.
        c->Width = std::clamp(j.value("width", c->Width), 2, 1024);
        c->Height = std::clamp(j.value("height", c->Height), 2, 1024);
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

// What one load builds: the objects made, so their bindings are checked once
// the whole content is in place.
struct Load {
    Scene& scene;
    const ComponentRegistry& registry;
    // Raw pointers owned by the scene, so nothing built may be destroyed before CheckBindings has
    // read them.
    std::vector<GameObject*> built;
};

// Lists the object itself, then its descendants, parents before children.
void Collect(GameObject& object, std::vector<GameObject*>& out) {
    out.push_back(&object);
    for (size_t i = 0; i < object.ChildCount(); ++i) Collect(object.Child(i), out);
}

// Declared ahead because BuildChildren and BuildObject call each other. `where` serves error
// messages only and grows by one name per level, as in "main.json/Canvas/Button".
ErrorOr<void> BuildObject(Load& load, GameObject& parent, const json& j, const std::string& where);

ErrorOr<void> BuildChildren(Load& load, GameObject& parent, const json& list,
                            const std::string& where) {
    if (list.is_null()) return {};
    if (!list.is_array()) return Error::From(where + ": \"children\" must be a list");
    // Stops at the first bad entry; siblings built before it stay in the tree.
    for (const auto& child : list) SKV_TRY(BuildObject(load, parent, child, where));
    return {};
}

// An object is new, or a copy of a template ("template": name) whose own
// fields the entry may replace; its components and children are added.
ErrorOr<void> BuildObject(Load& load, GameObject& parent, const json& j, const std::string& where) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string())
        return Error::From(where + ": object without a \"name\"");
    const std::string name = j["name"].get<std::string>();
    const std::string here = where + "/" + name;
    try {
        Scene& scene = load.scene;
        const bool copy = j.contains("template");
        GameObject* made = nullptr;
        if (copy) {
            const std::string from = j["template"].get<std::string>();
            // Only direct children of the templates node are found, so a part nested inside a
            // template cannot be named here.
            const GameObject* original = scene.FindTemplateOrNull(from);
            if (!original) return Error::From(here + ": no template \"" + from + "\"");
            made = &scene.Instantiate(*original, parent);
            // The copy arrives with the template's name and takes the entry's here.
            made->SetName(name);
            // The copied descendants have no entries of their own, so they are noted here to get
            // their bindings checked for this copy. The copy itself is added below.
            for (size_t i = 0; i < made->ChildCount(); ++i) Collect(made->Child(i), load.built);
        } else {
            made = &scene.CreateObject(name, &parent);
        }
        GameObject& o = *made;
        load.built.push_back(&o);
        // From here on a new object gets each field, by default if need be, while a copy changes
        // only where the entry has the key. A template with scale 2 copied with just a "position"
        // keeps its scale.
        if (!copy || j.contains("tag")) o.SetTag(j.value("tag", ""));
        if (!copy || j.contains("active")) o.SetActive(j.value("active", true));
        auto& t = o.GetTransform();
        if (!copy || j.contains("position"))
            t.LocalPosition = Vec3(j.value("position", json()), glm::vec3(0.0f));
        if (!copy || j.contains("rotation")) {
            // Angles are given in degrees about x, y and z.
            const glm::vec3 euler = Vec3(j.value("rotation", json()), glm::vec3(0.0f));
            t.LocalRotation = EulerDegrees(euler.x, euler.y, euler.z);
        }
        if (!copy || j.contains("scale"))
            t.LocalScale = Vec3(j.value("scale", json()), glm::vec3(1.0f));
        if (j.contains("rect")) {
            const json& r = j["rect"];
            // A copy may have brought a RectTransform along. It is reused, as GetComponent returns
            // the first match and a second one would go unseen.
            RectTransform* rt = o.GetComponent<RectTransform>();
            if (!rt) rt = &o.AddComponent<RectTransform>();
            // Both lists are set as a whole, so a copy whose "rect" leaves out "anchor" goes back
            // to 0, 0, 1, 1 and does not keep the template's anchors.
            const json anchor = r.value("anchor", json::array({0, 0, 1, 1}));
            const json offset = r.value("offset", json::array({0, 0, 0, 0}));
            // Must come before the indexing below, since the JSON library does not check the
            // bounds of a const list.
            if (anchor.size() != 4 || offset.size() != 4)
                return Error::From(here + ": rect needs 4 anchors and 4 offsets");
            rt->AnchorMin = {anchor[0].get<float>(), anchor[1].get<float>()};
            rt->AnchorMax = {anchor[2].get<float>(), anchor[3].get<float>()};
            rt->OffsetMin = {offset[0].get<float>(), offset[1].get<float>()};
            rt->OffsetMax = {offset[2].get<float>(), offset[3].get<float>()};
        }
        // These are added to the components a copy already has; they do not replace those of the
        // same type.
        for (const auto& c : j.value("components", json::array())) {
            auto component = load.registry.Create(c);
            if (component.IsError()) return Error::From(here + ": " + component.GetError().Message);
            o.AttachComponent(std::move(component.Value()));
        }
        return BuildChildren(load, o, j.value("children", json()), here);
    } catch (const json::exception& e) {
        // Each nested object catches its own exceptions, so the message names the innermost object
        // at fault.
        return Error::From(here + ": " + e.what());
    }
}

// A binding must name an object, a component on it and an operation that
// component has, so a misspelt name fails the load rather than a tap.
ErrorOr<void> CheckBinding(const Scene& scene, const GameObject& object, const Binding& b) {
    const std::string where = "binding of " + object.Path();
    // A target starting with "./" or "../" is followed from the object itself, so each copy of a
    // template reaches its own parts; other paths start at the root.
    const GameObject* target = b.Target.empty() ? &object : scene.FindFromOrNull(object, b.Target);
    if (!target) return Error::From(where + ": no object \"" + b.Target + "\"");
    // GameObject is not a component and GetComponent would not find it, so its two operations are
    // matched by name here.
    if (b.Component == "GameObject") {
        if (b.Operation == "SetActive" || b.Operation == "Destroy") return {};
        return Error::From(where + ": no operation GameObject." + b.Operation);
    }
    const Component* component = target->GetComponent(b.Component);
    if (!component)
        return Error::From(where + ": no " + b.Component + " on \"" + target->Path() + "\"");
    // The same lookup that Component::Invoke uses, so a name accepted here is one that Invoke can
    // find. The argument is not checked.
    if (!component->FindOperation(b.Operation))
        return Error::From(where + ": no operation " + b.Component + "." + b.Operation);
    return {};
}

ErrorOr<void> CheckBindings(const Load& load) {
    // Covers objects under the templates node too, so a template's bindings must resolve from
    // where it stands as well as from its copies.
    for (const GameObject* o : load.built)
        for (size_t i = 0; i < o->ComponentCount(); ++i)
            for (const Binding* b : o->ComponentAt(i).SceneBindings())
                SKV_TRY(CheckBinding(load.scene, *o, *b));
    return {};
}

ErrorOr<json> ReadJson(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return Error::From("cannot read scene file " + file.string());
    try {
        // Comments are allowed in scene files. Syntax errors throw, and the handler below puts the
        // file name in front.
        return json::parse(in, nullptr, true, /*ignore_comments=*/true);
    } catch (const json::exception& e) {
        return Error::From(file.string() + ": " + e.what());
    }
}

// Templates first, so the file's objects may be copies of them.
ErrorOr<void> BuildDocument(Load& load, const json& doc, const fs::path& dir,
                            const std::string& where, int depth) {
    if (!doc.is_object()) return Error::From(where + ": a scene file holds one JSON object");
    // The top file has depth 0, so eight levels of includes pass and a ninth fails. This also ends
    // a chain of files that include each other.
    if (depth > 8) return Error::From(where + ": includes nested too deeply");
    GameObject* parent = &load.scene.Root();
    if (doc.contains("parent")) {
        // The parent must exist by now. Includes are built after the objects of the file that
        // names them, so an included file can hang its content under those.
        parent = load.scene.FindOrNull(doc["parent"].get<std::string>());
        if (!parent)
            return Error::From(where + ": no parent \"" + doc["parent"].get<std::string>() + "\"");
    }
    SKV_TRY(BuildChildren(load, load.scene.Templates(), doc.value("templates", json()),
                          where + " templates"));
    SKV_TRY(BuildChildren(load, *parent, doc.value("objects", json()), where));
    // Includes come last, so their templates are not there yet for this file's own objects, but
    // later includes can copy them.
    for (const auto& inc : doc.value("include", json::array())) {
        const std::string rel = inc.get<std::string>();
        // Refuses two dots in a row anywhere in the path, so a name such as "a..b.json" fails too.
        if (rel.find("..") != std::string::npos || fs::path(rel).is_absolute())
            return Error::From(where + ": include must stay in the scene folder: " + rel);
        SKV_TRY_ASSIGN(json sub, ReadJson(dir / rel));
        // `dir` is passed on unchanged: if "ui/a.json" includes "b.json", that is looked up in the
        // top file's folder and not in "ui".
        SKV_TRY(BuildDocument(load, sub, dir, rel, depth + 1));
    }
    return {};
}

} // namespace

ErrorOr<std::unique_ptr<Scene>>
LoadSceneFile(const fs::path& file, const ComponentRegistry& registry, Services* services) {
    SKV_TRY_ASSIGN(json doc, ReadJson(file));
    // Without a "name" the scene is called after the file, so "lobby.json" gives "lobby". The
    // pointer owns the scene, so an error return below frees whatever was built.
    auto scene = std::make_unique<Scene>(doc.value("name", file.stem().string()), services);
    Load load{*scene, registry, {}};
    SKV_TRY(BuildDocument(load, doc, file.parent_path(), file.filename().string(), 0));
    SKV_TRY(CheckBindings(load));
    return scene;
}

// Adds to a scene that already exists. On an error the objects built up to that point stay in it.
ErrorOr<void> AddObjectsFromJson(Scene& scene, const std::string& jsonText,
                                 const ComponentRegistry& registry) {
    json doc;
    try {
        doc = json::parse(jsonText, nullptr, true, true);
    } catch (const json::exception& e) {
        return Error::From(std::string("scene JSON: ") + e.what());
    }
    Load load{scene, registry, {}};
    // There is no file here, so includes are looked up from the working directory, and "inline"
    // takes the place of the file name in messages.
    SKV_TRY(BuildDocument(load, doc, fs::path("."), "inline", 0));
    return CheckBindings(load);
}

} // namespace skv
