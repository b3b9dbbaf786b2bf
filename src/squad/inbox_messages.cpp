// Connection: the inbox and outbox. Join requests received (incoming) and
// sent (outgoing) are stored by the backend; the lists change only once it
// agrees, under LockInOutMsgs, and the profile file is written after each.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/base/assert.h"
#include "net/backend_responses.h"
#include "squad/inbox_panel.h"
#include "squad/squad_backend.h"
#include "squad/squad_rows.h"

#include <mutex>

namespace skv {

namespace {

// Keeps the player's incoming and outgoing message lists in step with the backend. Each add or
// delete fills a request with the profile's credentials and posts it; the list is left alone until
// the reply handler passes it, with its lock and the files, to AppendReturnedMessage or
// DeleteSentMessages. The handlers fetch the profile again from the connection they are given,
// since it may be gone by the time the reply comes.
GamerInfo* Files(Connection& c) { return c.Game ? &c.Game->Files : nullptr; }

// Null when the panel is missing, hidden or lacks its component; the caller then lights the
// new-message sign instead of adding a row.
InboxPanel* ActiveInbox(Connection& c) {
    GameObject* o = c.Ref("InboxPanel");
    if (!o || !o->ActiveInHierarchy()) return nullptr;
    return o->GetComponent<InboxPanel>();
}

} // namespace

std::vector<IncomingMessage> Connection::GetInMessages() {
    // The lock covers the copying, so the caller can go through the result without holding it. No
    // profile gives an empty list.
    std::lock_guard lock(Locks.LockInOutMsgs);
    return Player.Gamer ? Player.Gamer->IncomingMessages : std::vector<IncomingMessage>{};
}

std::vector<OutgoingMessage> Connection::GetOutMessages() {
    std::lock_guard lock(Locks.LockInOutMsgs);
    return Player.Gamer ? Player.Gamer->OutgoingMessages : std::vector<OutgoingMessage>{};
}

// Hands out the list itself and takes no lock, unlike GetInMessages. A profile must exist before
// the call, and the reference is good only as long as that profile.
std::vector<IncomingMessage>& Connection::GetIncomingMessagesList() {
    SKV_ASSERT(Player.Gamer, "the inbox needs a profile");
    return Player.Gamer->IncomingMessages;
}

void Connection::AddIncomingMessage(const IncomingMessage& incoming) {
    const auto gamer = Player.Gamer;
    // Without a profile there are no credentials to send, so the message is dropped without a
    // request.
    if (!gamer) return;
    AddNewIncomingMsg request;
    SetCredentials(request, *gamer);
    request.incomingMessage = incoming;
    // The handler holds its own copy of the message, so it does not rely on the caller's object
    // still existing when the reply comes.
    squad::Post(*this, "AddIncomingMessage", request,
                [incoming](Connection& c, const BackendResponse& r) {
                    const auto profile = c.Player.Gamer;
                    if (!profile || !AppendReturnedMessage("AddIncomingMessage", r, *profile,
                                                           &SkelvoraGamerProfile::IncomingMessages,
                                                           Files(c), c.Locks.LockInOutMsgs))
                        return;
                    // Reached only when the append succeeded, so neither the row nor the sign
                    // appears for a message that was not stored.
                    if (InboxPanel* inbox = ActiveInbox(c))
                        inbox->AddMessage(incoming);
                    else
                        squad::SetActiveIf(c.Ref("HasIncomingMsg"), true);
                });
}

void Connection::AddOutgoingMessage(const OutgoingMessage& outgoing) {
    const auto gamer = Player.Gamer;
    if (!gamer) return;
    AddNewOutgoingMsg request;
    SetCredentials(request, *gamer);
    request.outgoingMessage = outgoing;
    // Nothing is captured: the entry to append is taken from the reply, not from the message
    // passed in. The player wrote it, so no sign is lit.
    squad::Post(*this, "AddOutgoingMessage", request, [](Connection& c, const BackendResponse& r) {
        if (const auto profile = c.Player.Gamer)
            AppendReturnedMessage("AddOutgoingMessage", r, *profile,
                                  &SkelvoraGamerProfile::OutgoingMessages, Files(c),
                                  c.Locks.LockInOutMsgs);
    });
}

void Connection::DeleteIncoming(const std::vector<std::int32_t>& incoming_id) {
    const auto gamer = Player.Gamer;
    if (!gamer) return;
    IncomingToRemove request;
    SetCredentials(request, *gamer);
    request.InMsgId = incoming_id;
    // The ids are copied into the handler because the same ones sent to the backend are needed
    // again to pick the entries to remove locally.
    squad::Post(*this, "DeleteIncoming", request,
                [incoming_id](Connection& c, const BackendResponse& r) {
                    if (const auto profile = c.Player.Gamer)
                        DeleteSentMessages(r, *profile, &SkelvoraGamerProfile::IncomingMessages,
                                           &IncomingMessage::InMsgId, incoming_id, Files(c),
                                           c.Locks.LockInOutMsgs);
                });
}

void Connection::DeleteOutgoing(std::int32_t outgoing_id) {
    const auto gamer = Player.Gamer;
    if (!gamer) return;
    OutgoingToRemove request;
    SetCredentials(request, *gamer);
    // The request takes a list, so the single id is wrapped in one, as it is again for
    // DeleteSentMessages.
    request.OutMsgId = {outgoing_id};
    squad::Post(*this, "DeleteOutgoing", request,
                [outgoing_id](Connection& c, const BackendResponse& r) {
                    if (const auto profile = c.Player.Gamer)
                        DeleteSentMessages(r, *profile, &SkelvoraGamerProfile::OutgoingMessages,
                                           &OutgoingMessage::OutMsgId, {outgoing_id}, Files(c),
                                           c.Locks.LockInOutMsgs);
                });
}

} // namespace skv
