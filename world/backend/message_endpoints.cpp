// The squad inbox and outbox: entries stored with backend-made ids, deleted by id.
#include "world/backend/endpoint_support.h"

namespace skv::world {

namespace {

// Whether the caller may store one more entry in `table`; the refusal when not.
std::optional<Outcome> OverLimit(RequestContext& ctx, const char* table, const char* what) {
    auto statement =
        ctx.Db.Prepare(std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?1");
    statement.Bind(1, ctx.Caller.Id);
    statement.Step();
    const int limit = ctx.Settings.Limits.Messages;
    if (statement.Int(0) < limit) return std::nullopt;
    return Outcome::Fail(409, "an account holds at most " + std::to_string(limit) + " " + what);
}

// Stores the entry under the caller with a fresh id (the row id) and returns it.
template <typename Message>
Message StoreMessage(RequestContext& ctx, const char* table, Message message,
                     std::int32_t Message::*idField) {
    message.GamerProfileId = ctx.Caller.Id;
    auto insert = ctx.Db.Prepare(std::string("INSERT INTO ") + table +
                                 " (account_id, body) VALUES (?1, '{}')");
    insert.Bind(1, ctx.Caller.Id).Run();
    message.*idField = static_cast<std::int32_t>(ctx.Db.LastInsertId());
    auto update = ctx.Db.Prepare(std::string("UPDATE ") + table + " SET body = ?1 WHERE id = ?2");
    update.Bind(1, ToJson(message)).Bind(2, message.*idField).Run();
    return message;
}

// Deletes the caller's entries with these ids; ids that are not there are ignored.
void RemoveMessages(RequestContext& ctx, const char* table, const std::vector<std::int32_t>& ids) {
    auto statement =
        ctx.Db.Prepare(std::string("DELETE FROM ") + table + " WHERE id = ?1 AND account_id = ?2");
    for (std::int32_t id : ids) {
        statement.Bind(1, id).Bind(2, ctx.Caller.Id);
        statement.Run();
        statement.Reset();
    }
}

} // namespace

Outcome AddIncomingMessage(RequestContext& ctx, const AddNewIncomingMsg& request) {
    if (!request.incomingMessage) return Outcome::Fail(400, "incomingMessage is missing");
    if (auto full = OverLimit(ctx, "incoming_messages", "incoming messages")) return *full;
    auto stored =
        StoreMessage(ctx, "incoming_messages", *request.incomingMessage, &IncomingMessage::InMsgId);
    return Outcome::Ok(ToJson(stored));
}

Outcome AddOutgoingMessage(RequestContext& ctx, const AddNewOutgoingMsg& request) {
    if (!request.outgoingMessage) return Outcome::Fail(400, "outgoingMessage is missing");
    if (auto full = OverLimit(ctx, "outgoing_messages", "outgoing messages")) return *full;
    auto stored = StoreMessage(ctx, "outgoing_messages", *request.outgoingMessage,
                               &OutgoingMessage::OutMsgId);
    return Outcome::Ok(ToJson(stored));
}

Outcome DeleteIncoming(RequestContext& ctx, const IncomingToRemove& request) {
    RemoveMessages(ctx, "incoming_messages", request.InMsgId);
    return Outcome::Empty();
}

Outcome DeleteOutgoing(RequestContext& ctx, const OutgoingToRemove& request) {
    RemoveMessages(ctx, "outgoing_messages", request.OutMsgId);
    return Outcome::Empty();
}

} // namespace skv::world
