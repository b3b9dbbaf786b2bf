// The catalogue of main-thread action names: every name a worker, a session
// row or a button may queue, and the dispatch table's rows, come from here, so
// a misspelt name does not compile instead of being dropped at run time.
#pragma once

#include <span>
#include <string_view>

namespace skv {

// Wraps the text in a type of its own, so an interface can demand a catalogue name instead of a
// loose string. SKV_ACTION_NAMES is a list that takes a macro and applies it to each row: below it
// declares one constant per name, and in action_names.cpp it gathers those constants into the
// array behind AllActionNames and FindActionName. Adding one X(...) row therefore extends both,
// and the row's position becomes its index in the span.
struct ActionName {
    // Explicit, so a string literal does not turn into an ActionName by itself: passing
    // "DualLogin" where an ActionName is expected fails to compile. For text that arrives at run
    // time, FindActionName gives the catalogue entry or null.
    constexpr explicit ActionName(std::string_view text) : Text(text) {}
    // A view, not a copy. The catalogue's constants point at string literals, which last as long
    // as the program; an entry built from a temporary string would be left dangling.
    std::string_view Text;
    // Compares the characters, not their address, so copies of a name are equal to the original.
    constexpr bool operator==(const ActionName&) const = default;
};

// Name of the action, in the order of the dispatch table.
#define SKV_ACTION_NAMES(X)                                                                        \
    X(ServerOpenedSession)                                                                         \
    X(ServerClosedSession)                                                                         \
    X(ConnectWithMainServer)                                                                       \
    X(DualLogin)                                                                                   \
    X(NotificationMust)                                                                            \
    X(NotificationOptional)                                                                        \
    X(ProcessGhostsMoves)                                                                          \
    X(SelectiveTaken)                                                                              \
    X(GhostTrapped)                                                                                \
    X(LoadSkelvoraBundle)                                                                          \
    X(NoAnimationPlan)                                                                             \
    X(StartBattleSceneAsViewer)                                                                    \
    X(StartBattleSceneAsSecond)                                                                    \
    X(GhostHitForViewers)                                                                          \
    X(GhostHitFromGroup)                                                                           \
    X(GhostHitAttackers)                                                                           \
    X(GhostCaptured)                                                                               \
    X(AdminRemoveMemebr)                                                                           \
    X(AdminRejectedJoinReq)                                                                        \
    X(UpdateGroupInfo)                                                                             \
    X(GamerLeftGroup)                                                                              \
    X(SendAcceptJoin)                                                                              \
    X(WelcomeToGroup)                                                                              \
    X(GamerAbortJoin)                                                                              \
    X(DisolveGroup)                                                                                \
    X(CancelJoinRequest)                                                                           \
    X(GamerCancelJoinReq)                                                                          \
    X(NewMember)                                                                                   \
    X(GamerWantsToJoinGroup)                                                                       \
    X(GamerIsOnline)                                                                               \
    X(PeersPanelActive)                                                                            \
    X(PeersPanelInactive)                                                                          \
    X(StopAudioSource)                                                                             \
    X(StartMic)                                                                                    \
    X(RecButtonBusy)                                                                               \
    X(ChannelBusy)                                                                                 \
    X(GetGoogleMapTimeDownload)

namespace actions {
// #name makes the text from the identifier: DualLogin becomes an ActionName called DualLogin
// holding "DualLogin", so the two cannot drift apart. Changing the spelling of a row,
// AdminRemoveMemebr for instance, also changes the text that lookups match.
#define SKV_DECLARE_ACTION(name) inline constexpr ActionName name{#name};
// A name listed twice would be declared twice here and fail to compile.
SKV_ACTION_NAMES(SKV_DECLARE_ACTION)
#undef SKV_DECLARE_ACTION
} // namespace actions

// Every name of the catalogue, in its order.
std::span<const ActionName> AllActionNames();
// The catalogue's name with this text, or null.
const ActionName* FindActionName(std::string_view text);

} // namespace skv
