// Scene references and template copies in scene files: each copy finds its
// own parts through relative paths, a misspelt name fails the load, what does
// not resolve is listed and logged once per name.
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/scene/scene_refs.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace skv {
namespace {

// Asks for three references and an optional one; two operations for buttons.
class Holder final : public Component {
public:
    SKV_COMPONENT(Holder)
    SceneRefs Refs{"Title", "Close", "Player", SceneRefs::Optional("Badge")};
    // Gives the engine the declared names through the base class. Holder has no Awake of its own,
    // yet its missing names are logged when it wakes, as the log test below checks.
    const SceneRefs* References() const override { return &Refs; }
    OperationTable Operations() const override {
        // The table has static storage, so it stays valid after the call for whatever the returned
        // value refers to.
        static constexpr Operation kTable[] = {SKV_OPERATION(Holder, Closed),
                                               SKV_OPERATION(Holder, Named)};
        return kTable;
    }
    // Takes no argument, while Named takes one: an operation may have either form, and text passed
    // to this one is dropped.
    void Closed() { ++closed; }
    // Copies the text, because a string_view need not outlive the call.
    void Named(std::string_view text) { name = text; }
    int closed = 0;
    std::string name;
};

// Knows the engine's own component types plus Holder, whose reader fills Refs from the "refs"
// object of the scene file.
ComponentRegistry Registry() {
    ComponentRegistry r;
    RegisterEngineComponents(r);
    r.Register("Holder", [](const nlohmann::json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<Holder>();
        // An error from Read leaves the lambda here and becomes the error of the whole load.
        // Without a "refs" key, Read gets a null JSON value.
        SKV_TRY(c->Refs.Read(j.value("refs", nlohmann::json())));
        // The pointer is turned into its base type by hand, so that ErrorOr is built from exactly
        // the type it holds.
        return std::unique_ptr<Component>(std::move(c));
    });
    return r;
}

// One box template, copied twice; the second copy replaces its active flag
// and its rect.
constexpr const char* kBoxes = R"({
  "templates": [{"name": "Box", "rect": {"anchor": [0, 0, 1, 1]},
    "components": [{"type": "Holder", "refs": {"Title": "./Panel/Title", "Close": "./Panel/Close",
                                               "Player": "/Player"}}],
    "children": [{"name": "Panel", "children": [
      {"name": "Title", "components": [{"type": "Text"}]},
      {"name": "Close", "components": [{"type": "Button", "onClick": [
        {"target": "..", "component": "GameObject", "operation": "SetActive", "argument": "false"},
        {"target": "../..", "component": "Holder", "operation": "Closed"},
        {"target": "../..", "component": "Holder", "operation": "Named", "argument": "shut"}]}]}]}]}],
  "objects": [{"name": "Player"},
    {"name": "Canvas", "children": [
      {"name": "First", "template": "Box"},
      {"name": "Second", "template": "Box", "active": false,
       "rect": {"anchor": [0.1, 0.2, 0.9, 0.8]}}]}]
})";

// Counts captured lines, not occurrences: a line that holds the text twice counts once.
size_t CountCaptured(const std::string& needle) {
    const auto lines = log::Captured();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.find(needle) != std::string::npos;
    }));
}

TEST(SceneRefs, EachTemplateCopyFindsAndCallsItsOwnParts) {
    Scene scene("boxes");
    auto loaded = AddObjectsFromJson(scene, kBoxes, Registry());
    ASSERT_FALSE(loaded.IsError()) << loaded.GetError().Message;
    scene.Activate();
    Holder* first = scene.FindOrNull("/Canvas/First")->GetComponent<Holder>();
    Holder* second = scene.FindOrNull("/Canvas/Second")->GetComponent<Holder>();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (Holder* h : {first, second}) {
        // The expected path starts from the copy's own path. For First, "./Panel/Title" must give
        // /Canvas/First/Panel/Title, while "/Player" starts at the root and must give both copies
        // the same object.
        const std::string root = h->Owner().Path();
        EXPECT_EQ(h->Refs.Get(*h, "Title"), scene.FindOrNull(root + "/Panel/Title")) << root;
        EXPECT_EQ(h->Refs.Get(*h, "Player"), scene.FindOrNull("/Player")) << root;
        EXPECT_TRUE(h->Refs.Problems(h->Owner(), scene).empty()) << root;
    }
    EXPECT_FALSE(scene.FindOrNull("/Canvas/Second")->ActiveSelf()) << "the copy's own flag";
    EXPECT_TRUE(scene.FindOrNull("/Canvas/First")->ActiveSelf()) << "the template's flag";
    // Second brings its own rect and must end with 0.1, 0.2. First brings none and must keep the
    // template's 0, 0, untouched by its sibling.
    EXPECT_EQ(scene.FindOrNull("/Canvas/Second")->GetComponent<RectTransform>()->AnchorMin,
              glm::vec2(0.1f, 0.2f));
    EXPECT_EQ(scene.FindOrNull("/Canvas/First")->GetComponent<RectTransform>()->AnchorMin,
              glm::vec2(0.0f, 0.0f));

    // The button has three bindings, with targets relative to itself: ".." is the Panel and
    // "../.." the box that carries Holder. Switching off the Panel that holds the button must not
    // keep the other two from running.
    scene.FindOrNull("/Canvas/First/Panel/Close")->GetComponent<Button>()->Click();
    EXPECT_FALSE(scene.FindOrNull("/Canvas/First/Panel")->ActiveSelf());
    // ActiveSelf reads the Panel's own flag, so it is true here even though the box above it is
    // inactive.
    EXPECT_TRUE(scene.FindOrNull("/Canvas/Second/Panel")->ActiveSelf());
    EXPECT_EQ(first->closed, 1);
    EXPECT_EQ(first->name, "shut");
    EXPECT_EQ(second->closed, 0);
}

TEST(SceneRefs, AReferenceTheComponentDoesNotAskForFailsTheLoad) {
    Scene scene("bad");
    // Titel is none of the four names Holder declares. The error must give the object's path and
    // the name as written, so the entry can be found in a large scene file.
    auto r = AddObjectsFromJson(
        scene,
        R"({"objects": [{"name": "H", "components": [{"type": "Holder", "refs": {"Titel": "/H"}}]}]})",
        Registry());
    ASSERT_TRUE(r.IsError());
    EXPECT_NE(r.GetError().Message.find("/H: unknown reference \"Titel\""), std::string::npos)
        << r.GetError().Message;
}

TEST(SceneRefs, ProblemsListEveryRequiredNameThatDoesNotResolve) {
    Scene scene("gaps");
    // A declared name that leads nowhere, or has no entry at all, does not fail the load; only an
    // undeclared name does.
    ASSERT_FALSE(AddObjectsFromJson(scene, R"({"objects": [{"name": "H", "components": [
        {"type": "Holder", "refs": {"Title": "/Nowhere", "Player": "./Missing"}}]}]})",
                                    Registry())
                     .IsError());
    const Holder& h = *scene.FindOrNull("/H")->GetComponent<Holder>();
    // The list keeps the order in which Holder declares the names and tells two gaps apart: a path
    // that finds nothing, and a name without an entry. It works before the scene is activated.
    EXPECT_EQ(h.Refs.Problems(h.Owner(), scene),
              (std::vector<std::string>{"Title -> \"/Nowhere\": not found",
                                        "Close: not in the scene file",
                                        "Player -> \"./Missing\": not found"}))
        << "the optional Badge is no problem";
    std::vector<std::string> names;
    // Names gives the optional one too, so it cannot be used as a list of what must be present.
    for (const auto& n : h.Refs.Names()) names.emplace_back(n.Text);
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "Close", "Player", "Badge"}));
}

TEST(SceneRefs, WhatIsMissingIsLoggedOncePerNameWhenTheComponentWakesAndAfter) {
    Scene scene("once");
    ASSERT_FALSE(AddObjectsFromJson(scene, R"({"objects": [{"name": "H", "components": [
        {"type": "Holder", "refs": {"Title": "/Nowhere", "Player": "/H"}}]}]})",
                                    Registry())
                     .IsError());
    // Cleared after the load, so the counts below cover only the waking and what comes after it.
    log::ClearCaptured();
    scene.Activate();
    // Title has a path that finds nothing and Close has no entry, so the two messages differ in
    // wording.
    EXPECT_EQ(CountCaptured("Holder: reference Title -> \"/Nowhere\" not found"), 1u);
    EXPECT_EQ(CountCaptured("Holder: no scene reference Close"), 1u);
    Holder& h = *scene.FindOrNull("/H")->GetComponent<Holder>();
    // Three rounds of lookups must add nothing: the message from waking already counts as the one
    // log for that name.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(h.Refs.Get(h, "Title"), nullptr);
        EXPECT_EQ(h.Refs.Get(h, "Close"), nullptr);
        EXPECT_EQ(h.Refs.Get(h, "Badge"), nullptr);
        EXPECT_EQ(h.Refs.Get(h, "Player"), &h.Owner());
    }
    // Searches for the bare names, so a repeat in any other wording would be counted as well.
    EXPECT_EQ(CountCaptured("Title"), 1u);
    EXPECT_EQ(CountCaptured("Close"), 1u);
    EXPECT_EQ(CountCaptured("Badge"), 0u);
    EXPECT_EQ(CountCaptured("Player"), 0u);
}

TEST(SceneRefs, AnOperationRunsFromItsTableAndAnUnknownOneIsRefused) {
    // Holder stands alone here, without a scene or an owner: running an operation by name needs
    // neither.
    Holder h;
    EXPECT_TRUE(h.Invoke("Named", "ann"));
    EXPECT_EQ(h.name, "ann");
    EXPECT_TRUE(h.Invoke("Closed", "ignored"));
    EXPECT_EQ(h.closed, 1);
    // Close is the start of Closed and also the name of a reference, yet it is no operation: the
    // whole name must match.
    EXPECT_FALSE(h.Invoke("Close", ""));
    EXPECT_EQ(h.FindOperation("Close"), nullptr);
}

} // namespace
} // namespace skv
