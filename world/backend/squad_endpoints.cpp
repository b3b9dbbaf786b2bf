// Squads: create, search, join (added by the chief), remove, dismiss, leave,
// member records and squad battles. A squad has at most seven members, one of
// them its chief; a player is in at most one squad. The records carry no
// credentials: the caller is the account of the request's session token, and
// only the chief does the chief's acts, only a member leaves, and only the
// squad's members (and the player asked about) see what members see.
#include "world/backend/endpoint_support.h"

#include "world/crypto_util.h"

namespace skv::world {

namespace {

// Counts the chief too, whose own member row is written when the squad is created, so six places
// are left for others.
constexpr int kMaxMembers = 7;
// Compared with size(), so this limit and the motto's count bytes.
constexpr size_t kMaxSquadName = 64;
constexpr size_t kMaxMotto = 256;
constexpr int kMaxSearchResults = 50;

// The part of a squad's row that the permission checks need; AdminId is the chief's account id,
// not the id of a member row.
struct SquadRow {
    std::int32_t Id = 0;
    std::int32_t AdminId = 0;
};

// A missing or empty name finds nothing, so callers answer it like an unknown squad and need no
// check of their own.
std::optional<SquadRow> FindSquad(RequestContext& ctx, const OptString& name) {
    if (!name || name->empty()) return std::nullopt;
    auto statement = ctx.Db.Prepare("SELECT id, admin_id FROM squads WHERE name = ?1");
    statement.Bind(1, *name);
    if (!statement.Step()) return std::nullopt;
    return SquadRow{static_cast<std::int32_t>(statement.Int(0)),
                    static_cast<std::int32_t>(statement.Int(1))};
}

// Call signs are looked up in lower case, so the spelling in a request need not match in case.
// Nullopt stands for both a missing name and an unknown player.
std::optional<std::int32_t> AccountOf(RequestContext& ctx, const OptString& callSign) {
    if (!callSign) return std::nullopt;
    return FindAccountId(ctx.Db, LowerCallSign(*callSign));
}

// The squad the account belongs to, if any.
std::optional<std::int32_t> SquadOfAccount(RequestContext& ctx, std::int32_t accountId) {
    auto statement = ctx.Db.Prepare("SELECT squad_id FROM squad_members WHERE account_id = ?1");
    statement.Bind(1, accountId);
    // One row is enough: creating a squad and adding a member both call this first and refuse an
    // account that already has a row.
    if (!statement.Step()) return std::nullopt;
    return static_cast<std::int32_t>(statement.Int(0));
}

// Ordered by the member row's id, which gives a steady order and is also what GroupMemberId
// carries. The account id is not part of the record; the player is named by call sign, read from
// the accounts table.
std::vector<GroupMember> LoadMembers(RequestContext& ctx, std::int32_t squadId) {
    auto statement = ctx.Db.Prepare("SELECT m.id, a.name, m.level_x FROM squad_members m JOIN "
                                    "accounts a ON a.id = m.account_id "
                                    "WHERE m.squad_id = ?1 ORDER BY m.id");
    statement.Bind(1, squadId);
    std::vector<GroupMember> members;
    while (statement.Step()) {
        GroupMember member;
        member.GroupMemberId = static_cast<std::int32_t>(statement.Int(0));
        member.Gamer = statement.Text(1);
        member.LevelX = statement.OptionalText(2);
        member.GroupId = squadId;
        members.push_back(std::move(member));
    }
    return members;
}

// Builds the full record that the endpoints answer with, reading the squad's row first and then
// its members. The endpoints that change a squad call it after their write, so the answer shows
// what is stored.
SkelvoraGroup LoadSquad(RequestContext& ctx, std::int32_t squadId) {
    SkelvoraGroup squad;
    auto statement = ctx.Db.Prepare(
        "SELECT s.name, a.name, s.level_x, s.motto, s.battles, s.victories FROM squads s "
        "JOIN accounts a ON a.id = s.admin_id WHERE s.id = ?1");
    statement.Bind(1, squadId);
    // Callers pass an id they have just read or written, so a missing row is an error and not a
    // 404. Code 0 keeps IsConstraint() false, so this is not mistaken for a conflict.
    if (!statement.Step()) throw SqliteError(0, "squad vanished inside its transaction");
    squad.GroupId = squadId;
    squad.GroupName = statement.Text(0);
    squad.GroupAdmin = statement.Text(1);
    squad.LevelX = statement.OptionalText(2);
    squad.GroupMotto = statement.OptionalText(3);
    squad.Battles = static_cast<std::int32_t>(statement.Int(4));
    squad.Victories = static_cast<std::int32_t>(statement.Int(5));
    squad.GroupMembers = LoadMembers(ctx, squadId);
    // Taken from the loaded list and not stored, so the count and the list cannot disagree.
    squad.NoOfMembers = static_cast<std::int32_t>(squad.GroupMembers.size());
    return squad;
}

int MemberCount(RequestContext& ctx, std::int32_t squadId) {
    auto statement = ctx.Db.Prepare("SELECT COUNT(*) FROM squad_members WHERE squad_id = ?1");
    statement.Bind(1, squadId);
    // COUNT(*) yields exactly one row, 0 for a squad without members, so the result of Step()
    // needs no check.
    statement.Step();
    return static_cast<int>(statement.Int(0));
}

// The caller is the chief, and the record names the chief by call sign and
// profile id alike.
bool IsChief(RequestContext& ctx, const SquadRow& squad, const OptString& chiefName,
             std::int32_t chiefId) {
    const auto named = AccountOf(ctx, chiefName);
    // All three must agree. With AdminId 12, a request from account 12 that names the right call
    // sign but carries profile id 15 is refused; a record that names the chief correctly is no
    // help to another caller.
    return ctx.Caller.Id == squad.AdminId && named && *named == squad.AdminId &&
           chiefId == squad.AdminId;
}

} // namespace

// An unknown player and a player without a squad get the same successful answer, a JSON null; only
// an existing squad leads to the permission check.
Outcome GetMyGroupInfo(RequestContext& ctx, const FindMyGroupInfo& request) {
    const auto account = AccountOf(ctx, request.Gamer);
    const auto squadId = account ? SquadOfAccount(ctx, *account) : std::nullopt;
    if (!squadId) return Outcome::Ok("null");
    // Squad mates are recognised by equal squad ids. `squadId` is known to be set here, so a
    // caller in no squad compares as different and is refused.
    if (*account != ctx.Caller.Id && SquadOfAccount(ctx, ctx.Caller.Id) != squadId)
        return Outcome::Fail(403, "only the player and their squad mates see the squad");
    return Outcome::Ok(ToJson(LoadSquad(ctx, *squadId)));
}

Outcome CreateGroup(RequestContext& ctx, const SkelvoraCreateGroup& request) {
    if (!request.GroupName || request.GroupName->empty() ||
        request.GroupName->size() > kMaxSquadName) {
        // The 64 is written out in the text; change it together with kMaxSquadName.
        return Outcome::Fail(400, "GroupName must be 1 to 64 characters");
    }
    // ":" separates the fields of the game server's messages, which carry the name.
    if (request.GroupName->find(':') != std::string::npos)
        return Outcome::Fail(400, "GroupName cannot hold \":\"");
    if (request.GroupMotto && request.GroupMotto->size() > kMaxMotto)
        return Outcome::Fail(400, "GroupMotto is too long");
    const auto chief = AccountOf(ctx, request.Gamer);
    if (!chief) return Outcome::Fail(404, "no such player");
    if (*chief != ctx.Caller.Id)
        return Outcome::Fail(403, "a player creates squads for themself only");
    // Both checks come before any write: the first keeps a player in one squad, the second keeps
    // names distinct, which FindSquad() depends on since it takes the first row with that name.
    if (SquadOfAccount(ctx, *chief)) return Outcome::Fail(409, "the player is already in a squad");
    if (FindSquad(ctx, request.GroupName)) return Outcome::Fail(409, "squad name is taken");

    // A random id: squad ids travel in records and must not be guessable.
    std::int32_t squadId = 0;
    for (;;) {
        squadId = RandomId();
        // Declared inside the loop so that it is reset at the end of each pass; the next Prepare()
        // of this text hands out the same cached statement.
        auto taken = ctx.Db.Prepare("SELECT 1 FROM squads WHERE id = ?1");
        taken.Bind(1, squadId);
        if (!taken.Step()) break;
    }
    // The squad's row goes in before the chief's member row, which refers to it; with foreign keys
    // on, the other order would fail.
    auto insert = ctx.Db.Prepare("INSERT INTO squads (id, name, admin_id, motto, level_x, "
                                 "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    insert.Bind(1, squadId)
        .Bind(2, *request.GroupName)
        .Bind(3, *chief)
        .Bind(4, request.GroupMotto)
        .Bind(5, request.GamerLevelX);
    insert.Bind(6, NowText()).Run();
    // The chief is stored as an ordinary member as well. Without this row SquadOfAccount() would
    // not find them, and they could create a second squad.
    auto member = ctx.Db.Prepare(
        "INSERT INTO squad_members (squad_id, account_id, level_x) VALUES (?1, ?2, ?3)");
    member.Bind(1, squadId).Bind(2, *chief).Bind(3, request.GamerLevelX).Run();
    return Outcome::Ok(ToJson(LoadSquad(ctx, squadId)));
}

Outcome SearchSkelovraGroups(RequestContext& ctx, const SkelvoraSearchGroup& request) {
    if (!request.GroupName || request.GroupName->empty())
        return Outcome::Fail(400, "GroupName is missing");
    // instr() rather than LIKE: the searched text is matched literally, % and _ included.
    auto statement = ctx.Db.Prepare("SELECT id FROM squads WHERE instr(lower(name), lower(?1)) > 0 "
                                    "ORDER BY name COLLATE NOCASE, id LIMIT ?2");
    statement.Bind(1, *request.GroupName).Bind(2, kMaxSearchResults);
    std::vector<std::int32_t> ids;
    while (statement.Step()) ids.push_back(static_cast<std::int32_t>(statement.Int(0)));
    // No match is answered as 404, not as an empty list.
    if (ids.empty()) return Outcome::Fail(404, "no squad matches");
    std::vector<SkelvoraGroup> squads;
    // Each squad costs two queries, one for its row and one for its members, so a full result of
    // 50 squads takes 100; kMaxSearchResults bounds this work as well as the size of the answer.
    for (std::int32_t id : ids) squads.push_back(LoadSquad(ctx, id));
    return Outcome::Ok(ToJson(squads));
}

Outcome AddNewSkelvoraGroupMember(RequestContext& ctx, const NewGroupMember& request) {
    const auto squad = FindSquad(ctx, request.GroupName);
    if (!squad) return Outcome::Fail(404, "no such squad");
    // GamerProfileId is checked as the chief's id here, although Gamer in the same record names
    // the newcomer.
    if (!IsChief(ctx, *squad, request.GroupAdmin, request.GamerProfileId)) {
        return Outcome::Fail(403, "only the squad's chief adds members");
    }
    const auto newcomer = AccountOf(ctx, request.Gamer);
    if (!newcomer) return Outcome::Fail(404, "no such player");
    // Checked before the size limit, so a repeated request for a member of a full squad still gets
    // the squad and not a 409.
    if (const auto current = SquadOfAccount(ctx, *newcomer)) {
        // Asking again for a member already in is answered with the squad as it is.
        if (*current == squad->Id) return Outcome::Ok(ToJson(LoadSquad(ctx, squad->Id)));
        return Outcome::Fail(409, "the player is in another squad");
    }
    // With six members the newcomer is let in and makes seven; with seven, 7 >= 7 refuses.
    if (MemberCount(ctx, squad->Id) >= kMaxMembers) return Outcome::Fail(409, "the squad is full");
    auto insert = ctx.Db.Prepare(
        "INSERT INTO squad_members (squad_id, account_id, level_x) VALUES (?1, ?2, ?3)");
    insert.Bind(1, squad->Id).Bind(2, *newcomer).Bind(3, request.LevelX).Run();
    return Outcome::Ok(ToJson(LoadSquad(ctx, squad->Id)));
}

Outcome AdminRemoveMember(RequestContext& ctx, const AdminRemoveGroupMember& request) {
    const auto squad = FindSquad(ctx, request.GroupName);
    if (!squad) return Outcome::Fail(404, "no such squad");
    if (!IsChief(ctx, *squad, request.AdminGamer, request.AdminProfileId)) {
        return Outcome::Fail(403, "only the squad's chief removes members");
    }
    const auto member = AccountOf(ctx, request.Gamer);
    // A player in no squad yields nullopt, which never equals the squad's id, so outsiders,
    // members of other squads and unknown names share one answer.
    if (!member || SquadOfAccount(ctx, *member) != squad->Id)
        return Outcome::Fail(404, "no such member");
    // The chief's member row has to stay as long as the squad does: admin_id would go on naming an
    // account that no longer counts as a member.
    if (*member == squad->AdminId)
        return Outcome::Fail(409, "the chief dismisses the squad instead");
    auto statement =
        ctx.Db.Prepare("DELETE FROM squad_members WHERE squad_id = ?1 AND account_id = ?2");
    statement.Bind(1, squad->Id).Bind(2, *member).Run();
    return Outcome::Empty();
}

Outcome AdminDisolveGroupEndpoint(RequestContext& ctx, const AdminDisolveGroup& request) {
    const auto squad = FindSquad(ctx, request.GroupName);
    if (!squad) return Outcome::Fail(404, "no such squad");
    if (!IsChief(ctx, *squad, request.AdminGamer, request.AdminProfileId)) {
        return Outcome::Fail(403, "only the squad's chief dismisses it");
    }
    // Members go with it (ON DELETE CASCADE).
    auto statement = ctx.Db.Prepare("DELETE FROM squads WHERE id = ?1");
    // The cascade works only because SqliteDb::Open turns foreign keys on. Member rows left behind
    // would make SquadOfAccount() report a squad that is gone, and its former members could
    // neither create nor join another.
    statement.Bind(1, squad->Id).Run();
    return Outcome::Empty();
}

// Membership is checked before identity: a name that is not in the squad gets 404, while a real
// member other than the caller gets 403. The chief's row is kept here for the same reason as in
// AdminRemoveMember.
Outcome LeaveMyGroupInfo(RequestContext& ctx, const LeaveMyGroup& request) {
    const auto squad = FindSquad(ctx, request.GroupName);
    if (!squad) return Outcome::Fail(404, "no such squad");
    const auto member = AccountOf(ctx, request.Gamer);
    if (!member || SquadOfAccount(ctx, *member) != squad->Id)
        return Outcome::Fail(404, "no such member");
    if (*member != ctx.Caller.Id) return Outcome::Fail(403, "only the member themself leaves");
    // A squad without its chief could never be dismissed or managed again.
    if (*member == squad->AdminId)
        return Outcome::Fail(409, "the chief dismisses the squad instead of leaving");
    auto statement =
        ctx.Db.Prepare("DELETE FROM squad_members WHERE squad_id = ?1 AND account_id = ?2");
    statement.Bind(1, squad->Id).Bind(2, *member).Run();
    return Outcome::Empty();
}

Outcome GetNewMemberBio(RequestContext& ctx, const GetNewMemberInfo& request) {
    const auto squad = FindSquad(ctx, request.GroupName);
    if (!squad) return Outcome::Fail(404, "no such squad");
    // Compares the caller's own squad with the one named in the request; a caller in no squad has
    // nullopt and is refused too.
    if (SquadOfAccount(ctx, ctx.Caller.Id) != squad->Id)
        return Outcome::Fail(403, "only the squad's members see its members");
    const auto member = AccountOf(ctx, request.NewMemberName);
    if (!member) return Outcome::Fail(404, "no such member");
    for (auto& row : LoadMembers(ctx, squad->Id)) {
        if (row.Gamer && FindAccountId(ctx.Db, *row.Gamer) == member)
            return Outcome::Ok(ToJson(row));
    }
    return Outcome::Fail(404, "no such member");
}

Outcome AddGroupBattleEndpoint(RequestContext& ctx, const AddGroupBattle& request) {
    const auto squad = FindSquad(ctx, request.GroupName);
    // An unknown squad and a squad the caller is not in get the same answer. Any member may report
    // a battle, not only the chief.
    if (!squad || SquadOfAccount(ctx, ctx.Caller.Id) != squad->Id)
        return Outcome::Fail(404, "not a member of that squad");
    // The counters are raised inside the statement, with no separate read. From 4 battles and 2
    // victories, ?1 = 1 gives 5 and 3, and ?1 = 0 gives 5 and 2, so victories never grow faster
    // than battles.
    auto statement = ctx.Db.Prepare(
        "UPDATE squads SET battles = battles + 1, victories = victories + ?1 WHERE id = ?2");
    statement.Bind(1, request.IsWin ? 1 : 0).Bind(2, squad->Id).Run();
    return Outcome::Empty();
}

} // namespace skv::world
