// The scene tree: lookups, active state, lifecycle order, copies, deferred
// destroy and loading from a scene file.
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/ui/widgets.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace skv {
namespace {

// Records every lifecycle hook in one shared journal.
struct Journal {
    // All probes of a test append to the same list, so it also shows the order between different
    // objects.
    std::vector<std::string> Lines;
};

// Writes its id and the hook's name at each change of state. It only borrows the journal, so the
// tests declare the Journal before the Scene: it is then destroyed after the scene and the probes
// in it. Copies share both journal and id, so their lines look the same.
class Probe final : public Component {
public:
    explicit Probe(Journal* j, std::string id) : journal(j), name(std::move(id)) {}
    SKV_COMPONENT(Probe)
    void Awake() override { journal->Lines.push_back(name + ".Awake"); }
    void OnEnable() override { journal->Lines.push_back(name + ".OnEnable"); }
    void Start() override { journal->Lines.push_back(name + ".Start"); }
    // Updates are counted and not written, so the journal can be compared whole, however many
    // frames have run.
    void Update(float) override { ++updates; }
    void OnDisable() override { journal->Lines.push_back(name + ".OnDisable"); }
    void OnDestroy() override { journal->Lines.push_back(name + ".OnDestroy"); }
    Journal* journal;
    std::string name;
    int updates = 0;
};

TEST(Scene, FindsByNamePathAndTag) {
    Scene scene("t");
    GameObject& canvas = scene.CreateObject("Canvas");
    GameObject& panel = scene.CreateObject("Panel", &canvas);
    GameObject& title = scene.CreateObject("Title", &panel);
    title.SetTag("Momo");
    scene.CreateObject("Title", &panel); // a second child of the same name

    EXPECT_EQ(canvas.FindChildOrNull("Panel"), &panel);
    EXPECT_EQ(panel.FindChildOrNull("Title"), &title) << "first in child order wins";
    EXPECT_EQ(scene.FindOrNull("/Canvas/Panel/Title"), &title);
    // The path climbs from Panel to Canvas and comes down again, so ".." works inside a longer
    // path.
    EXPECT_EQ(panel.FindOrNull("../Panel/Title"), &title);
    EXPECT_EQ(scene.FindOrNull("/Canvas/Nope"), nullptr);
    EXPECT_EQ(title.Path(), "/Canvas/Panel/Title");
    EXPECT_EQ(scene.FindWithTagOrNull("Momo"), &title);

    log::ClearCaptured();
    // Find gives null like FindOrNull, but also logs the path together with the object the search
    // began at.
    EXPECT_EQ(canvas.Find("Missing/Child"), nullptr);
    EXPECT_TRUE(
        log::CapturedContains("Node not found: \"Missing/Child\" (relative to \"/Canvas\")"));

    title.SetName("Renamed");
    EXPECT_EQ(scene.FindOrNull("/Canvas/Panel/Renamed"), &title);
    // The second child called Title now answers to the old path, so the result is compared with
    // the renamed object and not with null.
    EXPECT_NE(scene.FindOrNull("/Canvas/Panel/Title"), &title);
    // A new tag must take the object out of the old tag's lookup as well as put it into the new
    // one.
    title.SetTag("Bait");
    EXPECT_EQ(scene.FindWithTagOrNull("Momo"), nullptr);
    EXPECT_EQ(scene.CountWithTag("Bait"), 1u);
}

// Tags come and go in an order unlike that of creation, to check that lookups by tag still return
// objects in the order they were made.
TEST(Scene, TagLookupsKeepCreationOrderThroughManyComingsAndGoings) {
    Scene scene("t");
    std::vector<GameObject*> made;
    for (int i = 0; i < 100; ++i) {
        made.push_back(&scene.CreateObject("m" + std::to_string(i)));
        made.back()->SetTag("Momo");
    }
    // Most go (the holes are squeezed out on the way), one older object joins
    // the tag late, and one leaves it and comes back.
    GameObject& late = *made[3];
    // An empty tag takes an object out of the lookups. made[3] is among these 90, so tagging it
    // again makes it the latest to join although it is nearly the oldest.
    for (int i = 0; i < 90; ++i) made[i]->SetTag("");
    late.SetTag("Momo");
    made[95]->SetTag("Bait");
    made[95]->SetTag("Momo");
    // Destroy only marks the objects, so EndFrame must run before they are gone from the lookups.
    for (int i = 90; i < 93; ++i) scene.Destroy(*made[i]);
    scene.EndFrame();

    // 100 objects less 90 untagged and 3 destroyed leave 7, from 93 to 99, and the late one makes
    // 8. made[95] must be back between 94 and 96, not at the end.
    std::vector<GameObject*> expected{&late};
    for (int i = 93; i < 100; ++i) expected.push_back(made[i]);
    EXPECT_EQ(scene.FindAllWithTag("Momo"), expected)
        << "creation order, whatever the tagging order";
    EXPECT_EQ(scene.CountWithTag("Momo"), expected.size());
    EXPECT_EQ(scene.FindWithTagOrNull("Momo"), &late);
    // Removing the last holders must leave a tag that finds nothing and counts zero.
    for (GameObject* o : expected) o->SetTag("");
    EXPECT_EQ(scene.FindWithTagOrNull("Momo"), nullptr);
    EXPECT_EQ(scene.CountWithTag("Momo"), 0u);
}

TEST(Scene, ActiveInHierarchyFollowsAncestors) {
    Scene scene("t");
    GameObject& a = scene.CreateObject("A");
    GameObject& b = scene.CreateObject("B", &a);
    GameObject& c = scene.CreateObject("C", &b);
    EXPECT_TRUE(c.ActiveInHierarchy());
    // Only the flag of A changes. C keeps its own flag and is inactive through its grandparent, so
    // both readings are checked.
    a.SetActive(false);
    EXPECT_TRUE(c.ActiveSelf());
    EXPECT_FALSE(c.ActiveInHierarchy());
    a.SetActive(true);
    // An inactive object in the middle stops what is below it and leaves its parent alone.
    b.SetActive(false);
    EXPECT_TRUE(a.ActiveInHierarchy());
    EXPECT_FALSE(c.ActiveInHierarchy());
}

TEST(Scene, LifecycleRunsInDocumentedOrder) {
    Journal j;
    Scene scene("t");
    GameObject& o = scene.CreateObject("O");
    auto& probe = o.AddComponent<Probe>(&j, "p");
    EXPECT_TRUE(j.Lines.empty()) << "nothing wakes before the scene is live";
    // Activating wakes and enables the probe. Start waits for the first update and does not run
    // again on the second.
    scene.Activate();
    scene.Update(0.1f);
    scene.Update(0.1f);
    o.SetActive(false);
    scene.Update(0.1f); // inactive: no update
    // Switching back on brings a second OnEnable, but no new Awake or Start.
    o.SetActive(true);
    scene.Destroy(o);
    scene.EndFrame();
    // The last two lines come from the destroy: an object that is still active is disabled before
    // it is destroyed.
    EXPECT_EQ(j.Lines, (std::vector<std::string>{"p.Awake", "p.OnEnable", "p.Start", "p.OnDisable",
                                                 "p.OnEnable", "p.OnDisable", "p.OnDestroy"}));
    (void)probe;
}

TEST(Scene, DestroyIsDeferredToEndOfFrame) {
    Journal j;
    Scene scene("t");
    GameObject& parent = scene.CreateObject("map");
    GameObject& ghost = scene.CreateObject("ghost-1", &parent);
    ghost.SetTag("Momo");
    ghost.AddComponent<Probe>(&j, "g");
    scene.Activate();

    // Code that runs later in the same frame may still hold or look up the object, so it stays in
    // place until EndFrame.
    scene.Destroy(ghost);
    EXPECT_EQ(parent.FindChildOrNull("ghost-1"), &ghost) << "still there during the frame";
    scene.Update(0.016f);
    scene.EndFrame();
    // The object must leave the name lookup, the tag lookup and the parent's list of children
    // together; one left behind would point at an object that is gone.
    EXPECT_EQ(parent.FindChildOrNull("ghost-1"), nullptr);
    EXPECT_EQ(scene.FindWithTagOrNull("Momo"), nullptr);
    EXPECT_EQ(parent.ChildCount(), 0u);
    EXPECT_EQ(j.Lines.back(), "g.OnDestroy");
}

TEST(Scene, InstantiateMakesIndependentCopies) {
    Journal j;
    Scene scene("t");
    // What lies under Templates() is kept out of the running scene: the probe on it must not wake
    // when the scene is activated.
    GameObject& tmpl = scene.CreateObject("GhostPref", &scene.Templates());
    tmpl.SetTag("Momo");
    GameObject& label = scene.CreateObject("Label", &tmpl);
    label.AddComponent<Text>().Value = "template";
    tmpl.AddComponent<Probe>(&j, "copy");
    GameObject& map = scene.CreateObject("map");
    scene.Activate();
    EXPECT_TRUE(j.Lines.empty()) << "templates never wake";
    EXPECT_EQ(scene.FindWithTagOrNull("Momo"), nullptr) << "templates are not in the tag index";

    // The scene is already live and no update runs in this test, so the journal below shows that
    // each copy wakes and is enabled as it is made, the first before the second.
    GameObject& a = scene.Instantiate(tmpl, map);
    GameObject& b = scene.Instantiate(tmpl, map);
    // The name, a child's text and the position are changed on one copy only. Neither the template
    // nor the other copy may show any of it.
    a.SetName("A");
    a.FindChildOrNull("Label")->GetComponent<Text>()->Value = "changed";
    a.GetTransform().LocalPosition.x = 5;

    EXPECT_EQ(label.GetComponent<Text>()->Value, "template");
    EXPECT_EQ(b.FindChildOrNull("Label")->GetComponent<Text>()->Value, "template");
    EXPECT_EQ(b.GetTransform().LocalPosition.x, 0.0f);
    // The copies carry the template's tag and are found by it. The count is 2 and not 3 because
    // the template itself stays out.
    EXPECT_EQ(scene.CountWithTag("Momo"), 2u);
    EXPECT_EQ(map.FindChildOrNull("A"), &a);
    EXPECT_EQ(j.Lines, (std::vector<std::string>{"copy.Awake", "copy.OnEnable", "copy.Awake",
                                                 "copy.OnEnable"}));
}

// Makes one object with a probe in the middle of its first update and does nothing afterwards. The
// test sets the journal before the scene is activated.
struct Spawner final : Component {
    SKV_COMPONENT(Spawner)
    Journal* journal = nullptr;
    bool done = false;
    void Update(float) override {
        if (done) return;
        // Without this flag every frame would add another object called late, and the journal
        // would grow with each update.
        done = true;
        GetScene().CreateObject("late").AddComponent<Probe>(journal, "late");
    }
};

// Stands in for the controller whose quit operation the form's button names.
struct Stub final : Component {
    // Written by hand because bindings go by this name, which is not the name of the struct.
    std::string_view TypeName() const override { return "Connection"; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<Stub>(*this); }
    OperationTable Operations() const override {
        // The operation does nothing when run. It has to exist because a binding to an unknown
        // operation fails the load, as the scene file test below shows.
        static constexpr Operation kTable[] = {
            {"SkelvoraQuit", [](Component&, std::string_view) {}}};
        return kTable;
    }
};

TEST(Scene, ObjectsMadeDuringUpdateStartNextFrame) {
    Journal j;
    Scene scene("t");
    scene.CreateObject("s").AddComponent<Spawner>().journal = &j;
    scene.Activate();
    scene.Update(0.1f);
    // The new object wakes and is enabled within the update that makes it, but its Start is held
    // back.
    EXPECT_EQ(j.Lines, (std::vector<std::string>{"late.Awake", "late.OnEnable"}));
    scene.Update(0.1f);
    EXPECT_EQ(j.Lines.back(), "late.Start");
    // One update after two frames shows that the object was not updated in the frame that made it.
    EXPECT_EQ(scene.FindOrNull("late")->GetComponent<Probe>()->updates, 1);
}

TEST(SceneFile, BuildsObjectsAndReportsBadContent) {
    ComponentRegistry registry;
    RegisterEngineComponents(registry);
    Scene scene("t");
    // One file exercises nesting, tag, active flag, rect, component fields and a template, so the
    // checks below can tell which of them was not read.
    auto ok = AddObjectsFromJson(scene, R"({
        "objects": [{"name": "Canvas", "rect": {}, "children": [
            {"name": "Title", "tag": "T", "active": false,
             "rect": {"anchor": [0, 0, 1, 0.5], "offset": [10, 10, -10, -10]},
             "components": [{"type": "Text", "text": "Hello", "size": 30, "bold": true}]}]}],
        "templates": [{"name": "Tmpl"}]})",
                                 registry);
    ASSERT_FALSE(ok.IsError()) << ok.GetError().Message;
    GameObject* title = scene.FindOrNull("/Canvas/Title");
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->ActiveSelf());
    EXPECT_EQ(title->Tag(), "T");
    EXPECT_EQ(title->GetComponent<Text>()->Value, "Hello");
    EXPECT_TRUE(title->GetComponent<Text>()->Bold);
    EXPECT_NE(scene.FindTemplateOrNull("Tmpl"), nullptr);

    // The fragment is the part of the message that names the cause, so the rest of the wording can
    // change without breaking the test.
    struct Case {
        const char* json;
        const char* expectedFragment;
    };
    // Each file has one fault. Bindings are checked during the load, not at the first click: the
    // target, the component on it and the operation must all exist. A binding without a target
    // means the object that holds it, so the Animator case is reported on /B. The last two cases
    // are valid JSON of the wrong kind and JSON that breaks off.
    const Case cases[] = {
        {R"({"objects": [{"tag": "x"}]})", "without a \"name\""},
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
         "unknown component type \"Nope\""},
        {R"({"objects": [{"name": "A", "rect": {"anchor": [0, 1]}}]})", "rect needs 4"},
        {R"({"objects": [{"name": "B", "components": [{"type": "Button", "onClick": [{}]}]}]})",
         "binding without an operation"},
        {R"({"objects": [{"name": "T", "components": [{"type": "Text"}]},
            {"name": "B", "components": [{"type": "Button", "onClick": [
                {"target": "/T", "component": "Text", "operation": "SetTxt"}]}]}]})",
         "binding of /B: no operation Text.SetTxt"},
        {R"({"objects": [{"name": "B", "components": [{"type": "InputField", "onEndEdit": [
                {"target": "/Gone", "component": "Text", "operation": "SetText"}]}]}]})",
         "binding of /B: no object \"/Gone\""},
        {R"({"objects": [{"name": "B", "components": [{"type": "Button", "onClick": [
                {"component": "Animator", "operation": "Play"}]}]}]})",
         "binding of /B: no Animator on \"/B\""},
        {R"({"objects": [{"name": "B", "components": [{"type": "Button", "onClick": [
                {"component": "GameObject", "operation": "Hide"}]}]}]})",
         "no operation GameObject.Hide"},
        {R"({"objects": [{"name": "C", "template": "Nope"}]})", "/C: no template \"Nope\""},
        {R"({"include": ["../../etc/passwd"]})", "include must stay in the scene folder"},
        {R"({"parent": "/Nowhere", "objects": []})", "no parent"},
        {R"([1, 2])", "one JSON object"},
        {R"({"objects": [)", "scene JSON"},
    };
    for (const auto& c : cases) {
        // Each case gets a new scene, so objects made before a load failed cannot meet the same
        // names, such as A and B, in the next.
        Scene s("bad");
        auto r = AddObjectsFromJson(s, c.json, registry);
        // Stops here if the load went through, because there would be no error to read a message
        // from.
        ASSERT_TRUE(r.IsError()) << c.json;
        EXPECT_NE(r.GetError().Message.find(c.expectedFragment), std::string::npos)
            << c.json << " -> " << r.GetError().Message;
    }
}

TEST(Resources, RefusesPathsOutsideTheAssetsFolder) {
    Resources res(SKV_TEST_DATA_DIR "/assets");
    EXPECT_FALSE(res.Resolve("scene/Form.json").IsError());
    // One path climbs out at once, one is absolute, one goes down a folder and then up two, and
    // one is empty. The third shows that looking at the start of the path is not enough.
    for (const char* bad : {"../CMakeLists.txt", "/etc/passwd", "scene/../../x", ""}) {
        log::ClearCaptured();
        EXPECT_TRUE(res.Resolve(bad).IsError()) << bad;
    }
    EXPECT_TRUE(res.SpritePath("Ranks/Level99").IsError());
}

TEST(SceneManager, ReloadRebuildsEverything) {
    Engine engine({.AssetsDir = SKV_TEST_DATA_DIR "/assets", .VirtualTime = true});
    // The form scene needs the controller type.
    engine.Registry().Register("Connection",
                               [](const nlohmann::json&) -> ErrorOr<std::unique_ptr<Component>> {
                                   return std::unique_ptr<Component>(std::make_unique<Stub>());
                               });
    ASSERT_FALSE(engine.Scenes().LoadNow("Form").IsError());
    GameObject* panel = engine.Scenes().Current()->FindOrNull("/Canvas/Panel");
    ASSERT_NE(panel, nullptr);
    // Sets a state that differs from the scene file, so the check after the reload can tell a
    // rebuilt panel from the old one.
    panel->SetActive(true);
    // The request is carried out during the next frame, not here.
    engine.Scenes().RequestReload();
    ASSERT_FALSE(engine.Frame(0.016f).IsError());
    // One load by LoadNow and one by the reload make 2.
    EXPECT_EQ(engine.Scenes().LoadCount(), 2);
    // The panel is looked up again because the earlier pointer belongs to the scene that was
    // replaced.
    EXPECT_FALSE(engine.Scenes().Current()->FindOrNull("/Canvas/Panel")->ActiveSelf());
    // A scene is given by name, so one that climbs out of the scene folder is refused, and a name
    // without a file gives an error too.
    EXPECT_TRUE(engine.Scenes().LoadNow("../Form").IsError());
    EXPECT_TRUE(engine.Scenes().LoadNow("Missing").IsError());
}

} // namespace
} // namespace skv
