// The location sources: NMEA and GPX tracks and their replay, and gpsd end to
// end (our own NMEA feed on loopback -> a real gpsd -> libgps).
#include "engine/sensors/sensors.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

// Exercises the location sources at three depths: text parsed into a track, a track replayed
// against a clock the test controls, and a live gpsd process. In the live test NmeaFeed serves
// sentences on a loopback port, gpsd connects to it as a client, and GpsdLocation reads the fix
// from gpsd's own port. Sentence builds the checksummed lines for both the parser tests and the
// feed. The feed must be listening before gpsd is spawned, and gpsd must be stopped before the
// feed goes away. The environment declared here is handed on to the spawned process.
extern char** environ;

namespace skv::sensors {
namespace {

// The checksum is the XOR of the characters between the dollar sign and the asterisk, written as
// two uppercase hex digits. Going through unsigned char keeps the sum within 255, so the tail
// always fits.
std::string Sentence(const std::string& body) {
    unsigned sum = 0;
    for (unsigned char c : body) sum ^= c;
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X", sum);
    return "$" + body + tail + "\r\n";
}

TEST(Track, NmeaFixesWithValidChecksumsOnly) {
    const std::string text =
        Sentence("GPGGA,100000.00,2511.4000,N,05512.6000,E,1,08,1.0,5.0,M,0.0,M,,") +
        Sentence("GPRMC,100000.00,A,2511.4000,N,05512.6000,E,0.0,0.0,010524,,,A") + // same second
        "$GPGGA,100001.00,2511.5000,N,05512.6000,E,1,08,1.0,5.0,M,0.0,M,,*00\r\n" + // bad checksum
        Sentence("GPGGA,100002.00,2511.5000,S,05512.6000,W,0,00,,,M,,M,,") +        // no fix
        Sentence("GNRMC,100004.50,A,2511.6000,N,05512.7000,E,1.0,0.0,010524,,,A") +
        Sentence("GPGSV,3,1,11,03,03,111,00") + "garbage\n";
    auto track = ParseTrack(text);
    ASSERT_FALSE(track.IsError()) << track.GetError().Message;
    // The GGA and RMC sentences of 10:00:00 merge into one point; the bad checksum, the fix
    // quality of 0, the satellite list and the garbage add none. That leaves 10:00:00 and
    // 10:00:04.5.
    ASSERT_EQ(track->size(), 2u);
    // NMEA packs degrees and minutes together: 2511.4000 is 25 degrees and 11.4 minutes, and 11.4
    // / 60 = 0.19.
    EXPECT_NEAR((*track)[0].Latitude, 25.19, 1e-9);
    EXPECT_NEAR((*track)[0].Longitude, 55.21, 1e-9);
    EXPECT_EQ((*track)[0].Altitude, 5.0);
    EXPECT_EQ((*track)[0].Accuracy, 5.0f) << "HDOP 1.0 at 5 m";
    EXPECT_EQ((*track)[0].Time, 0.0);
    EXPECT_DOUBLE_EQ((*track)[1].Time, 4.5);
    EXPECT_NEAR((*track)[1].Latitude, 25.0 + 11.6 / 60, 1e-9);
}

TEST(Track, AnImpossibleTimeOfDayIsNoTime) {
    // 75 o'clock, then 10:00:01: no point may land before the track's start.
    auto track =
        ParseTrack(Sentence("GPGGA,752375.00,2511.4000,N,05512.6000,E,1,08,1.0,5.0,M,0.0,M,,") +
                   Sentence("GPGGA,100001.00,2511.4100,N,05512.6000,E,1,08,1.0,5.0,M,0.0,M,,") +
                   Sentence("GPGGA,100003.00,2511.4200,N,05512.6000,E,1,08,1.0,5.0,M,0.0,M,,"));
    ASSERT_FALSE(track.IsError());
    ASSERT_FALSE(track->empty());
    for (size_t i = 0; i < track->size(); ++i) {
        EXPECT_GE((*track)[i].Time, 0.0) << i;
        // Times must rise strictly; two points at the same time would leave no interval to
        // interpolate over.
        if (i) {
            EXPECT_GT((*track)[i].Time, (*track)[i - 1].Time) << i;
        }
    }
}

TEST(Track, GpxPointsAndErrors) {
    // The two valid points give lat and lon in different orders and with different quotes, and
    // both forms must be read.
    auto track = ParseTrack(R"(<?xml version="1.0"?>
<gpx><trk><trkseg>
<trkpt lat="-33.9" lon='18.4'><ele>12.5</ele><time>2024-05-01T23:59:58Z</time></trkpt>
<trkpt lon="18.41" lat="-33.91"><time>2024-05-02T00:00:03.5Z</time></trkpt>
<trkpt lat="91" lon="0"/>
</trkseg></trk></gpx>)");
    ASSERT_FALSE(track.IsError());
    ASSERT_EQ(track->size(), 2u) << "latitude 91 is refused";
    EXPECT_EQ((*track)[0].Altitude, 12.5);
    EXPECT_DOUBLE_EQ((*track)[1].Time, 5.5) << "across midnight";
    EXPECT_EQ((*track)[1].Longitude, 18.41);
    // Input that yields no point is an error, not an empty track.
    for (const char* bad : {"", "<gpx></gpx>", "$GPGGA,,*00", "hello"})
        EXPECT_TRUE(ParseTrack(bad).IsError()) << bad;
}

TEST(Track, ReplayInterpolatesFromItsStartAndHoldsTheEnd) {
    double now = 100.0;
    // The clock is read through a reference to now, so assigning now moves the replay. Track time
    // counts from Start at 100, so 102.5 is 2.5 s into a 10 s leg: a quarter of the way, 10.25 and
    // 20.5.
    ReplayLocation replay({{.Latitude = 10, .Longitude = 20, .Time = 0},
                           {.Latitude = 11, .Longitude = 22, .Time = 10}},
                          [&now] { return now; });
    EXPECT_EQ(replay.Status(), LocationServiceStatus::Stopped);
    replay.Start(1, 1);
    EXPECT_EQ(replay.Status(), LocationServiceStatus::Running);
    EXPECT_EQ(replay.LastData().Latitude, 10.0);
    now = 102.5;
    EXPECT_NEAR(replay.LastData().Latitude, 10.25, 1e-12);
    EXPECT_NEAR(replay.LastData().Longitude, 20.5, 1e-12);
    now = 500;
    EXPECT_EQ(replay.LastData().Latitude, 11.0);
    ReplayLocation none({}, [] { return 0.0; });
    none.Start(1, 1);
    EXPECT_EQ(none.Status(), LocationServiceStatus::Failed);
    EXPECT_TRUE(ReplayLocation::FromFile("/nonexistent/track.gpx", [] { return 0.0; }).IsError());
}

// A one-client NMEA feed: sends a fix every 200 ms until stopped.
class NmeaFeed {
public:
    // Port 0 lets the kernel choose, and getsockname reads the choice back. The thread starts last
    // because Run uses the listening socket.
    NmeaFeed() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // The thread must end before the listening socket is closed, since Run may still be polling
    // it.
    ~NmeaFeed() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    uint16_t Port() const { return port_; }

private:
    void Run() {
        int client = -1;
        int second = 0;
        while (!stop_) {
            if (client < 0) {
                pollfd p{fd_, POLLIN, 0};
                // The 50 ms limit lets the loop notice stop_ even when nobody connects.
                if (::poll(&p, 1, 50) > 0) client = ::accept(fd_, nullptr, nullptr);
                continue;
            }
            char t[16];
            // Seconds wrap after 59, so a long run goes back to 12:00:00 instead of sending an
            // impossible time.
            std::snprintf(t, sizeof t, "1200%02d.00", second++ % 60);
            const std::string out = Sentence(std::string("GPGGA,") + t +
                                             ",2511.4000,N,05512.6000,E,1,09,0.9,7.0,M,0.0,M,,") +
                                    Sentence(std::string("GPRMC,") + t +
                                             ",A,2511.4000,N,05512.6000,E,0.0,0.0,010524,,,A") +
                                    Sentence("GPGSA,A,3,01,02,03,04,05,06,07,08,09,,,,1.5,0.9,1.2");
            // Without MSG_NOSIGNAL, writing to a connection gpsd has closed would raise SIGPIPE
            // and end the test process. Here the error drops the client and the loop accepts
            // again.
            if (::send(client, out.data(), out.size(), MSG_NOSIGNAL) < 0) {
                ::close(client);
                client = -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (client >= 0) ::close(client);
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    // Written by the destructor's thread and read by Run, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Binds to port 0 to learn a number the kernel considers free, then closes the socket so that the
// number can be used by gpsd or left without a listener.
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(Gpsd, AFixFromOurFeedArrivesThroughLibgps) {
    const char* gpsd = "/usr/sbin/gpsd";
    if (!std::filesystem::exists(gpsd)) GTEST_SKIP() << "gpsd is not installed";
    NmeaFeed feed;
    const std::string port = std::to_string(FreePort());
    const std::string source = "tcp://127.0.0.1:" + std::to_string(feed.Port());
    // The -N option keeps gpsd in the foreground, so the spawned pid is the daemon itself and the
    // later SIGTERM reaches it. With -n it reads the source without waiting for a client.
    std::vector<std::string> args{gpsd, "-N", "-n", "-b", "-S", port, source};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must not change until the spawn is done.
    // The list ends with a null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, gpsd, nullptr, nullptr, argv.data(), environ), 0);

    GpsdLocation location("127.0.0.1", std::stoi(port));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // gpsd takes a moment to listen; a refused connection fails the start, so retry.
    location.Start(1, 1);
    while (location.Status() != LocationServiceStatus::Running &&
           std::chrono::steady_clock::now() < deadline) {
        if (location.Status() == LocationServiceStatus::Failed) location.Start(1, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Status and fix are copied before Stop, and gpsd is ended and reaped before the first
    // assertion on them. A failed ASSERT returns at once and would otherwise leave the daemon
    // running.
    const LocationServiceStatus status = location.Status();
    const LocationInfo fix = location.LastData();
    location.Stop();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(status, LocationServiceStatus::Running);
    EXPECT_NEAR(fix.Latitude, 25.19, 1e-6);
    EXPECT_NEAR(fix.Longitude, 55.21, 1e-6);
    EXPECT_GE(fix.HorizontalAccuracy, 0.0f);
}

TEST(Gpsd, NoDaemonFailsTheStart) {
    GpsdLocation location("127.0.0.1", FreePort());
    location.Start(1, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The refusal is reported after Start has returned, so the test polls, for at most five
    // seconds, until the status leaves Initializing.
    while (location.Status() == LocationServiceStatus::Initializing &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(location.Status(), LocationServiceStatus::Failed);
}

} // namespace
} // namespace skv::sensors
