// Registration of the squad's components. Each takes "refs" (the names it
// declares -> object paths) and the values the scene gives its fields.
#include "squad/squad_setup.h"

#include "engine/scene/scene_file.h"
#include "squad/inbox_panel.h"
#include "squad/squad_profile.h"
#include "squad/squad_screens.h"

#include <nlohmann/json.hpp>

namespace skv {

using Json = nlohmann::json;

namespace {

template <typename T>
void Register(ComponentRegistry& registry, const char* name,
              void (*configure)(const Json&, T&) = nullptr) {
    registry.Register(name, [configure](const Json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<T>();
        SKV_TRY(c->Refs.Read(j.value("refs", Json())));
        if (configure) configure(j, *c);
        return std::unique_ptr<Component>(std::move(c));
    });
}

} // namespace

void RegisterSquadComponents(ComponentRegistry& r) {
    Register<CreteGroup>(r, "CreteGroup");
    Register<SearchGroup>(r, "SearchGroup");
    Register<JoinGroup>(r, "JoinGroup");
    Register<CancelJoin>(r, "CancelJoin");
    Register<AcceptJoin>(r, "AcceptJoin");
    Register<DeclineJoin>(r, "DeclineJoin");
    Register<AdminRemoveGamer>(r, "AdminRemoveGamer");
    Register<LeaveGroup>(r, "LeaveGroup");
    Register<DeleteGroup>(r, "DeleteGroup");
    Register<UserAddedRemovedPanel>(
        r, "UserAddedRemovedPanel", +[](const Json& j, UserAddedRemovedPanel& c) {
            c.ShowFor = j.value("showFor", c.ShowFor);
        });
    Register<InboxPanel>(r, "InboxPanel");
    Register<ButtonProfile>(r, "ButtonProfile");
    Register<MyProfileTab>(r, "MyProfileTab");
    Register<MyProfilePanel>(r, "MyProfilePanel");
    Register<MyProfileButtonClicked>(r, "MyProfileButtonClicked");
}

std::span<const SceneRefs::Name> SquadControllerReferences() {
    static constexpr SceneRefs::Name kNames[] = {"MyProfilePanel", "InboxPanel", "HasIncomingMsg",
                                                 "UserAddedRemovedPanel", "SquadChatArea"};
    return kNames;
}

} // namespace skv
