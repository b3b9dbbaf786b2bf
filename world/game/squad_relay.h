// Squad events between the players' sessions. A client tells the game server
// what it changed on the backend (a join request, an accept, a leave, ...);
// the relay checks that against the backend's squad tables and tells the
// players concerned, each with an order id of its own and the flag "Action"
// for a client whose state changes ("Notice" for one that only shows the
// notice). A player who is offline gets the messages at the next login. The
// game server resends each until its answer comes.
#pragma once

#include "engine/base/error.h"
#include "net/protocol_fields.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace skv::world {

class SqliteDb;

// What the relay needs of the game server; called under the server's lock.
class SquadOutbox {
public:
    virtual ~SquadOutbox() = default;
    virtual bool Online(const std::string& player) = 0;
    // Sends to an online player and resends until the answer that begins
    // with `answerPrefix` arrives.
    virtual void Ask(const std::string& player, std::string text, std::string answerPrefix) = 0;
    virtual std::string NewOrderId() = 0;
};

class SquadRelay {
public:
    // Reads the backend's database through its own connection; never writes.
    static ErrorOr<std::unique_ptr<SquadRelay>> Open(const std::filesystem::path& databaseFile);
    ~SquadRelay();

    // The client messages the relay acts on (after the game server acked them).
    static bool Relays(std::string_view name);
    // One client message from the logged-in player `from`. A message seen
    // before (a resend) does nothing.
    void Handle(const std::string& from, const MessageFields& f, SquadOutbox& out);

    struct Held {
        std::string Text;
        std::string AnswerPrefix;
    };
    // The player logged in: the squad remembered as the backend has it, and
    // what was held for the player while offline, in order.
    std::vector<Held> LoggedIn(const std::string& player);

    // The player's squad and its members (the chief included) as the
    // backend has them now; none without a squad.
    struct Members {
        std::string Squad;
        std::vector<std::string> Names;
    };
    std::optional<Members> SquadMembersOf(const std::string& player);

    // Observation for tests.
    size_t HeldFor(const std::string& player) const;

    // The player's squad as the backend has it now; none without one.
    std::optional<std::string> SquadOf(const std::string& player);

private:
    SquadRelay() = default;

    enum class RequestState { Pending, Accepted, Rejected, Withdrawn };
    struct JoinRequest {
        std::string Requester, Squad, Admin, Level;
        RequestState State = RequestState::Pending;
    };
    struct SquadView {
        std::string Admin;
        std::vector<std::string> Members; // the chief included
    };

    void Unsee(const std::string& from, const MessageFields& f);
    void Deliver(SquadOutbox& out, const std::string& player, std::string text,
                 std::string answerPrefix);
    std::optional<SquadView> ReadSquad(const std::string& squad);
    // Reads the squad and remembers it (forgets it when the backend has none).
    std::optional<SquadView> Refresh(const std::string& squad);

    void JoinGroupReq(const std::string& from, const MessageFields& f, SquadOutbox& out);
    void CancelJoinRequest(const std::string& from, const MessageFields& f, SquadOutbox& out);
    void Accept(const std::string& from, const MessageFields& f, SquadOutbox& out);
    void Reject(const std::string& from, const MessageFields& f, SquadOutbox& out);
    void Left(const std::string& from, const MessageFields& f, SquadOutbox& out);
    void Dissolved(const std::string& from, const MessageFields& f, SquadOutbox& out);
    void Removed(const std::string& from, const MessageFields& f, SquadOutbox& out);
    void Updated(const std::string& from, const MessageFields& f, SquadOutbox& out);

    std::unique_ptr<SqliteDb> db_;
    std::map<std::string, JoinRequest> requests_; // by request id
    std::map<std::string, SquadView> squads_;     // by squad name, as last read
    std::map<std::string, std::vector<Held>> held_;
    std::set<std::string> seen_; // message name + order id + sender
};

} // namespace skv::world
