// The squad screens' controls.
#include "squad/squad_screens.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/anim/animator.h"
#include "engine/base/log.h"
#include "model/backend_records.h"
#include "squad/squad_backend.h"
#include "squad/squad_profile.h"
#include "squad/squad_rows.h"
#include "ui/account_checks.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace skv {

namespace {

// Counted in characters by CharacterCount: three are refused, four are accepted.
constexpr int kMinSquadName = 4;
constexpr float kSearchRowHeight = 88.0f;

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 can be. The result is used for dialog text only; the squad name is posted, saved
// and sent as typed.
std::string Upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return s;
}

// Characters, not bytes: names may hold any letters.
int CharacterCount(const std::string& s) {
    // In UTF-8 every byte after the first of a character has the form 10xxxxxx, and those are not
    // counted. "Zoë" takes four bytes but counts as three characters, so it is too short for a
    // squad name.
    return static_cast<int>(
        std::count_if(s.begin(), s.end(), [](unsigned char ch) { return (ch & 0xC0) != 0x80; }));
}

InputField* Field(const Component& self, const SceneRefs& refs, const char* name) {
    return refs.Component<InputField>(self, name);
}

// Without the message box on GroupsMsgSystem nothing is shown, and the caller carries on as usual.
void Show(const Component& self, const SceneRefs& refs, DialogKind kind,
          const std::string& name = {}) {
    if (auto* box = refs.Component<SystemMessageSkel>(self, "GroupsMsgSystem"))
        ShowDialog(*box, kind, name);
}

// No answer at all is not a refusal: the name may well be free, the squad
// may well be there.
bool ShowIfNoAnswer(const Component& self, const SceneRefs& refs, const BackendResponse& r,
                    std::string_view call) {
    // A failed response with status 0 is the only case handled here. A failure with a status such
    // as 404 returns false, and the caller then shows its own dialog; true means that a dialog has
    // already been requested.
    if (r.Success || r.Status != 0) return false;
    SKV_LOG_WARN("squad: no answer from the backend to {} ({})", call, r.Reason);
    Connection* c = SquadController(self, refs);
    Show(self, refs, DialogKind::BackendNoAnswer,
         NoAnswerText(c && c->Game ? c->Game->Backend.Settings().BaseUrl : ""));
    return true;
}

} // namespace

// The result is null when MePlayer or its Connection is not there, so callers test it before use.
Connection* SquadController(const Component& self, const SceneRefs& refs) {
    return refs.Component<Connection>(self, "MePlayer");
}

// --- CreteGroup ---

void CreteGroup::Start() {
    // This looks at the squad stored in the device files, while OnEnable looks at the one held by
    // the controller. It can only lock the form, never unlock it.
    if (Connection* c = SquadController(*this, Refs);
        c && c->Game && c->Game->Files.GetGamerGroup())
        SetControls(false);
}

void CreteGroup::OnEnable() {
    Connection* c = SquadController(*this, Refs);
    auto* tab = Refs.Component<MyProfileTab>(*this, "MyProfileTab");
    // The form is usable only with a controller, no current squad and no join request waiting. A
    // missing profile tab counts as no request waiting.
    const bool solo = c && !c->Player.GamerGroup && !(tab && tab->JoinGroupReqSent);
    if (auto* name = Field(*this, Refs, "inputGroupName")) name->SetText("");
    if (auto* motto = Field(*this, Refs, "inputGroupMotto")) motto->SetText("");
    // SetControls has to come before NameChanged, which does nothing while the name field is
    // locked. For a solo player the pair leaves the fields open and the create button off, since
    // the name was just cleared.
    SetControls(solo);
    NameChanged();
}

// Passing true also enables the create button whatever the name holds, so callers that unlock the
// form follow up with NameChanged.
void CreteGroup::SetControls(bool usable) {
    squad::SetInteractable(Refs.Get(*this, "inputGroupName"), usable);
    squad::SetInteractable(Refs.Get(*this, "inputGroupMotto"), usable);
    squad::SetInteractable(Refs.Get(*this, "btnCreateGroup"), usable);
}

void CreteGroup::NameChanged() {
    auto* name = Field(*this, Refs, "inputGroupName");
    // A locked form must stay locked: otherwise a text change during a pending request could
    // switch the create button back on.
    if (!name || !name->Interactable) return;
    squad::SetInteractable(Refs.Get(*this, "btnCreateGroup"), !name->Value.empty());
}

void CreteGroup::CreateGamerGroup() {
    auto* nameField = Field(*this, Refs, "inputGroupName");
    auto* mottoField = Field(*this, Refs, "inputGroupMotto");
    const std::string name = nameField ? nameField->Value : "";
    const std::string motto = mottoField ? mottoField->Value : "";
    if (CharacterCount(name) < kMinSquadName) {
        Show(*this, Refs, DialogKind::BadSquadName);
        return;
    }
    // The colon is refused separately from the length: "Ab:cd" has five characters, passes the
    // check above and stops here.
    if (name.find(':') != std::string::npos) {
        Show(*this, Refs, DialogKind::BadSquadNameSeparator);
        return;
    }
    Connection* c = SquadController(*this, Refs);
    if (!c || !c->Player.Gamer) return;
    // Locked until the answer comes, so a second press cannot post the same squad again. Created
    // unlocks the form if the request fails.
    SetControls(false);
    SkelvoraCreateGroup request;
    request.GroupName = name;
    request.Gamer = c->Player.Gamer->GamerName;
    request.GroupMotto = motto;
    request.GamerLevelX = c->Player.Gamer->LevelX;
    // The name and motto are captured by value, so Created works with what was posted even if the
    // fields have changed by then.
    squad::Post(
        *c, "CreateGroup", request,
        [this, name, motto](Connection&, const BackendResponse& r) { Created(name, motto, r); },
        &life_);
}

void CreteGroup::Created(const std::string& name, const std::string& motto,
                         const BackendResponse& r) {
    Connection* c = SquadController(*this, Refs);
    std::optional<SkelvoraGroup> squad;
    if (r.Success)
        if (auto parsed = ParseBackendBody<SkelvoraGroup>("CreateGroup", r)) squad = *parsed;
    // ShowIfNoAnswer goes first, so the name is reported as taken only when the backend did
    // answer. The form is then unlocked with the typed text kept, ready for another try.
    if (!squad || !c) {
        if (!ShowIfNoAnswer(*this, Refs, r, "CreateGroup"))
            Show(*this, Refs, DialogKind::SquadNameTaken, Upper(name));
        SetControls(true);
        NameChanged();
        return;
    }
    // Saving must precede SetGamerGroup below, because the squad is moved from there and must not
    // be read afterwards.
    if (c->Game) c->Game->Files.SaveGamerGroup(*squad);
    Show(*this, Refs, DialogKind::SquadCreated, Upper(name));
    c->SetGamerGroup(std::make_shared<SkelvoraGroup>(std::move(*squad)));
    c->SendCreateGroup(name, motto);
    if (auto* n = Field(*this, Refs, "inputGroupName")) n->SetText("");
    if (auto* m = Field(*this, Refs, "inputGroupMotto")) m->SetText("");
    // The player now belongs to a squad, so the form stays locked, as OnEnable would also decide.
    SetControls(false);
}

OperationTable CreteGroup::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(CreteGroup, CreateGamerGroup),
        SKV_OPERATION(CreteGroup, NameChanged),
    };
    return kTable;
}

// --- SearchGroup ---

void SearchGroup::OnEnable() {
    if (auto* input = Field(*this, Refs, "inputSearch")) input->SetText("");
    if (GameObject* list = Refs.Get(*this, "SearchResultList")) squad::ClearRows(*list);
    // Called directly to bring the search button and the not-found note in line with the emptied
    // input.
    SearchChanged();
}

void SearchGroup::SearchChanged() {
    auto* input = Field(*this, Refs, "inputSearch");
    // One character is enough to enable the button; the minimum length is checked only when the
    // search is started.
    squad::SetInteractable(Refs.Get(*this, "btnSearch"), input && !input->Value.empty());
    Refs.SetActive(*this, "txtSearchNotFound", false);
}

void SearchGroup::SearchGamerGroup() {
    GameObject* list = Refs.Get(*this, "SearchResultList");
    // Old results go before the text is checked, so a blank or too short search leaves an empty
    // list and not the rows of an earlier search.
    if (list) squad::ClearRows(*list);
    auto* input = Field(*this, Refs, "inputSearch");
    const std::string typed = input ? input->Value : "";
    if (typed.empty()) {
        Show(*this, Refs, DialogKind::SquadSearchBlank);
        return;
    }
    // The same limit as for creating a squad: at least four characters, counted as characters and
    // not bytes.
    if (CharacterCount(typed) <= 3) {
        Show(*this, Refs, DialogKind::SquadSearchTooShort);
        return;
    }
    Connection* c = SquadController(*this, Refs);
    if (!c) return;
    SkelvoraSearchGroup request;
    request.GroupName = typed;
    squad::Post(
        *c, "SearchSkelovraGroups", request,
        [this, typed](Connection&, const BackendResponse& r) { Found(typed, r); }, &life_);
}

void SearchGroup::Found(const std::string& typed, const BackendResponse& r) {
    std::optional<std::vector<SkelvoraGroup>> squads;
    if (r.Success)
        if (auto parsed = ParseBackendBody<std::vector<SkelvoraGroup>>("SearchSkelovraGroups", r))
            squads = std::move(*parsed);
    // With no answer the not-found note stays hidden, since nothing is known about whether the
    // squad exists.
    if (!squads && ShowIfNoAnswer(*this, Refs, r, "SearchSkelovraGroups")) return;
    if (!squads) {
        Show(*this, Refs, DialogKind::SquadNotFound, typed);
        Refs.SetActive(*this, "txtSearchNotFound", true);
        return;
    }
    GameObject* list = Refs.Get(*this, "SearchResultList");
    GameObject* templ = Refs.Get(*this, "SearchItem");
    Connection* c = SquadController(*this, Refs);
    if (!list || !templ || !c) return;
    // The button is not locked during a search, so two answers can arrive one after the other.
    // Clearing again here makes the later one replace the rows of the earlier one instead of
    // adding to them.
    squad::ClearRows(*list);
    // One outgoing join request, to whichever squad, disables the join buttons of all rows built
    // below.
    bool requested = false;
    for (const OutgoingMessage& m : c->GetOutMessages())
        if (m.MessageType == "JoinGroupReq") requested = true;
    for (const SkelvoraGroup& g : *squads) {
        const std::string name = g.GroupName.value_or("");
        GameObject& row = squad::AddRow(*templ, *list, "search_" + name);
        squad::SetText(row, "lblGroupName", name);
        squad::SetSprite(row, "imgGroupRank", "Ranks/" + g.LevelX.value_or(""));
        const std::string count = std::to_string(g.NoOfMembers);
        squad::SetText(row, "lblNoMembers",
                       g.NoOfMembers > 1 ? count + " members" : count + " member");
        squad::SetText(row, "lblVictories", std::to_string(g.Victories) + " victories");
        if (GameObject* button = row.FindOrNull("btnJoinGroup")) {
            // The button's JoinGroup component gets its target here; SendJoinReq later sends
            // exactly these two values.
            if (auto* join = button->GetComponent<JoinGroup>()) {
                join->GroupName = name;
                join->GroupAdmin = g.GroupAdmin.value_or("");
            }
            // Joining needs a player without a squad, no request already out and fewer than seven
            // members: six leaves the button on, seven turns it off. This is decided once, when
            // the row is built.
            squad::SetInteractable(button,
                                   !c->Player.GamerGroup && !requested && g.NoOfMembers < 7);
        }
    }
    // Stacking waits until all rows exist; three results start at 0, 88 and 176.
    squad::StackRows(*list, kSearchRowHeight);
}

OperationTable SearchGroup::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(SearchGroup, SearchGamerGroup),
        SKV_OPERATION(SearchGroup, SearchChanged),
    };
    return kTable;
}

// --- JoinGroup ---

void JoinGroup::SendJoinReq() {
    Connection* c = SquadController(*this, Refs);
    // The squad is checked again because the button's state dates from when the results were
    // listed, and the player may have joined one since.
    if (!c || c->Player.GamerGroup) return;
    c->SendJoinGroupRequest(GroupName, GroupAdmin);
    squad::PlayClick(Refs.Get(*this, "system_click"));
}

OperationTable JoinGroup::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(JoinGroup, SendJoinReq),
    };
    return kTable;
}

// --- CancelJoin ---

void CancelJoin::AskMeIfIWantToCancelJoin() {
    GameObject* templ = Refs.Get(*this, "DailogBox");
    GameObject* tab = Refs.Get(*this, "MyProfileTab");
    if (!templ || !tab) return;
    // Nothing is sent until the player says yes, and the controller is looked up at that moment,
    // not when the question is asked.
    squad::AskYesNo(
        *templ, *tab, "Are you sure you want to cancel your request ?",
        [this] {
            if (Connection* c = SquadController(*this, Refs)) c->SendCancelJoin();
            squad::PlayClick(Refs.Get(*this, "system_click"));
        },
        Refs.Get(*this, "system_click"));
}

OperationTable CancelJoin::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(CancelJoin, AskMeIfIWantToCancelJoin),
    };
    return kTable;
}

// --- AcceptJoin / DeclineJoin ---

void AcceptJoin::SendAcceptJoin() {
    Connection* c = SquadController(*this, Refs);
    // Without a controller the row stays in place, so the request can still be answered later.
    if (!c) return;
    c->SendAcceptJoin(JoinReqId, Gamer, LevelX);
    squad::PlayClick(Refs.Get(*this, "system_click"));
    // This component's object is a child of the row, so destroying the parent removes the whole
    // entry, this button included. That is why it comes last.
    if (GameObject* row = Owner().Parent()) GetScene().Destroy(*row);
}

OperationTable AcceptJoin::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(AcceptJoin, SendAcceptJoin),
    };
    return kTable;
}

// The same steps as SendAcceptJoin, but only the request id and the gamer are sent, without a
// level.
void DeclineJoin::SendRejectJoin() {
    Connection* c = SquadController(*this, Refs);
    if (!c) return;
    c->SendDeclineGamerJoinReq(JoinReqId, Gamer);
    squad::PlayClick(Refs.Get(*this, "system_click"));
    if (GameObject* row = Owner().Parent()) GetScene().Destroy(*row);
}

OperationTable DeclineJoin::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(DeclineJoin, SendRejectJoin),
    };
    return kTable;
}

// --- AdminRemoveGamer ---

void AdminRemoveGamer::AskMeIfIWantToRemoveGamer() {
    GameObject* templ = Refs.Get(*this, "DailogBox");
    GameObject* tab = Refs.Get(*this, "MyProfileTab");
    if (!templ || !tab) return;
    // The click sounds when the question opens, so the yes callback below plays none.
    squad::PlayClick(Refs.Get(*this, "system_click"));
    GameObject* row = Owner().Parent();
    // The name is copied, and the callback captures no `this`, because the component belongs to
    // the row that a yes destroys.
    const std::string gamer = Gamer;
    Connection* c = SquadController(*this, Refs);
    Scene* scene = &GetScene();
    squad::AskYesNo(
        *templ, *tab, "Are you sure you want to dismiss " + gamer + " ?",
        [c, gamer, row, scene] {
            if (c) c->AdminRemoveGamerFromGroup(gamer, false);
            // The row may already be marked for destruction by the time of the answer, and it must
            // not be destroyed a second time.
            if (row && !row->IsPendingDestroy()) scene->Destroy(*row);
        },
        Refs.Get(*this, "system_click"));
}

OperationTable AdminRemoveGamer::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(AdminRemoveGamer, AskMeIfIWantToRemoveGamer),
    };
    return kTable;
}

// --- LeaveGroup / DeleteGroup ---

namespace {
// The profile tab's yes/no box (DailogBox) asks; a yes runs `yes` with the
// controller and the tab, then clicks.
void AskOnProfileTab(const Component& self, const SceneRefs& refs, const std::string& question,
                     std::function<void(Connection*, MyProfileTab*)> yes) {
    GameObject* templ = refs.Get(self, "DailogBox");
    GameObject* tab = refs.Get(self, "MyProfileTab");
    if (!templ || !tab) return;
    // Everything the answer needs is looked up now and captured, so the callback does not touch
    // `self`. The controller and the profile component may be null, and each `yes` function has to
    // check both.
    Connection* c = SquadController(self, refs);
    auto* profile = tab->GetComponent<MyProfileTab>();
    GameObject* click = refs.Get(self, "system_click");
    squad::AskYesNo(
        *templ, *tab, question,
        [c, profile, click, yes = std::move(yes)] {
            yes(c, profile);
            squad::PlayClick(click);
        },
        click);
}
} // namespace

void LeaveGroup::AskMeIfIWantToLeaveGroup() {
    AskOnProfileTab(*this, Refs, "Are you sure you want to leave this squad?",
                    [](Connection* c, MyProfileTab* profile) {
                        // The controller leaves the squad first, and the tab is switched to its
                        // solo look afterwards.
                        if (c) c->LeaveThisGroup();
                        if (profile) profile->ResetToSoloProfile();
                    });
}

OperationTable LeaveGroup::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(LeaveGroup, AskMeIfIWantToLeaveGroup),
    };
    return kTable;
}

void DeleteGroup::AskMeIfIWantToDeleteGroup() {
    AskOnProfileTab(*this, Refs, "Are you sure you want to dismiss this squad?",
                    [](Connection* c, MyProfileTab* profile) {
                        // Here the tab is reset before the controller sends the message, the
                        // reverse of LeaveGroup. The motto label is emptied as a separate step,
                        // with the empty path addressing the label object itself.
                        if (profile) {
                            profile->ResetToSoloProfile();
                            if (GameObject* motto = profile->Refs.Get(*profile, "MyGroupMotto"))
                                squad::SetText(*motto, "", "");
                        }
                        if (c) c->SendDisolveGroup();
                    });
}

OperationTable DeleteGroup::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(DeleteGroup, AskMeIfIWantToDeleteGroup),
    };
    return kTable;
}

// --- UserAddedRemovedPanel ---

void UserAddedRemovedPanel::ShowMsg(const std::string& text) {
    if (GameObject* label = Refs.Get(*this, "txtUser")) squad::SetText(*label, "", text);
    GameObject* strip = Refs.Get(*this, "Strip");
    if (strip) {
        strip->SetActive(true);
        if (auto* animator = strip->GetComponent<Animator>()) animator->SetTrigger("Hunter");
    }
    // A message that arrives while another is showing replaces its text and restarts the full
    // time; messages are not queued.
    left_ = ShowFor;
}

void UserAddedRemovedPanel::Update(float dt) {
    // At zero or below no message is being timed, so the strip is switched off once per message.
    // With 0.05 left and a step of 0.1 the value drops to -0.05, the strip is hidden, and later
    // updates return here.
    if (left_ <= 0.0f) return;
    left_ -= dt;
    if (left_ <= 0.0f) Refs.SetActive(*this, "Strip", false);
}

} // namespace skv
