// WebSocket client on loopback against the test echo server (Boost.Beast,
// TCP_NODELAY like the game server), read against raw TCP measured beside it
// in the same run with the same 64-byte message:
// - BM_WebSocketRoundTrip against BM_TcpRoundTrip: one message out, its echo
//   back, then the next; the WebSocket line's round_trips_per_s should be at
//   least 0.9 of the raw line's. The raw client runs as the WebSocket client
//   does: its socket on its own Asio thread, the bench thread handing it each
//   message and waiting for the echo, so the two lines differ by the
//   WebSocket framing and the client's code, not by the threads.
// - BM_TcpRoundTripBlocking: the same exchange with blocking calls on the
//   bench thread, the floor no threaded client reaches.
// - BM_RoundTripsSideBySide: the two in turn, one of each per iteration (the
//   first alternating), so that a shared machine's changing load weighs on
//   both alike; the medians of the single round trips give the ratio the
//   summary reads (with three repetitions, the median of three in one run).
// - BM_WebSocketPipelined: messages per second with 1,000 in flight.
#include "engine/net/websocket_client.h"

// The echo server is test support code; built into this program directly.
#include "../tests/engine/support/ws_echo_server.cpp"

#include <benchmark/benchmark.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "summary.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

constexpr size_t kMessage = 64;

// Three CPUs of the ones this process may use (the bench thread, the
// clients' socket threads, the servers' threads), or none when there are
// fewer.
std::vector<int> ThreeCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 3; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus.size() == 3 ? cpus : std::vector<int>{};
}

bool Pin(pthread_t thread, int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

struct Echo {
    skv::test::WsEchoServer server;
    std::atomic<int64_t> received{0};
    std::atomic<bool> open{false};
    int clientCpu = -1; // where the client's socket thread goes as it opens
    skv::net::WebSocketClient client{{
        .OnOpen =
            [this] {
                if (clientCpu >= 0) Pin(pthread_self(), clientCpu);
                open = true;
            },
        .OnText = [this](std::string_view) { received.fetch_add(1, std::memory_order_release); },
    }};

    explicit Echo(int cpu = -1) : clientCpu(cpu) {
        client.Connect(server.Url());
        while (!open) std::this_thread::yield();
    }
    void WaitFor(int64_t count) {
        while (received.load(std::memory_order_acquire) < count) std::this_thread::yield();
    }
};

void BM_WebSocketRoundTrip(benchmark::State& state) {
    Echo echo;
    const std::string message(kMessage, 'x');
    int64_t sent = 0;
    for (auto _ : state) {
        echo.client.SendText(message);
        echo.WaitFor(++sent);
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

void BM_WebSocketPipelined(benchmark::State& state) {
    Echo echo;
    const std::string message(kMessage, 'x');
    constexpr int kBatch = 1000;
    int64_t sent = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) echo.client.SendText(message);
        sent += kBatch;
        echo.WaitFor(sent);
    }
    state.counters["messages_per_s"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

// A raw TCP echo server shaped like the WebSocket one: one Asio thread,
// reading 64 bytes and writing them back.
struct TcpEcho {
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    tcp::socket socket{ioc};
    std::array<char, kMessage> buffer{};
    std::thread thread;

    TcpEcho() {
        acceptor.async_accept(socket, [this](beast::error_code ec) {
            if (ec) return;
            socket.set_option(tcp::no_delay(true), ec);
            Read();
        });
        thread = std::thread([this] { ioc.run(); });
    }
    ~TcpEcho() {
        ioc.stop();
        thread.join();
    }
    void Read() {
        asio::async_read(socket, asio::buffer(buffer), [this](beast::error_code ec, size_t) {
            if (ec) return;
            asio::async_write(socket, asio::buffer(buffer), [this](beast::error_code e, size_t) {
                if (!e) Read();
            });
        });
    }
    uint16_t Port() const { return acceptor.local_endpoint().port(); }
};

// A raw TCP client shaped like the WebSocket client: its socket on its own
// io thread with a read always waiting, sends posted to that thread.
struct TcpClient {
    asio::io_context ioc{1}; // as the WebSocket client's: one thread runs it
    tcp::socket socket{ioc};
    std::array<char, kMessage> in{};
    std::array<char, kMessage> out{};
    std::atomic<int64_t> received{0};
    std::thread io;

    explicit TcpClient(uint16_t port) {
        socket.connect({asio::ip::make_address("127.0.0.1"), port});
        socket.set_option(tcp::no_delay(true));
        Read();
        io = std::thread([this] { ioc.run(); });
    }
    ~TcpClient() {
        asio::post(ioc, [this] {
            beast::error_code ec;
            socket.shutdown(tcp::socket::shutdown_both, ec);
            socket.close(ec);
        });
        io.join();
    }
    void Read() {
        asio::async_read(socket, asio::buffer(in), [this](beast::error_code ec, size_t) {
            if (ec) return;
            received.fetch_add(1, std::memory_order_release);
            Read();
        });
    }
    void Send() {
        asio::post(ioc, [this] {
            asio::async_write(socket, asio::buffer(out), [](beast::error_code, size_t) {});
        });
    }
};

void BM_TcpRoundTrip(benchmark::State& state) {
    TcpEcho server;
    TcpClient client(server.Port());
    int64_t sent = 0;
    for (auto _ : state) {
        client.Send();
        ++sent;
        while (client.received.load(std::memory_order_acquire) < sent) std::this_thread::yield();
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

// The two round trips in turn, so both are timed under the same conditions
// of a shared machine: the ratio the goal is about. Each iteration times one
// of each, the one that goes first alternating, and the figures are the
// medians of the single round trips, so the odd round trip a preempted thread
// makes slow weighs on neither.
void BM_RoundTripsSideBySide(benchmark::State& state) {
    // Each side's threads on the same CPUs for both kinds: where the
    // scheduler put a thread weighs on neither.
    const std::vector<int> cpus = ThreeCpus();
    Echo echo(cpus.empty() ? -1 : cpus[1]);
    TcpEcho server;
    TcpClient tcp(server.Port());
    const pthread_t bench = pthread_self();
    cpu_set_t before;
    pthread_getaffinity_np(bench, sizeof before, &before);
    if (!cpus.empty()) {
        Pin(bench, cpus[0]);
        Pin(tcp.io.native_handle(), cpus[1]);
        echo.server.PinTo(cpus[2]);
        Pin(server.thread.native_handle(), cpus[2]);
    }
    const std::string message(kMessage, 'x');
    int64_t sent = 0;
    std::vector<double> ws, raw;
    auto wsTrip = [&] {
        const auto start = std::chrono::steady_clock::now();
        echo.client.SendText(message);
        echo.WaitFor(sent);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto rawTrip = [&] {
        const auto start = std::chrono::steady_clock::now();
        tcp.Send();
        while (tcp.received.load(std::memory_order_acquire) < sent) std::this_thread::yield();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        ++sent;
        double a = 0, b = 0;
        if (sent % 2 == 0) {
            a = wsTrip();
            b = rawTrip();
        } else {
            b = rawTrip();
            a = wsTrip();
        }
        ws.push_back(a);
        raw.push_back(b);
        state.SetIterationTime(a + b);
    }
    pthread_setaffinity_np(bench, sizeof before, &before);
    auto at = [](std::vector<double>& v, double share) {
        const auto k = static_cast<std::ptrdiff_t>(share * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), v.begin() + k, v.end());
        return v[static_cast<size_t>(k)];
    };
    if (ws.empty()) return;
    const double wsMedian = at(ws, 0.5), rawMedian = at(raw, 0.5);
    state.counters["websocket_per_s"] = 1.0 / wsMedian;
    state.counters["tcp_per_s"] = 1.0 / rawMedian;
    state.counters["websocket_against_tcp"] = rawMedian / wsMedian;
    // The slow tail, where a thread that slept long shows.
    state.counters["websocket_p90_us"] = at(ws, 0.9) * 1e6;
    state.counters["tcp_p90_us"] = at(raw, 0.9) * 1e6;
}

void BM_TcpRoundTripBlocking(benchmark::State& state) {
    TcpEcho server;
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect({asio::ip::make_address("127.0.0.1"), server.Port()});
    socket.set_option(tcp::no_delay(true));
    std::array<char, kMessage> buffer{};
    int64_t sent = 0;
    for (auto _ : state) {
        asio::write(socket, asio::buffer(buffer));
        asio::read(socket, asio::buffer(buffer));
        ++sent;
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    socket.close();
}

BENCHMARK(BM_WebSocketRoundTrip)->UseRealTime();
BENCHMARK(BM_TcpRoundTrip)->UseRealTime();
BENCHMARK(BM_TcpRoundTripBlocking)->UseRealTime();
BENCHMARK(BM_RoundTripsSideBySide)->UseManualTime();
BENCHMARK(BM_WebSocketPipelined)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return skv::bench::RunWithSummary(argc, argv, [](const skv::bench::Summary& s) {
        const double ws = s.Counter("BM_WebSocketRoundTrip/real_time", "round_trips_per_s");
        const double tcp = s.Counter("BM_TcpRoundTrip/real_time", "round_trips_per_s");
        const double blocking = s.Counter("BM_TcpRoundTripBlocking/real_time", "round_trips_per_s");
        const std::string pair = "BM_RoundTripsSideBySide/manual_time";
        std::printf("\nbench_websocket: loopback round trips of 64 bytes (%s)\n", s.What());
        std::printf("  in turn: WebSocket %6.0f/s, raw TCP with the same threads %6.0f/s: x%.2f   "
                    "goal >= x0.9 (medians of single round trips; p90 %.1f us against %.1f us)\n",
                    s.Counter(pair, "websocket_per_s"), s.Counter(pair, "tcp_per_s"),
                    s.Counter(pair, "websocket_against_tcp"), s.Counter(pair, "websocket_p90_us"),
                    s.Counter(pair, "tcp_p90_us"));
        std::printf("  apart:   WebSocket %6.0f/s, raw TCP with the same threads %6.0f/s (x%.2f), "
                    "raw TCP with blocking calls %6.0f/s (x%.2f)\n",
                    ws, tcp, ws / tcp, blocking, ws / blocking);
    });
}
