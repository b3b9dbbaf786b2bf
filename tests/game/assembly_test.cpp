// The game as assembled: every dispatch row and every inbound row names an
// action of the catalogue, the inbound rows are well formed, and a controller
// from the shipped scene gets its rows and its subsystems' session links.
#include "core/connection.h"
#include "core/dispatch_table.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "game/setup.h"
#include "net/action_names.h"
#include "net/inbound.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace skv {
namespace {

TEST(Assembly, TheCatalogueHasEachNameOnce) {
    std::set<std::string_view> seen;
    for (const ActionName& name : AllActionNames()) {
        EXPECT_TRUE(seen.insert(name.Text).second) << name.Text;
        EXPECT_EQ(FindActionName(name.Text), &name);
    }
    EXPECT_EQ(FindActionName("ProcessGhostMoves"), nullptr) << "a misspelling is no name";
}

TEST(Assembly, EveryDispatchRowIsACatalogueName) {
    const DispatchTable table = BuildGameDispatchTable();
    ASSERT_GT(table.Count(), 0u);
    for (const std::string& name : table.Names())
        EXPECT_NE(FindActionName(name), nullptr) << name << " is not in the catalogue";
    // Every action an inbound row queues is a catalogue name.
    for (const InboundRow& row : InboundTable())
        if (row.Queues) {
            EXPECT_NE(FindActionName(row.Queues->Text), nullptr) << row.Name;
        }
}

TEST(Assembly, InboundRowsAreWellFormed) {
    for (const InboundRow& row : InboundTable()) {
        SCOPED_TRACE(std::string(row.Name));
        EXPECT_FALSE(row.Layout.empty()) << "each row documents its fields";
        EXPECT_EQ(row.Ack == AckKind::None, row.BuildAck == nullptr);
        EXPECT_TRUE(row.Effect || row.Queues) << "a row that does nothing";
        if (row.Fields[0].Field != 0) {
            EXPECT_NE(row.Queues, nullptr) << "fields go nowhere";
        }
        if (row.AckAfterQueue) {
            EXPECT_NE(row.Ack, AckKind::None);
        }
    }
}

TEST(Assembly, TheShippedControllerGetsItsRowsAndLinks) {
    Connection::FunctionsQueueOnMainThread.Clear();
    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    RegisterGameComponents(engine.Registry());
    ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
    ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
    auto* c = engine.Scenes().Current()->FindOrNull("/MePlayer")->GetComponent<Connection>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Actions.Count(), BuildGameDispatchTable().Count());
    EXPECT_NE(c->Actions.Find("GetGoogleMapTimeDownload"), nullptr);
    EXPECT_NE(c->Subsystems.Baits, nullptr);
    EXPECT_NE(c->Subsystems.Battle, nullptr);
    EXPECT_NE(c->Subsystems.Peers, nullptr);
}

} // namespace
} // namespace skv
