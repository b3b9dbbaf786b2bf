// WebSocket client on loopback against the test echo server: round trips of
// 64-byte texts, and pipelined messages per second. Compare with the raw
// TCP figures in the stack notes (about 25k round trips/s here).
#include "engine/net/websocket_client.h"

// The echo server is test support code; built into this program directly.
#include "../tests/engine/support/ws_echo_server.cpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

struct Echo {
    skv::test::WsEchoServer server;
    std::atomic<int64_t> received{0};
    std::atomic<bool> open{false};
    skv::net::WebSocketClient client{{
        .OnOpen = [this] { open = true; },
        .OnText = [this](std::string_view) { received.fetch_add(1, std::memory_order_release); },
    }};

    Echo() {
        client.Connect(server.Url());
        while (!open) std::this_thread::yield();
    }
    void WaitFor(int64_t count) {
        while (received.load(std::memory_order_acquire) < count) std::this_thread::yield();
    }
};

void BM_WebSocketRoundTrip(benchmark::State& state) {
    Echo echo;
    const std::string message(64, 'x');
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
    const std::string message(64, 'x');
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

BENCHMARK(BM_WebSocketRoundTrip)->UseRealTime();
BENCHMARK(BM_WebSocketPipelined)->UseRealTime();

} // namespace
