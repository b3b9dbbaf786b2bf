// Composition of the world: data dir, secrets, database, HTTPS routes, client settings.
#include "world/world.h"

#include "engine/base/log.h"
#include "world/backend/backend_service.h"
#include "world/client_settings_writer.h"
#include "world/game/game_server.h"
#include "world/https_server.h"
#include "world/login_throttle.h"
#include "world/map/static_map_service.h"
#include "world/open_files.h"
#include "world/packages/package_host.h"
#include "world/secure_files.h"
#include "world/work_pool.h"
#include "world/world_secrets.h"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

namespace skv::world {

namespace {

// Builds a running world from its options and takes it down again. World::Start settles the ports;
// StartOnce then makes the secrets, the pools, the backend, the HTTPS server and the game server,
// and writes the client settings last because they carry the ports really bound. One State owns
// all the parts, and later parts hold plain pointers to earlier ones, so Stop shuts the servers
// before the pools they use.
constexpr std::string_view kBackendPrefix = "/api/Skelvora/";
// How long the access query written into the client settings lasts; every
// start writes a fresh one.
constexpr std::chrono::hours kPackageAccessLifetime{30 * 24};

// Turns a bind address into a host that a URL can hold. A wildcard names no host to connect to and
// becomes loopback; an IPv6 address gets brackets, so "::1" gives "[::1]" and its colons are not
// taken for the port separator.
std::string HostForUrl(const std::string& bindAddress) {
    if (bindAddress == "0.0.0.0" || bindAddress == "::") return "127.0.0.1";
    if (bindAddress.find(':') != std::string::npos) return "[" + bindAddress + "]";
    return bindAddress;
}

constexpr const char* kPortsFile = "ports.toml";

// The ports a world with KeepPorts chose on an earlier start (0: none kept).
struct KeptPorts {
    uint16_t Https = 0, Session = 0, Feed = 0, Udp = 0;
};

// A missing or unparsable file gives zeros, which mean "none kept", so a damaged file costs the
// old port numbers but does not stop the start.
KeptPorts ReadKeptPorts(const std::filesystem::path& file) {
    KeptPorts kept;
    if (!std::filesystem::exists(file)) return kept;
    try {
        const toml::table table = toml::parse_file(file.string());
        const auto port = [&](const char* key) -> uint16_t {
            const int64_t v = table[key].value_or<int64_t>(0);
            // The range is checked before narrowing: 70000 would wrap to 4464 in 16 bits, but here
            // it counts as not kept.
            return v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : 0;
        };
        kept = {port("https"), port("session"), port("feed"), port("udp")};
    } catch (const toml::parse_error& e) {
        SKV_LOG_WARN("world: {} cannot be read ({}); choosing new ports", file.string(),
                     e.description());
    }
    return kept;
}

// A failed write is only logged, because the world is already serving by then; what is lost is
// that the next start finds the same ports.
void WriteKeptPorts(const std::filesystem::path& file, const KeptPorts& ports) {
    std::ostringstream text;
    text << "# The ports skelvora-world chose on its first start (--keep-ports); remove\n"
            "# this file to have new ones chosen.\n"
         << "https = " << ports.Https << "\nsession = " << ports.Session
         << "\nfeed = " << ports.Feed << "\nudp = " << ports.Udp << "\n";
    if (auto written = WritePrivateFile(file, text.str()); written.IsError())
        SKV_LOG_WARN("world: the ports are not kept: {}", written.GetError().Message);
}

// Every connection is a file descriptor: when the limits would not fit under
// the open-file limit (with room for the database, logs and certificates),
// they shrink to fit, and the log says so.
void FitUnderOpenFileLimit(WorldOptions& options) {
    constexpr size_t kReserve = 64;
    const size_t limit = OpenFileLimit();
    // A limit of 1024 leaves 960. At 128 or less, half is taken instead, because the subtraction
    // would leave too little and, below 64, wrap around to a huge unsigned number.
    const size_t available = limit > kReserve * 2 ? limit - kReserve : limit / 2;
    // GameLimits holds for each game port, so it counts twice: the defaults want 512 + 2 * 512 =
    // 1536.
    const size_t wanted =
        options.HttpsLimits.MaxConnections + 2 * options.GameLimits.MaxConnections;
    if (wanted <= available) return;
    auto shrink = [&](net::ConnectionLimits& limits) {
        // Multiplies before dividing, since available / wanted alone would be 0 in integers. With
        // 960 available and 1536 wanted, 512 becomes 512 * 960 / 1536 = 320 for both limits, and
        // 320 + 2 * 320 is 960 again. `wanted` stays fixed, so both shrink by the same ratio.
        limits.MaxConnections = std::max<size_t>(8, limits.MaxConnections * available / wanted);
        // These caps follow in order, each from a value already reduced: 320 connections allow at
        // most 160 pending, and an address can hold no more pending ones than that.
        limits.MaxPending = std::min(limits.MaxPending, limits.MaxConnections / 2);
        limits.MaxPerAddress = std::min(limits.MaxPerAddress, limits.MaxConnections);
        limits.MaxPendingPerAddress = std::min(limits.MaxPendingPerAddress, limits.MaxPending);
    };
    shrink(options.HttpsLimits);
    shrink(options.GameLimits);
    SKV_LOG_WARN("world: only {} open files allowed; connections limited to {} (HTTPS) and {} "
                 "per game port",
                 limit, options.HttpsLimits.MaxConnections, options.GameLimits.MaxConnections);
}

} // namespace

// Declaration order matters: members are destroyed from last to first, so the servers go before
// the services, and the services before the pools and the throttle they were given pointers to.
struct World::State {
    WorldOptions Options;
    WorldSecrets Secrets;
    std::filesystem::path ClientSettingsFile;
    std::filesystem::path DatabaseFile;
    // The pools outlive what runs on them: they are stopped before the servers go.
    std::unique_ptr<LoginThrottle> Throttle;
    std::unique_ptr<WorkPool> PasswordPool;
    std::unique_ptr<WorkPool> MapPool;
    std::unique_ptr<BackendService> Backend;
    std::unique_ptr<StaticMapService> Maps;
    std::unique_ptr<PackageHost> Packages;
    std::unique_ptr<HttpsServer> Server;
    std::unique_ptr<GameServer> Game;
    std::string BaseUrl;
};

World::World(std::unique_ptr<State> state) : state_(std::move(state)) {}

World::~World() { Stop(); }

// With KeepPorts, a start first tries the ports in the file, then falls back to the caller's own
// options, and finally records what was bound. Without it the file is neither read nor written.
ErrorOr<std::unique_ptr<World>> World::Start(const WorldOptions& options) {
    if (options.DataDir.empty()) return Error::From("the world needs a data dir");
    if (!options.KeepPorts) return StartOnce(options);
    const auto file = std::filesystem::absolute(options.DataDir) / kPortsFile;
    const KeptPorts kept = ReadKeptPorts(file);
    WorldOptions wanted = options;
    // A port named in the options wins over the file: 8443 asked and 9000 kept stays 8443, while 0
    // asked and 9000 kept tries 9000. With 0 in both, a free port is still chosen.
    const auto keep = [](uint16_t& port, uint16_t stored) {
        if (port == 0) port = stored;
    };
    keep(wanted.HttpsPort, kept.Https);
    keep(wanted.SessionPort, kept.Session);
    keep(wanted.FeedPort, kept.Feed);
    keep(wanted.UdpPort, kept.Udp);
    auto started = StartOnce(wanted);
    // The cause of the error is not examined, so a failure unrelated to ports is tried twice as
    // well. With nothing kept, a second try would use the same options and is skipped.
    if (started.IsError() && (kept.Https || kept.Session || kept.Feed || kept.Udp)) {
        // Another program may hold a kept port now: free ones, kept anew.
        SKV_LOG_WARN("world: the kept ports cannot be taken ({}); choosing new ones",
                     started.GetError().Message);
        // Uses `options`, not `wanted`, so that the ports asked for as 0 are 0 again.
        started = StartOnce(options);
    }
    if (started.IsError()) return started;
    const World& w = *started.Value();
    WriteKeptPorts(file, {w.HttpsPort(), w.SessionPort(), w.FeedPort(), w.UdpPort()});
    return started;
}

// Builds the parts in the order they depend on each other. If a step before the HTTPS server
// fails, destroying State is enough, as the pool destructors join their threads. From the HTTPS
// server on, each failure path stops what is running in the same order as Stop; a new part that
// runs threads has to be added to those paths too.
ErrorOr<std::unique_ptr<World>> World::StartOnce(const WorldOptions& options) {
    auto state = std::make_unique<State>();
    state->Options = options;
    // An absolute path keeps the files derived from it in place even if the working directory
    // changes later.
    state->Options.DataDir = std::filesystem::absolute(options.DataDir);
    if (state->Options.GameServerIp.empty()) {
        state->Options.GameServerIp = HostForUrl(options.BindAddress);
        if (state->Options.GameServerIp.starts_with('[')) state->Options.GameServerIp = "127.0.0.1";
    }
    FitUnderOpenFileLimit(state->Options);
    const auto& dataDir = state->Options.DataDir;
    // `o` is the adjusted copy and `options` the caller's original. Connection limits must be read
    // from `o`: `options` still has the numbers from before they were fitted to the open-file
    // limit.
    const WorldOptions& o = state->Options;

    SKV_TRY_ASSIGN(state->Secrets, LoadOrCreateSecrets(dataDir, o.BindAddress));

    state->DatabaseFile = dataDir / "world.db";
    state->Throttle = std::make_unique<LoginThrottle>(o.Throttle);
    // Hashes wait in a short queue: past it a login is told the server is busy.
    state->PasswordPool = std::make_unique<WorkPool>("passwords", o.PasswordThreads,
                                                     static_cast<size_t>(o.PasswordThreads) * 16);
    // With the default 2 threads, 16 map tasks may wait, against 32 password hashes.
    state->MapPool =
        std::make_unique<WorkPool>("maps", o.MapThreads, static_cast<size_t>(o.MapThreads) * 8);
    BackendSettings backend;
    backend.GameServerIp = o.GameServerIp;
    backend.TokenKey = state->Secrets.TokenKey;
    backend.PasswordHashIterations = o.PasswordHashIterations;
    backend.StartingCoins = o.StartingCoins;
    backend.StarterInventory = o.StarterInventory;
    // Counts the HTTPS threads and the password workers together: 4 + 2 = 6 with the defaults.
    backend.Connections = o.Threads + o.PasswordThreads;
    backend.Limits = o.Limits;
    // The game server below gets the same throttle and password pool, so both ways in share one
    // set of login limits and one queue of hashes.
    backend.Throttle = state->Throttle.get();
    backend.PasswordPool = state->PasswordPool.get();
    SKV_TRY_ASSIGN(state->Backend, BackendService::Open(state->DatabaseFile, backend));

    HttpsServerOptions serverOptions;
    serverOptions.BindAddress = options.BindAddress;
    serverOptions.Port = options.HttpsPort;
    serverOptions.CertFile = state->Secrets.ServerCertFile;
    serverOptions.KeyFile = state->Secrets.ServerKeyFile;
    serverOptions.BodyLimit = options.BodyLimit;
    serverOptions.Threads = options.Threads;
    serverOptions.Limits = o.HttpsLimits;
    // The handler captures plain pointers because `state` itself is moved into the World at the
    // end; the objects it owns stay at their addresses.
    BackendService* backendService = state->Backend.get();
    state->Maps = std::make_unique<StaticMapService>(
        state->Secrets.MapKey, options.Seed, state->MapPool.get(),
        StaticMapSettings{.Deadline = o.MapDeadline, .CacheBytes = o.MapCacheBytes});
    StaticMapService* maps = state->Maps.get();
    state->Packages =
        std::make_unique<PackageHost>(state->Secrets.PackageKey, dataDir / "packages");
    PackageHost* packages = state->Packages.get();
    // The map path must match exactly, while packages and the backend match by prefix; all
    // comparisons are case-sensitive.
    auto handler = [backendService, maps, packages](const HttpRequestIn& request) -> HttpReplyOut {
        if (request.Path == "/maps/api/staticmap") return maps->Handle(request);
        if (request.Path.starts_with(kPackagesPath)) return packages->Handle(request);
        if (request.Path.starts_with(kBackendPrefix)) {
            // The backend sees the path without its prefix, so "/api/Skelvora/x" arrives as "x".
            // The view points into `request` and is good only as long as the request lives.
            return backendService->Handle(
                request, std::string_view(request.Path).substr(kBackendPrefix.size()));
        }
        return HttpReplyOut{
            .Status = 404, .Body = "{\"error\":\"no such resource\"}", .LogName = "(unknown path)"};
    };
    // Requests can arrive as soon as this succeeds, so whatever the handler points to has to be
    // complete before this line.
    if (auto server = HttpsServer::Start(serverOptions, std::move(handler)); server.IsError()) {
        state->PasswordPool->Stop();
        state->MapPool->Stop();
        return server.GetError();
    } else {
        state->Server = std::move(server).Value();
    }

    GameServerOptions game;
    game.BindAddress = options.BindAddress;
    game.SessionPort = options.SessionPort;
    game.FeedPort = options.FeedPort;
    game.UdpPort = options.UdpPort;
    game.Seed = options.Seed;
    game.ResendPeriod = options.GameResendPeriod;
    game.BaitLureDelay = options.BaitLureDelay;
    game.VoiceLongestHold = options.VoiceLongestHold;
    game.TripleDesKey = state->Secrets.TripleDesKey;
    game.DatabaseFile = state->DatabaseFile;
    game.TokenKey = state->Secrets.TokenKey;
    game.Limits = o.GameLimits;
    game.LoginDeadline = o.GameLoginDeadline;
    game.IdleTimeout = o.GameIdleTimeout;
    game.GhostMovePeriod = o.GameGhostMovePeriod;
    game.Throttle = state->Throttle.get();
    game.PasswordPool = state->PasswordPool.get();
    auto gameServer = GameServer::Start(game);
    if (gameServer.IsError()) {
        state->Server->Stop();
        state->PasswordPool->Stop();
        state->MapPool->Stop();
        return gameServer.GetError();
    }
    state->Game = std::move(gameServer).Value();

    const std::string host = HostForUrl(options.BindAddress);
    // Asks the server for its port, since the one in the options may be 0.
    state->BaseUrl = "https://" + host + ":" + std::to_string(state->Server->Port());

    state->ClientSettingsFile = options.ClientSettingsFile.empty()
                                    ? dataDir / "client.toml"
                                    : std::filesystem::absolute(options.ClientSettingsFile);
    // The qualified name is needed: inside a member of World, the plain name finds the method
    // World::ClientSettingsFile and not the type.
    skv::world::ClientSettingsFile settings;
    settings.BackendBaseUrl = state->BaseUrl;
    settings.CaFile = state->Secrets.CaCertFile;
    settings.GameServerIp = state->Options.GameServerIp;
    settings.SessionPort = state->Game->SessionPort();
    settings.FeedPort = state->Game->FeedPort();
    settings.UdpPort = state->Game->UdpPort();
    settings.TripleDesKey = state->Secrets.TripleDesKey;
    settings.MapBaseUrl = state->BaseUrl;
    settings.MapKey = state->Secrets.MapKey;
    settings.PackagesContainerUrl = state->BaseUrl + std::string(kPackagesPath);
    settings.PackagesAccessQuery =
        state->Packages->AccessQuery(std::chrono::system_clock::now(), kPackageAccessLifetime);
    // Any seven digits: the videos are the client's own sandbox player's.
    settings.RewardedVideoGameId = "1000001";
    settings.ClientDataDir = options.ClientDataDir;
    // Written once both servers listen, so a client that reads the new file finds them there. A
    // failed write undoes the whole start, because a client could not learn the ports and keys.
    if (auto written = WriteClientSettings(state->ClientSettingsFile, settings);
        written.IsError()) {
        state->Game->Stop();
        state->Server->Stop();
        state->PasswordPool->Stop();
        state->MapPool->Stop();
        return written.GetError();
    }
    // The constructor is private and out of reach for std::make_unique, hence the plain `new`.
    return std::unique_ptr<World>(new World(std::move(state)));
}

uint16_t World::HttpsPort() const { return state_->Server->Port(); }
std::string World::BackendBaseUrl() const { return state_->BaseUrl; }
const std::filesystem::path& World::DataDir() const { return state_->Options.DataDir; }
const std::filesystem::path& World::ClientSettingsFile() const {
    return state_->ClientSettingsFile;
}
const std::filesystem::path& World::CaFile() const { return state_->Secrets.CaCertFile; }
const std::filesystem::path& World::DatabaseFile() const { return state_->DatabaseFile; }
// Gives the adjusted copy: absolute data dir, game server address filled in, limits perhaps
// shrunk. A port that was still 0 when the servers started stays 0 here; HttpsPort, SessionPort,
// FeedPort and UdpPort tell the bound ones.
const WorldOptions& World::Options() const { return state_->Options; }

uint16_t World::SessionPort() const { return state_->Game->SessionPort(); }
uint16_t World::FeedPort() const { return state_->Game->FeedPort(); }
uint16_t World::UdpPort() const { return state_->Game->UdpPort(); }
void World::NotifyAll(bool mandatory, const std::string& text) {
    state_->Game->NotifyAll(mandatory, text);
}

bool World::HoldGhost(const std::string& ghostId, const std::string& status,
                      const std::string& hunter) {
    return state_->Game->HoldGhost(ghostId, status, hunter);
}

// The parts are stopped but not released, so the accessors still have objects to ask afterwards.
// The destructor calls this again after an explicit Stop, so the Stop of each part must bear a
// second call.
void World::Stop() {
    if (!state_) return;
    // The game first (its logins in progress finish), then the HTTPS port
    // (slow work in progress is told to give up), then the pools, so nothing
    // runs on them once the servers are gone.
    if (state_->Game) state_->Game->Stop();
    if (state_->Server) state_->Server->Stop();
    if (state_->PasswordPool) state_->PasswordPool->Stop();
    if (state_->MapPool) state_->MapPool->Stop();
}

} // namespace skv::world
