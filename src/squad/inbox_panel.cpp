// The inbox tab and the profile button.
#include "squad/inbox_panel.h"

#include "core/connection.h"
#include "squad/squad_rows.h"
#include "squad/squad_screens.h"

namespace skv {

namespace {
constexpr float kRequestRowHeight = 96.0f;
constexpr const char* kRequestTag = "JoinReq";
} // namespace

// The name is a row's identity. AddMessage compares it to skip duplicates, and
// RemoveCancelledJoinReqs builds the same string from its own arguments, so the format has to
// change in both places together. Sender "Ann" with id "42" gives "Ann_42"; an absent field counts
// as empty text.
std::string InboxPanel::RowName(const IncomingMessage& msg) {
    return msg.Sender.value_or("") + "_" + msg.MessageId.value_or("");
}

void InboxPanel::OnEnable() {
    visible = true;
    LoadMyMessages();
}

void InboxPanel::Layout() {
    if (GameObject* list = Refs.Get(*this, "IncomingList"))
        squad::StackRows(*list, kRequestRowHeight);
}

void InboxPanel::LoadMyMessages() {
    Owner().SetActive(true);
    GameObject* list = Refs.Get(*this, "IncomingList");
    if (!list) return;
    // Old rows must go before the refill, because a live row with the same name makes AddMessage
    // return without adding one.
    squad::ClearRows(*list);
    Connection* c = SquadController(*this, Refs);
    // Without a controller the list becomes empty, so no earlier messages stay behind.
    MyIncomingMessages = c ? c->GetInMessages() : std::vector<IncomingMessage>{};
    for (const IncomingMessage& m : MyIncomingMessages) AddMessage(m);
}

void InboxPanel::AddMessage(const IncomingMessage& msg) {
    const std::string name = RowName(msg);
    // The search goes by tag through the scene, not through the list's children. A request that
    // already has a row keeps it unchanged.
    for (GameObject* row : squad::LiveWithTag(GetScene(), kRequestTag))
        if (row->Name() == name) return;
    GameObject* list = Refs.Get(*this, "IncomingList");
    GameObject* templ = Refs.Get(*this, "JoinReqRow");
    if (!list || !templ) return;
    GameObject& row = squad::AddRow(*templ, *list, name);
    // Without the tag, neither the duplicate check nor RemoveCancelledJoinReqs would find this
    // row.
    row.SetTag(kRequestTag);
    squad::SetText(row, "lblMessageDetails", msg.MessageDetails.value_or(""));
    squad::SetSprite(row, "imgLevel", "Ranks/" + msg.LevelX.value_or(""));
    if (GameObject* b = row.FindOrNull("btnAcceptJoin"))
        if (auto* accept = b->GetComponent<AcceptJoin>()) {
            accept->JoinReqId = msg.MessageId.value_or("");
            accept->Gamer = msg.Sender.value_or("");
            accept->LevelX = msg.LevelX.value_or("");
        }
    if (GameObject* b = row.FindOrNull("btnDeclineJoin"))
        if (auto* decline = b->GetComponent<DeclineJoin>()) {
            decline->JoinReqId = msg.MessageId.value_or("");
            decline->Gamer = msg.Sender.value_or("");
        }
    Layout();
}

void InboxPanel::RemoveCancelledJoinReqs(const std::string& sender, const std::string& msg_id) {
    const std::string name = sender + "_" + msg_id;
    for (GameObject* row : squad::LiveWithTag(GetScene(), kRequestTag))
        if (row->Name() == name) GetScene().Destroy(*row);
    Layout();
}

void ButtonProfile::ProfileOrInbox() {
    Refs.SetActive(*this, "SquadScreen", true);
    GameObject* badge = Refs.Get(*this, "IncomingNotification");
    // A missing badge counts as no new message and leads to the profile tab.
    const bool inbox = badge && badge->ActiveSelf();
    if (auto* tab = Refs.Component<Button>(*this, inbox ? "ButtonInboxTab" : "ButtonMyProfileTab"))
        tab->Click();
}

OperationTable ButtonProfile::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(ButtonProfile, ProfileOrInbox),
    };
    return kTable;
}

} // namespace skv
