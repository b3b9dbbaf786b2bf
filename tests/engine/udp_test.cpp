// UDP over loopback: round trips, the port chosen at the first send, and a
// receive loop that stops cleanly.
#include "engine/net/udp_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace skv::net {
namespace {

using namespace std::chrono_literals;

// Collects what a receive loop hears, and lets the test wait for it.
struct Inbox {
    // Guards datagrams, which the receive loop's thread fills while the test reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, Endpoint>> datagrams;

    UdpSocket::ReceiveCallback Callback() {
        return [this](std::span<const uint8_t> bytes, const Endpoint& from) {
            std::lock_guard lock(mutex);
            // The bytes are copied into a string, so the record does not depend on the span's
            // memory after the callback returns.
            datagrams.emplace_back(std::string(bytes.begin(), bytes.end()), from);
            changed.notify_all();
        };
    }
    // Returns true at once if enough datagrams are already there, so one that arrives before the
    // call is not missed. After five seconds it gives up and returns false.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return datagrams.size() >= count; });
    }
};

std::unique_ptr<UdpSocket> MakeSocket() {
    auto socket = UdpSocket::Create();
    EXPECT_FALSE(socket.IsError()) << socket.GetError().Message;
    return std::move(socket).Value();
}

// A port of 0 means not bound yet. Receiving binds b straight away, which gives a a port to send
// to; a itself gets one only through its own send.
TEST(UdpSocket, UnboundUntilFirstSend) {
    auto a = MakeSocket();
    auto b = MakeSocket();
    EXPECT_EQ(a->LocalPort(), 0);
    ASSERT_FALSE(b->StartReceive([](auto, const auto&) {}).IsError());
    ASSERT_NE(b->LocalPort(), 0);
    ASSERT_FALSE(a->SendTo("127.0.0.1", b->LocalPort(), std::string_view("GetMyUDPIPAndPort:x:y"))
                     .IsError());
    EXPECT_NE(a->LocalPort(), 0);
}

// The client sends before it starts receiving, so this also checks that StartReceive keeps the
// port chosen by that first send: the server's reply goes to the address it saw and must reach
// clientInbox.
TEST(UdpSocket, RoundTripBothWays) {
    auto server = MakeSocket();
    auto client = MakeSocket();
    Inbox serverInbox;
    Inbox clientInbox;
    ASSERT_FALSE(server->StartReceive(serverInbox.Callback()).IsError());
    ASSERT_FALSE(
        client->SendTo("127.0.0.1", server->LocalPort(), std::string_view("BreakIce:1:ada"))
            .IsError());
    ASSERT_FALSE(client->StartReceive(clientInbox.Callback()).IsError());
    ASSERT_TRUE(serverInbox.WaitFor(1));
    Endpoint from;
    {
        std::lock_guard lock(serverInbox.mutex);
        EXPECT_EQ(serverInbox.datagrams[0].first, "BreakIce:1:ada");
        // Copied out so that the replies below can use it after the lock is released.
        from = serverInbox.datagrams[0].second;
    }
    EXPECT_EQ(from, (Endpoint{"127.0.0.1", client->LocalPort()}));

    // A voice-sized datagram back to the sender's endpoint, then a short one.
    std::string big(30000, 'v');
    ASSERT_FALSE(server->SendTo(from.Address, from.Port, std::string_view(big)).IsError());
    ASSERT_FALSE(server->SendTo(from.Address, from.Port, std::string_view("GL:ada:1:2")).IsError());
    ASSERT_TRUE(clientInbox.WaitFor(2));
    std::lock_guard lock(clientInbox.mutex);
    // Checking by index relies on loopback delivering the two datagrams in the order they were
    // sent.
    EXPECT_EQ(clientInbox.datagrams[0].first, big);
    EXPECT_EQ(clientInbox.datagrams[1].first, "GL:ada:1:2");
}

TEST(UdpSocket, OversizedDatagramIsDroppedAndLoopGoesOn) {
    auto receiver = MakeSocket();
    auto sender = MakeSocket();
    Inbox inbox;
    ASSERT_FALSE(receiver->StartReceive(inbox.Callback()).IsError());
    // One byte over the receive size is enough to be dropped. The send itself still has to
    // succeed, since the drop happens on the receiving side.
    std::string tooBig(UdpSocket::kReceiveSize + 1, 'x');
    ASSERT_FALSE(
        sender->SendTo("127.0.0.1", receiver->LocalPort(), std::string_view(tooBig)).IsError());
    ASSERT_FALSE(sender->SendTo("127.0.0.1", receiver->LocalPort(), std::string_view("Txt:after"))
                     .IsError());
    ASSERT_TRUE(inbox.WaitFor(1));
    std::lock_guard lock(inbox.mutex);
    // The short datagram was sent second, so once it has arrived the big one has been dealt with.
    // A count of exactly one shows that it was dropped, not cut short and delivered.
    ASSERT_EQ(inbox.datagrams.size(), 1u);
    EXPECT_EQ(inbox.datagrams[0].first, "Txt:after");
}

TEST(UdpSocket, BadAddressAndClosedSocketFail) {
    auto socket = MakeSocket();
    EXPECT_TRUE(socket->SendTo("not-an-ip", 91, std::string_view("x")).IsError());
    // A valid IPv6 address, which this socket is expected to refuse just like malformed text.
    EXPECT_TRUE(socket->SendTo("::1", 91, std::string_view("x")).IsError());
    socket->Close();
    EXPECT_TRUE(socket->IsClosed());
    EXPECT_TRUE(socket->SendTo("127.0.0.1", 9, std::string_view("x")).IsError());
    EXPECT_TRUE(socket->StartReceive([](auto, const auto&) {}).IsError());
    socket->Close(); // a second close is harmless
}

// Nothing is ever sent to this socket, so its loop has no datagram to wake it and Close has to do
// so. A count of 0 shows that the wakeup is not passed on as a datagram, and the port reads 0
// again afterwards.
TEST(UdpSocket, CloseStopsABlockedLoop) {
    auto socket = MakeSocket();
    std::atomic<int> heard{0};
    ASSERT_FALSE(socket->StartReceive([&](auto, const auto&) { ++heard; }).IsError());
    socket->Close(); // returns only once the loop thread has ended
    EXPECT_EQ(heard.load(), 0);
    EXPECT_EQ(socket->LocalPort(), 0);
}

// The callback runs on the loop's own thread, which cannot join itself, so Close has to return
// there without waiting; the join is left to the destructor.
TEST(UdpSocket, CloseFromInsideTheCallback) {
    auto receiver = MakeSocket();
    auto sender = MakeSocket();
    Inbox inbox;
    // The callback uses this plain pointer rather than the unique_ptr, which the test thread
    // resets further down.
    auto* raw = receiver.get();
    auto record = inbox.Callback();
    ASSERT_FALSE(receiver
                     ->StartReceive([&, raw](std::span<const uint8_t> bytes, const Endpoint& from) {
                         // Closing comes before recording, so once WaitFor returns the socket is
                         // already closed and IsClosed() can be checked without a race.
                         raw->Close();
                         record(bytes, from);
                     })
                     .IsError());
    // Read before the send, because the port goes back to 0 once the callback has closed the
    // socket.
    uint16_t port = receiver->LocalPort();
    ASSERT_FALSE(sender->SendTo("127.0.0.1", port, std::string_view("one")).IsError());
    ASSERT_TRUE(inbox.WaitFor(1));
    EXPECT_TRUE(receiver->IsClosed());
    receiver.reset(); // joins the ended loop
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.datagrams.size(), 1u);
}

// The sender has no port yet when the threads start, so their first sends also compete to bind it.
// Individual results are ignored; a lost or failed send shows up as a count below 4 x 10 = 40.
TEST(UdpSocket, SendsFromSeveralThreads) {
    auto receiver = MakeSocket();
    auto sender = MakeSocket();
    Inbox inbox;
    ASSERT_FALSE(receiver->StartReceive(inbox.Callback()).IsError());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                (void)sender->SendTo(
                    "127.0.0.1", receiver->LocalPort(),
                    std::string_view("GL:" + std::to_string(t) + ":" + std::to_string(i)));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Loopback does not drop 40 small datagrams into a 50 kB buffer being drained.
    EXPECT_TRUE(inbox.WaitFor(40));
}

} // namespace
} // namespace skv::net
