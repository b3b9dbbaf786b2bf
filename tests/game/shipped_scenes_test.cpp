// Every shipped scene file, loaded as the game loads it, gives each component
// every reference it asks for: a reference a test adds by hand proves nothing
// about the game.
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_refs.h"
#include "game/setup.h"
#include "ui/ui_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>

namespace skv {
namespace {

namespace fs = std::filesystem;

const fs::path kScenes = fs::path(SKV_ASSETS_DIR) / "scene";

// The scene files by stem, and the files some other file includes.
struct Catalogue {
    std::set<std::string> Files;
    std::set<std::string> Included;
};

// Reads the top level of the scene folder. Comments in the JSON are accepted, a missing "include"
// counts as an empty list, and a file that does not parse throws and fails the test. Included
// names are compared with whole file names, so they must carry the extension.
Catalogue ReadCatalogue() {
    Catalogue c;
    for (const auto& entry : fs::directory_iterator(kScenes)) {
        if (entry.path().extension() != ".json") continue;
        c.Files.insert(entry.path().filename().string());
        std::ifstream in(entry.path());
        const auto doc = nlohmann::json::parse(in, nullptr, true, /*ignore_comments=*/true);
        for (const auto& inc : doc.value("include", nlohmann::json::array()))
            c.Included.insert(inc.get<std::string>());
    }
    return c;
}

// The files the game opens by name: those no other file includes.
std::vector<std::string> StartScenes(const Catalogue& c) {
    // The extension is dropped because the loader takes the bare name: "Skelvora.json" is returned
    // as "Skelvora".
    std::vector<std::string> out;
    for (const auto& f : c.Files)
        if (!c.Included.contains(f)) out.push_back(fs::path(f).stem().string());
    return out;
}

// Walks the object and its children depth first and appends to out, so one list collects the whole
// tree. Each entry names the object's path and the component's type. Components whose References()
// is null ask for nothing and are passed over.
void Problems(const GameObject& o, const Scene& scene, std::vector<std::string>& out) {
    for (size_t i = 0; i < o.ComponentCount(); ++i) {
        const Component& c = o.ComponentAt(i);
        if (const SceneRefs* refs = c.References())
            for (const auto& p : refs->Problems(o, scene))
                out.push_back(o.Path() + " " + std::string(c.TypeName()) + ": " + p);
    }
    for (size_t i = 0; i < o.ChildCount(); ++i) Problems(o.Child(i), scene, out);
}

TEST(ShippedScenes, EveryFileIsAStartSceneOrIncludedByOne) {
    const Catalogue c = ReadCatalogue();
    for (const auto& inc : c.Included) EXPECT_TRUE(c.Files.contains(inc)) << inc;
    const auto starts = StartScenes(c);
    EXPECT_NE(std::find(starts.begin(), starts.end(), "Skelvora"), starts.end());
}

TEST(ShippedScenes, EveryReferenceEachComponentAsksForResolves) {
    const auto starts = StartScenes(ReadCatalogue());
    // Without this check an empty catalogue would skip the loop and pass the test.
    ASSERT_FALSE(starts.empty());
    for (const std::string& name : starts) {
        // Each scene gets its own data directory, so nothing stored while one is loaded can affect
        // the next. The inner block ends the engine and the game before the directory is deleted.
        const fs::path dir = testing_ui::FreshDir();
        {
            ClientSettings settings;
            settings.DataDir = dir;
            GameContext game(settings);
            Engine engine({.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true});
            // The component types and the game's services must be in place before LoadNow builds
            // objects from the scene file.
            RegisterGameComponents(engine.Registry(), &game);
            game.InstallInto(engine.GetServices());
            auto loaded = engine.Scenes().LoadNow(name);
            ASSERT_FALSE(loaded.IsError()) << name << ": " << loaded.GetError().Message;
            Scene& scene = *engine.Scenes().Current();
            std::vector<std::string> problems;
            Problems(scene.Root(), scene, problems);
            // Templates are kept apart from the root's tree, so the walk above does not reach
            // them.
            Problems(scene.Templates(), scene, problems);
            EXPECT_EQ(problems, std::vector<std::string>{}) << "in the scene " << name;
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
}

} // namespace
} // namespace skv
