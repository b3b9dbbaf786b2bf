// The squad relay: every event is checked against the backend's squad tables
// before anyone is told, so what the clients hear agrees with the backend.
#include "world/game/squad_relay.h"

#include "engine/base/log.h"
#include "net/outbound.h"
#include "net/server_messages.h"
#include "world/backend/endpoint_support.h"

#include <algorithm>

namespace skv::world {

namespace {
// Passes squad events between players once the squad tables bear them out. Handle drops resends
// through seen_ and picks a handler, which reads the tables, updates requests_ or squads_ and then
// sends through Deliver. A player who is offline gets the message from held_ when LoggedIn hands
// it over. The squads_ cache has to be filled while a squad exists, because Dissolved can only
// learn its members from there. When the tables do not agree yet, Unsee forgets the message so
// that a resend can succeed.
constexpr size_t kMaxMembers = 7;
constexpr size_t kMaxHeldPerPlayer = 64;
constexpr const char* kAction = "Action";
constexpr const char* kNotice = "Notice";

bool Has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}
} // namespace

ErrorOr<std::unique_ptr<SquadRelay>> SquadRelay::Open(const std::filesystem::path& databaseFile) {
    std::unique_ptr<SquadRelay> relay(new SquadRelay());
    SKV_TRY_ASSIGN(relay->db_, SqliteDb::Open(databaseFile));
    return relay;
}

SquadRelay::~SquadRelay() = default;

// Keep this list in step with the chain in Handle: a name found only here would be marked as seen
// there and then do nothing.
bool SquadRelay::Relays(std::string_view name) {
    static constexpr std::string_view kNames[] = {"CreateGroup",
                                                  "JoinGroupReq",
                                                  "CancelJoinRequest",
                                                  "GroupAdminAcceptRequest",
                                                  "GroupAdminRejectedJoinRequest",
                                                  "GamerLeftGroup",
                                                  "DisolveGroup",
                                                  "AdminRemoveGroupMember",
                                                  "UpdateGroupInfo"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

std::optional<SquadRelay::SquadView> SquadRelay::ReadSquad(const std::string& squad) {
    auto chief = db_->Prepare(
        "SELECT a.name FROM squads s JOIN accounts a ON a.id = s.admin_id WHERE s.name = ?1");
    chief.Bind(1, squad);
    // No row means the squad, or the account of its chief, does not exist. A squad without members
    // still gives a view, with an empty list.
    if (!chief.Step()) return std::nullopt;
    SquadView view;
    view.Admin = chief.Text(0);
    auto members = db_->Prepare("SELECT a.name FROM squad_members m JOIN squads s ON s.id = "
                                "m.squad_id JOIN accounts a ON a.id = m.account_id "
                                "WHERE s.name = ?1 ORDER BY m.id");
    members.Bind(1, squad);
    while (members.Step()) view.Members.push_back(members.Text(0));
    return view;
}

std::optional<std::string> SquadRelay::SquadOf(const std::string& player) {
    auto statement = db_->Prepare("SELECT s.name FROM squad_members m JOIN squads s ON s.id = "
                                  "m.squad_id JOIN accounts a ON a.id = m.account_id "
                                  "WHERE a.name = ?1");
    // The key is lower-cased, so a player is found however the name is written, provided accounts
    // holds lower-case names.
    statement.Bind(1, LowerCallSign(player));
    if (!statement.Step()) return std::nullopt;
    return statement.Text(0);
}

// Keeps the last known view of a squad in squads_ and drops it when the tables no longer have the
// squad. Dissolved depends on that view, so it must not call this before it has read the cache.
std::optional<SquadRelay::SquadView> SquadRelay::Refresh(const std::string& squad) {
    auto view = ReadSquad(squad);
    if (view)
        squads_[squad] = *view;
    else
        squads_.erase(squad);
    return view;
}

void SquadRelay::Deliver(SquadOutbox& out, const std::string& player, std::string text,
                         std::string answerPrefix) {
    if (out.Online(player)) {
        out.Ask(player, std::move(text), std::move(answerPrefix));
        return;
    }
    auto& held = held_[player];
    // At 64 held messages the oldest makes room for the new one, so the queue stays in sending
    // order and keeps the latest.
    if (held.size() >= kMaxHeldPerPlayer) {
        SKV_LOG_WARN("world squads: too much held for {}; the oldest goes", player);
        held.erase(held.begin());
    }
    held.push_back({std::move(text), std::move(answerPrefix)});
}

std::vector<SquadRelay::Held> SquadRelay::LoggedIn(const std::string& player) {
    try {
        // The refresh puts the player's squad into squads_, which starts empty, so that a later
        // dismissal knows whom to tell. A failed read is only logged, and the held messages still
        // go out.
        if (const auto squad = SquadOf(player)) Refresh(*squad);
    } catch (const std::exception& e) {
        SKV_LOG_WARN("world squads: cannot read the squad of {} ({})", player, e.what());
    }
    auto it = held_.find(player);
    if (it == held_.end()) return {};
    // Moved out and erased, so a message is handed over once; from here on the caller has to send
    // it.
    std::vector<Held> out = std::move(it->second);
    held_.erase(it);
    return out;
}

std::optional<SquadRelay::Members> SquadRelay::SquadMembersOf(const std::string& player) {
    const auto squad = SquadOf(player);
    if (!squad) return std::nullopt;
    const auto view = ReadSquad(*squad);
    // The squad may disappear between the two reads. This method leaves squads_ alone and lets a
    // database error reach the caller.
    if (!view) return std::nullopt;
    return Members{*squad, view->Members};
}

size_t SquadRelay::HeldFor(const std::string& player) const {
    auto it = held_.find(player);
    return it == held_.end() ? 0 : it->second.size();
}

// The key has to be built exactly as in Handle, from name, order id and sender, or the erase
// misses and resends stay ignored.
void SquadRelay::Unsee(const std::string& from, const MessageFields& f) {
    // Not relayed: a resend, once the backend agrees, is tried again.
    seen_.erase(f.Text(0) + ":" + f.Text(1) + ":" + from);
}

void SquadRelay::Handle(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    const std::string name = f.Text(0);
    // A resend of a message already relayed (its ack was lost) changes nothing.
    if (!seen_.insert(name + ":" + f.Text(1) + ":" + from).second) return;
    try {
        // Nobody else needs telling about a new squad; it is only cached.
        if (name == "CreateGroup") {
            Refresh(f.Text(2));
        } else if (name == "JoinGroupReq") {
            JoinGroupReq(from, f, out);
        } else if (name == "CancelJoinRequest") {
            CancelJoinRequest(from, f, out);
        } else if (name == "GroupAdminAcceptRequest") {
            Accept(from, f, out);
        } else if (name == "GroupAdminRejectedJoinRequest") {
            Reject(from, f, out);
        } else if (name == "GamerLeftGroup") {
            Left(from, f, out);
        } else if (name == "DisolveGroup") {
            Dissolved(from, f, out);
        } else if (name == "AdminRemoveGroupMember") {
            Removed(from, f, out);
        } else if (name == "UpdateGroupInfo") {
            Updated(from, f, out);
        }
    } catch (const SqliteError& e) {
        // The handlers finish their database reads before the first Deliver and before changing
        // requests_, so a failed read has told nobody and the resend starts afresh.
        Unsee(from, f);
        SKV_LOG_WARN("world squads: {} from {} not relayed ({})", name, from, e.what());
    }
}

// "JoinGroupReq": order id (the request id), own, squad, its chief, level.
void SquadRelay::JoinGroupReq(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    const std::string id = f.Text(1), squad = f.Text(3), level = f.Text(5);
    // seen_ only catches repeats from the same sender; this also stops another player's message
    // from replacing a request with the same id.
    if (requests_.contains(id)) return;
    const auto view = Refresh(squad);
    // The test for a missing view comes first because the last one reads through it. A squad of 6
    // can still be asked, one of 7 cannot. The size is checked only here; Accept relies on the
    // tables.
    const bool refused = !view || SquadOf(from) || view->Members.size() >= kMaxMembers;
    if (refused) {
        // No such squad, already in one, or the squad is full: answered at once.
        requests_[id] = {from, squad, view ? view->Admin : "", level, RequestState::Rejected};
        const std::string order = out.NewOrderId();
        Deliver(out, from, server::AdminRejectedJoinReq(order),
                outbound::RejectReqGMRSayThankYou(order));
        SKV_LOG_INFO("world squads: {} cannot join {}", from, squad);
        return;
    }
    // The request id is also the order id of the announcement, so the chief's answer brings it
    // back and Accept or Reject can find this entry.
    requests_[id] = {from, squad, view->Admin, level, RequestState::Pending};
    Deliver(out, view->Admin, server::GamerWantsToJoinGroup(id, from, squad, view->Admin, level),
            outbound::GroupAdminReceivedJoinRequest(id));
}

// "CancelJoinRequest": the request id, own.
void SquadRelay::CancelJoinRequest(const std::string& from, const MessageFields& f,
                                   SquadOutbox& out) {
    const std::string id = f.Text(1);
    auto it = requests_.find(id);
    // Only the player who made the request can withdraw it.
    if (it == requests_.end() || it->second.Requester != from) return;
    JoinRequest& request = it->second;
    // Once accepted (or answered) the cancel comes too late: the answer stands.
    if (request.State != RequestState::Pending) return;
    // The entry stays on record as withdrawn, so that an accept already on its way from the chief
    // is recognised and turned round in Accept.
    request.State = RequestState::Withdrawn;
    // Not yet delivered to the chief: it never will be.
    auto held = held_.find(request.Admin);
    // Rebuilt from the stored fields to find the held copy by its text. It must come out exactly
    // as JoinGroupReq made it, which is why the chief and level are kept with the request.
    const std::string announce =
        server::GamerWantsToJoinGroup(id, from, request.Squad, request.Admin, request.Level);
    if (held != held_.end()) {
        const size_t before = held->second.size();
        std::erase_if(held->second, [&](const Held& h) { return h.Text == announce; });
        // A smaller queue means the announcement was still waiting, so the chief never heard of
        // the request and needs no cancel.
        if (held->second.size() != before) return;
    }
    Deliver(out, request.Admin, server::GamerCancelJoinReq(id, from),
            outbound::GroupAdminReceivedCancelJoin(id, from, request.Admin));
}

// "GroupAdminAcceptRequest": the request id, the new member, squad, own.
void SquadRelay::Accept(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    const std::string id = f.Text(1), member = f.Text(2), squad = f.Text(3);
    auto it = requests_.find(id);
    // An accept whose request is not on record still goes on: the squad tables below decide, not
    // this map.
    if (it != requests_.end()) {
        JoinRequest& request = it->second;
        if (request.Admin != from || request.Requester != member) return;
        if (request.State == RequestState::Withdrawn) {
            // The requester withdrew first: the chief takes the member out again.
            const std::string order = out.NewOrderId();
            Deliver(out, from, server::GamerAbortJoin(order, member),
                    outbound::ReceivedGamerAbortJoin(order));
            return;
        }
        // An answered request is not answered twice, even if the accept comes with a new sender
        // key in seen_.
        if (request.State != RequestState::Pending) return;
    }
    const auto view = Refresh(squad);
    // Only what the backend agrees to: the member is in, and the chief is its chief.
    if (!view || view->Admin != from || !Has(view->Members, member)) {
        SKV_LOG_WARN("world squads: {} accepting {} into {} does not match the backend", from,
                     member, squad);
        Unsee(from, f);
        return;
    }
    // Marked only after the tables agree, so a refused accept leaves the request pending and its
    // resend can still go through.
    if (it != requests_.end()) it->second.State = RequestState::Accepted;
    std::string order = out.NewOrderId();
    Deliver(out, member, server::WelcomeToGroup(order, squad, from, kAction),
            outbound::AcceptReqGMRSayThankYou(order, member, squad));
    // With chief A, member B and newcomer C, C gets the welcome above, A a notice and B an action.
    // Each message has its own order id, so the answers can be told apart.
    for (const std::string& mate : view->Members) {
        if (mate == member) continue;
        order = out.NewOrderId();
        // The chief added the member already: the notice only.
        Deliver(out, mate, server::NewMember(order, member, mate == from ? kNotice : kAction),
                outbound::AcceptReqMemberSayThankYou(order, mate, member));
    }
}

// "GroupAdminRejectedJoinRequest": the request id, the rejected player, squad, own.
void SquadRelay::Reject(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    const std::string id = f.Text(1), rejected = f.Text(2);
    auto it = requests_.find(id);
    // The relay's own record decides here, without a look at the squad tables. A request that was
    // withdrawn or already answered is left as it is.
    if (it == requests_.end() || it->second.Admin != from || it->second.Requester != rejected ||
        it->second.State != RequestState::Pending)
        return;
    it->second.State = RequestState::Rejected;
    const std::string order = out.NewOrderId();
    Deliver(out, rejected, server::AdminRejectedJoinReq(order),
            outbound::RejectReqGMRSayThankYou(order));
}

// "GamerLeftGroup": order id, own, squad, its chief.
void SquadRelay::Left(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    const std::string squad = f.Text(3);
    const auto view = Refresh(squad);
    // The sender must already be out of the tables. That also means the loop below reaches only
    // those who stay, with no need to skip the leaver.
    if (!view || Has(view->Members, from)) {
        SKV_LOG_WARN("world squads: {} leaving {} does not match the backend", from, squad);
        Unsee(from, f);
        return;
    }
    for (const std::string& mate : view->Members) {
        const std::string order = out.NewOrderId();
        Deliver(out, mate, server::GamerLeftGroup(order, from, kAction),
                outbound::GamerLeftReceived(order));
    }
}

// "DisolveGroup": order id, squad, its chief.
void SquadRelay::Dissolved(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    const std::string squad = f.Text(2);
    auto known = squads_.find(squad);
    // ReadSquad is used because Refresh would erase the cached view, the only place the members
    // are still listed. The squad must be gone from the tables, and the sender must be the chief
    // in that view.
    if (ReadSquad(squad) || known == squads_.end() || known->second.Admin != from) {
        SKV_LOG_WARN("world squads: {} dismissing {} does not match the backend", from, squad);
        Unsee(from, f);
        return;
    }
    // Copied first, because the erase destroys the cached view.
    const std::vector<std::string> members = known->second.Members;
    squads_.erase(known);
    // Closes the squad's open requests, so a later cancel or reject finds nothing pending.
    for (auto& [id, request] : requests_)
        if (request.Squad == squad && request.State == RequestState::Pending)
            request.State = RequestState::Rejected;
    for (const std::string& mate : members) {
        if (mate == from) continue;
        const std::string order = out.NewOrderId();
        Deliver(out, mate, server::DisolveGroup(order, kAction),
                outbound::GamerReceivedDisolveGroupOrder(order));
    }
}

// "AdminRemoveGroupMember": order id, squad, its chief, the dismissed player.
void SquadRelay::Removed(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    const std::string squad = f.Text(2), dismissed = f.Text(4);
    const auto view = Refresh(squad);
    // Relayed only once the tables no longer list the dismissed player and still name the sender
    // as chief.
    if (!view || view->Admin != from || Has(view->Members, dismissed)) {
        SKV_LOG_WARN("world squads: {} removing {} from {} does not match the backend", from,
                     dismissed, squad);
        Unsee(from, f);
        return;
    }
    // The dismissed player is no longer in the view, so the loop below would miss them.
    std::string order = out.NewOrderId();
    Deliver(out, dismissed, server::AdminRemoveMemebr(order, dismissed, kAction),
            outbound::GamerRemovedReceived(order));
    for (const std::string& mate : view->Members) {
        order = out.NewOrderId();
        Deliver(out, mate,
                server::AdminRemoveMemebr(order, dismissed, mate == from ? kNotice : kAction),
                outbound::GamerRemovedReceived(order));
    }
}

// "UpdateGroupInfo": order id, own, squad. The squad's other members online reload it.
void SquadRelay::Updated(const std::string& from, const MessageFields& f, SquadOutbox& out) {
    // Field 0 is the message name, so the squad, third in the list above, is field 3.
    const auto view = Refresh(f.Text(3));
    if (!view || !Has(view->Members, from)) return;
    for (const std::string& mate : view->Members) {
        // Offline members are skipped rather than queued through Deliver, so reload requests do
        // not fill up their held messages.
        if (mate == from || !out.Online(mate)) continue;
        const std::string order = out.NewOrderId();
        out.Ask(mate, server::UpdateGroupInfo(order), outbound::GroupUpdatedReceived(order));
    }
}

} // namespace skv::world
