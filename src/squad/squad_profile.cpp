// The profile tab, the second profile panel and the profile button's label.
#include "squad/squad_profile.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "model/enums.h"
#include "squad/squad_rows.h"
#include "squad/squad_screens.h"

#include <algorithm>
#include <mutex>

namespace skv {

namespace {

// Row spacing of the tab's member list; the second panel stacks its rows with its own, smaller
// value.
constexpr float kMemberRowHeight = 60.0f;

// Splits at each colon and keeps empty fields, so positions stay fixed: "a::b" gives "a", "" and
// "b", and an empty text gives one empty field.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        // With no colon left, colon is npos and the length becomes huge; substr cuts it at the end
        // of the text, which yields the last field.
        out.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) return out;
        // May equal the text's length after a trailing colon. substr accepts that position and
        // returns "", so "a:" ends with an empty field.
        start = colon + 1;
    }
}

// The squad named in a join request's message text (field 3).
std::string RequestedSquad(const OutgoingMessage& m) {
    // Fields count from zero, so at least four are needed: "w:x:y:z" gives "z", while "w:x:y" or a
    // message without details gives an empty name.
    const auto fields = SplitFields(m.MessageDetails.value_or(""));
    return fields.size() > 3 ? fields[3] : "";
}

// Returns the first match, or null. The pointer leads into the caller's list and holds only while
// that list lives unchanged.
const OutgoingMessage* FirstJoinRequest(const std::vector<OutgoingMessage>& list) {
    for (const OutgoingMessage& m : list)
        if (m.MessageType == "JoinGroupReq") return &m;
    return nullptr;
}

} // namespace

// --- MyProfileTab ---

Connection* MyProfileTab::Controller() {
    // Looked up on first use and then kept. A failed lookup leaves null, so the next call tries
    // again.
    if (!connection) connection = Refs.Component<Connection>(*this, "MePlayer");
    return connection;
}

void MyProfileTab::OnEnable() { Reload(); }

// Draws the tab from the controller's live state. The profile and squad pointers are copied first,
// so both objects last through the drawing even if the controller takes a new squad meanwhile.
void MyProfileTab::Reload() {
    Connection* c = Controller();
    if (!c) return;
    const auto gamer = c->Player.Gamer;
    const auto group = c->Player.GamerGroup;
    std::vector<OutgoingMessage> outgoing = c->GetOutMessages();
    // The outgoing list is never null on this path, so without a squad the solo part is always
    // reached.
    LoadMyProfileData(gamer.get(), group.get(), &outgoing);
}

// Adds a member's row, or returns the one already there. The row is named after the player, and
// that name is how the later calls find it again; null means the template or the list is missing.
GameObject* MyProfileTab::MemberRow(const std::string& templ, const std::string& name,
                                    const std::string& level, const std::string& online) {
    GameObject* t = Refs.Get(*this, templ);
    GameObject* list = Refs.Get(*this, "GroupMembersList");
    if (!t || !list) return nullptr;
    // An existing row comes back as it is, with its old level and icon. A full load clears the
    // list first for that reason.
    if (GameObject* existing = squad::LiveChild(*list, name)) return existing;
    GameObject& row = squad::AddRow(*t, *list, name);
    squad::SetText(row, "lblMemberName", name);
    squad::SetSprite(row, "imgLevel", GetRank(level));
    // An empty sprite name leaves the icon the template came with.
    if (!online.empty()) squad::SetSprite(row, "OnLine", online);
    return &row;
}

void MyProfileTab::Layout() {
    if (GameObject* list = Refs.Get(*this, "GroupMembersList"))
        squad::StackRows(*list, kMemberRowHeight);
}

// The icon depends on two answers from one call: the return value says whether the player is
// online, and admin is filled in by reference.
std::string MyProfileTab::GetOnLineSprite(const std::string& gamer) {
    bool admin = false;
    Connection* c = Controller();
    // Without a controller the call is skipped and admin stays false, which ends in the plain
    // offline icon.
    const bool online = c && c->IsGamerOnline(gamer, admin);
    if (online) return admin ? "OnLine/admin_online" : "OnLine/online";
    return admin ? "OnLine/admin_offline" : "OnLine/offline";
}

// Fills the tab in three steps: the profile's own figures, then either the squad or the solo view.
// Each argument may be null; a null profile keeps the figures already shown.
void MyProfileTab::LoadMyProfileData(const SkelvoraGamerProfile* profile,
                                     const SkelvoraGroup* squad,
                                     const std::vector<OutgoingMessage>* outgoing) {
    if (GameObject* list = Refs.Get(*this, "GroupMembersList")) squad::ClearRows(*list);
    const auto text = [this](const char* ref, const std::string& value) {
        if (GameObject* o = Refs.Get(*this, ref)) squad::SetText(*o, "", value);
    };
    const auto show = [this](const char* ref, bool on) { Refs.SetActive(*this, ref, on); };
    if (profile) {
        text("MyGamerID", profile->GamerName.value_or(""));
        if (GameObject* level = Refs.Get(*this, "MyLevel"))
            squad::SetSprite(*level, "", GetRank(profile->LevelX.value_or("")));
        text("txtNoBattles", std::to_string(profile->Battles.size()));
        // Results are stored as text, so the enum value is turned into its name for the
        // comparison. Of three battles with one such result, the tab shows 3 battles and 1
        // capture.
        const auto busted =
            std::count_if(profile->Battles.begin(), profile->Battles.end(), [](const Battle& b) {
                return b.BattleResult == std::string(EnumName(BattleStatus::SkelvoraBusted));
            });
        text("txtNoGhostsCaptured", std::to_string(busted));
    }
    // This branch ends in a return, so everything after it deals with a player without a squad.
    if (squad) {
        const std::string admin = squad->GroupAdmin.value_or("");
        const std::string me = profile ? profile->GamerName.value_or("") : "";
        show("GroupBattles", true);
        show("GroupVictories", true);
        text("txtSolo", "");
        text("txtJoinReqSent", "");
        show("txtJoinReqSent", false);
        show("GroupMembersScoll", true);
        show("GroupMembersList", true);
        show("ButtonAskToJoinGroupl", false);
        show("ButtonAskToCreateGroup", false);
        text("MyGroupMotto", squad->GroupMotto.value_or(""));
        // The chief's row comes from the squad's own fields and is added first, which puts it at
        // the top; the loop below passes over the chief's name so it is not handled twice.
        MemberRow("GroupMemerForAdmin", admin, squad->LevelX.value_or(""), GetOnLineSprite(admin));
        if (GameObject* box = Refs.Get(*this, "GroupBattles"))
            squad::SetText(*box, "txtNoGroupBattles", std::to_string(squad->Battles));
        if (GameObject* box = Refs.Get(*this, "GroupVictories"))
            squad::SetText(*box, "txtGroupVictories", std::to_string(squad->Victories));
        text("MyGroupName", squad->GroupName.value_or(""));
        // The empty test matters: with no profile and no chief's name both strings are "", and
        // equality alone would show the dismiss button.
        const bool chief = !me.empty() && me == admin;
        show("DisolveGroupButton", chief);
        show("LeaveGroupButton", !chief);
        for (const GroupMember& m : squad->GroupMembers) {
            const std::string name = m.Gamer.value_or("");
            if (name == admin) continue;
            if (chief) {
                GameObject* row = MemberRow("GroupMemberWithRemove", name, m.LevelX.value_or(""),
                                            GetOnLineSprite(name));
                // The button must carry the player's name, since it sits on a copied template and
                // has no other link to its row here. The row is null when the template or list is
                // missing.
                if (GameObject* remove = row ? row->FindOrNull("ButtonRemoveGamer") : nullptr)
                    if (auto* control = remove->GetComponent<AdminRemoveGamer>())
                        control->Gamer = name;
            } else {
                // The player's own row is always drawn online, without asking the controller.
                MemberRow("GroupMember", name, m.LevelX.value_or(""),
                          name == me ? "OnLine/online" : GetOnLineSprite(name));
            }
        }
        Layout();
        return;
    }
    // Null means the caller has no list to judge by, so the buttons and notes keep their present
    // state.
    if (!outgoing) return;
    show("GroupBattles", false);
    show("GroupVictories", false);
    // The flag tells two empty lists apart: set by AddJoinRequest it means a request is on its
    // way, clear it means the player is free to join or create.
    if (outgoing->empty() && JoinGroupReqSent) {
        // Sent, and the backend has not confirmed it yet: the note stays.
        show("ButtonAskToJoinGroupl", false);
        show("ButtonAskToCreateGroup", false);
        show("DisolveGroupButton", false);
        show("LeaveGroupButton", false);
    } else if (outgoing->empty()) {
        show("DisolveGroupButton", false);
        show("LeaveGroupButton", false);
        show("ButtonAskToJoinGroupl", true);
        show("ButtonAskToCreateGroup", true);
    } else {
        const OutgoingMessage* request = FirstJoinRequest(*outgoing);
        if (!request) return;
        // The name is read back from the stored message, so the note can be rebuilt from the list
        // alone.
        text("txtJoinReqSent", "A join request is sent to " + RequestedSquad(*request) + " squad");
        show("txtJoinReqSent", true);
        show("ButtonAskToJoinGroupl", false);
        show("ButtonAskToCreateGroup", false);
        show("DisolveGroupButton", false);
        show("LeaveGroupButton", false);
        JoinGroupReqSent = true;
    }
    // Shared by the solo cases that get this far: the squad's list, figures, name and motto are
    // emptied whatever the state of the request.
    show("GroupMembersScoll", false);
    show("GroupBattles", false);
    show("GroupVictories", false);
    text("MyGroupName", "");
    text("MyGroupMotto", "");
    text("txtSolo", "Solo");
}

// Adds one row without rebuilding the list. The viewer, not the new member, decides the template:
// only a chief gets the row with the remove button.
void MyProfileTab::AddGamer(const SkelvoraGamerProfile* profile, const GroupMember& member,
                            const SkelvoraGroup& squad) {
    const std::string me = profile ? profile->GamerName.value_or("") : "";
    const std::string name = member.Gamer.value_or("");
    const bool chief = !me.empty() && me == squad.GroupAdmin.value_or("");
    GameObject* row = MemberRow(chief ? "GroupMemberWithRemove" : "GroupMember", name,
                                member.LevelX.value_or(""), GetOnLineSprite(name));
    if (chief && row)
        if (GameObject* remove = row->FindOrNull("ButtonRemoveGamer"))
            if (auto* control = remove->GetComponent<AdminRemoveGamer>()) control->Gamer = name;
    Layout();
}

// A name without a row changes nothing, not even the layout.
void MyProfileTab::RemoveGamer(const std::string& gamer) {
    GameObject* list = Refs.Get(*this, "GroupMembersList");
    if (GameObject* row = list ? squad::LiveChild(*list, gamer) : nullptr) {
        GetScene().Destroy(*row);
        Layout();
    }
}

// Only the icon is changed. The caller says whether the player is the chief; unlike
// GetOnLineSprite, nothing is asked of the controller.
void MyProfileTab::SetGamerOnline(const std::string& gamer, bool admin) {
    GameObject* list = Refs.Get(*this, "GroupMembersList");
    if (GameObject* row = list ? squad::LiveChild(*list, gamer) : nullptr)
        squad::SetSprite(*row, "OnLine", admin ? "OnLine/admin_online" : "OnLine/online");
}

// The row stays in the list, since a member who is offline still belongs to the squad.
void MyProfileTab::SetGamerOnffline(const std::string& gamer, bool admin) {
    GameObject* list = Refs.Get(*this, "GroupMembersList");
    if (GameObject* row = list ? squad::LiveChild(*list, gamer) : nullptr)
        squad::SetSprite(*row, "OnLine", admin ? "OnLine/admin_offline" : "OnLine/offline");
}

// Refreshes the two figures alone and leaves rows, buttons and texts untouched, so it is no
// replacement for Reload after a change of members.
void MyProfileTab::UpdateGroupdBattleInfo(const SkelvoraGroup& squad) {
    if (GameObject* box = Refs.Get(*this, "GroupBattles"))
        squad::SetText(*box, "txtNoGroupBattles", std::to_string(squad.Battles));
    if (GameObject* box = Refs.Get(*this, "GroupVictories"))
        squad::SetText(*box, "txtGroupVictories", std::to_string(squad.Victories));
}

// Shows the request at once, before it can be read back from the outgoing messages. The wording
// matches the one LoadMyProfileData uses, so a later reload does not alter the note.
void MyProfileTab::AddJoinRequest(const std::string& group) {
    if (GameObject* note = Refs.Get(*this, "txtJoinReqSent")) {
        squad::SetText(*note, "", "A join request is sent to " + group + " squad");
        note->SetActive(true);
    }
    Refs.SetActive(*this, "ButtonAskToJoinGroupl", false);
    Refs.SetActive(*this, "ButtonAskToCreateGroup", false);
    // Set even if the note is missing from the scene, because the next reload relies on it to keep
    // the join and create buttons hidden.
    JoinGroupReqSent = true;
}

// Changes widgets only. The controller's squad and its file are left alone, so a later Reload
// draws whatever the controller holds then.
void MyProfileTab::ResetToSoloProfile() {
    if (GameObject* list = Refs.Get(*this, "GroupMembersList")) squad::ClearRows(*list);
    Refs.SetActive(*this, "DisolveGroupButton", false);
    Refs.SetActive(*this, "LeaveGroupButton", false);
    Refs.SetActive(*this, "ButtonAskToJoinGroupl", true);
    Refs.SetActive(*this, "ButtonAskToCreateGroup", true);
    for (const char* ref : {"MyGroupName", "MyGroupMotto"})
        if (GameObject* o = Refs.Get(*this, ref)) squad::SetText(*o, "", "");
    if (GameObject* solo = Refs.Get(*this, "txtSolo")) squad::SetText(*solo, "", "solo");
    squad::SetInteractable(Refs.Get(*this, "btnCreateGroup"), true);
}

OperationTable MyProfileTab::Operations() const {
    // Static, so the entries outlive the call even if the returned table only refers to them.
    static constexpr Operation kTable[] = {
        SKV_OPERATION(MyProfileTab, Reload),
        SKV_OPERATION(MyProfileTab, ResetToSoloProfile),
    };
    return kTable;
}

// --- MyProfilePanel ---

void MyProfilePanel::Start() { LoadMyProfileData(); }

void MyProfilePanel::OnEnable() {
    Visible = true;
    LoadMyProfileData();
}

// Relies on profile_ and squad_ from the last load to choose the template, so they must be set
// before rows are added.
void MyProfilePanel::AddRow(const std::string& gamer, const std::string& level) {
    GameObject* list = Refs.Get(*this, "GroupMembersList");
    if (!list) return;
    const std::string me = profile_ ? profile_->GamerName.value_or("") : "";
    // With a chief "Ada", Ada sees "Ben" on the admin template and herself on the plain one; Ben
    // sees both on the plain one.
    const bool chief = squad_ && !me.empty() && me == squad_->GroupAdmin.value_or("");
    // The chief's own row and every row a member sees are plain; the chief
    // sees the others on the admin template.
    GameObject* templ =
        Refs.Get(*this, chief && gamer != me ? "GroupMemerForAdmin" : "GroupMember");
    // One row per name: a repeated member is passed over and the first row stays unchanged.
    if (!templ || squad::LiveChild(*list, gamer)) return;
    GameObject& row = squad::AddRow(*templ, *list, gamer);
    squad::SetText(row, "lblMemberName", gamer);
    squad::SetText(row, "lblMemberLevel", level);
    squad::StackRows(*list, 44.0f);
}

// Rebuilds the panel from the saved files, not from the controller's live state as the tab does. A
// change of squad shows here only once it has been written.
void MyProfilePanel::LoadMyProfileData() {
    // Rows are found by tag over the whole scene, and the tags must stay spelled as they are here
    // to match.
    for (const char* tag : {"GroupMemebrNormal", "GroupMemberAdmin"})
        for (GameObject* o : squad::LiveWithTag(GetScene(), tag)) GetScene().Destroy(*o);
    Connection* c = SquadController(*this, Refs);
    // Cleared before reading, so without a controller or game context the panel falls back to the
    // solo view instead of showing the previous squad.
    profile_.reset();
    squad_.reset();
    if (c && c->Game) {
        profile_ = c->Game->Files.GetRegsiteredUser();
        squad_ = c->Game->Files.GetGamerGroup();
    }
    const auto text = [this](const char* ref, const std::string& value) {
        if (GameObject* o = Refs.Get(*this, ref)) squad::SetText(*o, "", value);
    };
    if (profile_) {
        text("txtMyGamerId", profile_->GamerName.value_or(""));
        text("txtMyLevel", profile_->LevelX.value_or(""));
    }
    if (squad_) {
        const std::string me = profile_ ? profile_->GamerName.value_or("") : "";
        const bool chief = !me.empty() && me == squad_->GroupAdmin.value_or("");
        Refs.SetActive(*this, "GroupMembersScoll", true);
        text("txtMyGroup", chief
                               ? "Chief hunter of the " + squad_->GroupName.value_or("") + " group"
                               : "Member of the " + squad_->GroupName.value_or("") + " group");
        text("txtMyGroupMotto", squad_->GroupMotto.value_or(""));
        Refs.SetActive(*this, "DisolveGroupButton", chief);
        Refs.SetActive(*this, "LeaveGroupButton", !chief);
        // Comes after both members are loaded, because AddRow compares each name with the player
        // and the chief.
        for (const GroupMember& m : squad_->GroupMembers)
            AddRow(m.Gamer.value_or(""), m.LevelX.value_or(""));
    } else {
        Refs.SetActive(*this, "GroupMembersScoll", false);
        Refs.SetActive(*this, "DisolveGroupButton", false);
        Refs.SetActive(*this, "LeaveGroupButton", false);
        text("txtMyGroup", "Working solo");
        text("txtMyGroupMotto", "");
    }
    // A named empty list for the reference below to bind to when there is no profile. The
    // profile's own list is used without a copy, so the request found in it stays valid while the
    // text is built.
    const std::vector<OutgoingMessage> none;
    const auto& outgoing = profile_ ? profile_->OutgoingMessages : none;
    if (outgoing.empty()) {
        text("txtJoinReqSent", "");
        Refs.SetActive(*this, "txtJoinReqSent", false);
    } else if (const OutgoingMessage* request = FirstJoinRequest(outgoing)) {
        text("txtJoinReqSent", "Sent request to join " + RequestedSquad(*request));
        Refs.SetActive(*this, "txtJoinReqSent", true);
    }
}

// The level comes from the squad as last loaded; a player not in it yet gets a row with an empty
// level.
void MyProfilePanel::AddGamer(const std::string& gamer) {
    std::string level;
    if (squad_)
        for (const GroupMember& m : squad_->GroupMembers)
            if (m.Gamer == gamer) level = m.LevelX.value_or("");
    AddRow(gamer, level);
}

void MyProfilePanel::RemoveGamer(const std::string& gamer) {
    GameObject* list = Refs.Get(*this, "GroupMembersList");
    if (GameObject* row = list ? squad::LiveChild(*list, gamer) : nullptr) GetScene().Destroy(*row);
}

OperationTable MyProfilePanel::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(MyProfilePanel, RefreshGroupInfo),
        SKV_OPERATION(MyProfilePanel, Cleanup),
    };
    return kTable;
}

// --- MyProfileButtonClicked ---

void MyProfileButtonClicked::Awake() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    // The label keeps its scene text when there is no controller, no game context or no saved
    // profile.
    if (!c || !c->Game) return;
    if (const auto profile = c->Game->Files.GetRegsiteredUser())
        squad::SetText(Owner(), "txtMyGamerId", profile->GamerName.value_or(""));
}

} // namespace skv
