// The scripted game server.
#include "core/support/scripted_server.h"

#include "net/server_messages.h"

#include <stdexcept>

namespace skv::test {

// The server listens on loopback with two WebSocket servers and a UDP socket, and turns what they
// receive into lists a test can search. The callbacks store under one mutex and then signal a
// condition variable, which wakes WaitFor to search again. Each new connection replaces the
// remembered id, so the send and close methods act on the latest one. The constructor throws if
// any of the three cannot start.
ScriptedServer::ScriptedServer() {
    net::WebSocketServerHandlers session;
    session.OnOpen = [this](net::ConnectionId id, const std::string&) {
        std::string greeting;
        {
            std::lock_guard lock(mutex_);
            session_id_ = id;
            ++sessionsOpened_;
            greeting = greeting_;
        }
        changed_.notify_all();
        // Sent from a copy after the mutex is released, so no send happens under the lock here. An
        // empty greeting makes the server stay silent.
        if (!greeting.empty()) session_->SendText(id, greeting);
    };
    session.OnText = [this](net::ConnectionId, std::string_view text) {
        {
            std::lock_guard lock(mutex_);
            session_texts_.emplace_back(text);
        }
        changed_.notify_all();
    };
    auto started = net::WebSocketServer::Start({}, std::move(session));
    if (started.IsError()) throw std::runtime_error(started.GetError().Message);
    session_ = std::move(started).Value();

    net::WebSocketServerHandlers feed;
    feed.OnOpen = [this](net::ConnectionId id, const std::string&) {
        {
            std::lock_guard lock(mutex_);
            feed_id_ = id;
            ++feedsOpened_;
        }
        changed_.notify_all();
        feed_->SendText(id, server::Connected());
    };
    feed.OnText = [this](net::ConnectionId, std::string_view text) {
        {
            std::lock_guard lock(mutex_);
            feed_texts_.emplace_back(text);
        }
        changed_.notify_all();
    };
    auto feedStarted = net::WebSocketServer::Start({}, std::move(feed));
    if (feedStarted.IsError()) throw std::runtime_error(feedStarted.GetError().Message);
    feed_ = std::move(feedStarted).Value();

    auto udp = net::UdpSocket::Create();
    if (udp.IsError()) throw std::runtime_error(udp.GetError().Message);
    udp_ = std::move(udp).Value();
    auto receiving =
        udp_->StartReceive([this](std::span<const uint8_t> datagram, const net::Endpoint&) {
            {
                std::lock_guard lock(mutex_);
                // The bytes are kept as a string, so WaitFor can search datagrams by prefix just
                // like the texts.
                datagrams_.emplace_back(datagram.begin(), datagram.end());
            }
            changed_.notify_all();
        });
    if (receiving.IsError()) throw std::runtime_error(receiving.GetError().Message);
    udpPort_ = udp_->LocalPort();
}

ScriptedServer::~ScriptedServer() {
    // The callbacks reach the mutex and the lists through this object, so their sources are shut
    // down before any member is destroyed.
    session_->Stop();
    feed_->Stop();
    udp_->Close();
}

void ScriptedServer::SetGreeting(std::string greeting) {
    std::lock_guard lock(mutex_);
    greeting_ = std::move(greeting);
}

void ScriptedServer::Send(const std::string& text) {
    std::lock_guard lock(mutex_);
    // Before the first connection the text is dropped silently, so a test must first wait for the
    // client. The id is not cleared when a session ends; it changes at the next open.
    if (session_id_) session_->SendText(*session_id_, text);
}

void ScriptedServer::SendBinary(std::vector<uint8_t> bytes) {
    std::lock_guard lock(mutex_);
    if (session_id_) session_->SendBinary(*session_id_, std::move(bytes));
}

void ScriptedServer::SendFeed(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (feed_id_) feed_->SendText(*feed_id_, text);
}

void ScriptedServer::CloseSession() {
    std::lock_guard lock(mutex_);
    if (session_id_) session_->Close(*session_id_);
}

void ScriptedServer::DropSession() {
    std::lock_guard lock(mutex_);
    if (session_id_) session_->Drop(*session_id_);
}

// Called without the mutex, so a callback that is waiting for it can still finish.
void ScriptedServer::StopSession() { session_->Stop(); }

std::vector<std::string> ScriptedServer::SessionTexts() const {
    std::lock_guard lock(mutex_);
    return session_texts_;
}
std::vector<std::string> ScriptedServer::FeedTexts() const {
    std::lock_guard lock(mutex_);
    return feed_texts_;
}
std::vector<std::string> ScriptedServer::Datagrams() const {
    std::lock_guard lock(mutex_);
    return datagrams_;
}
int ScriptedServer::SessionsOpened() const {
    std::lock_guard lock(mutex_);
    return sessionsOpened_;
}
int ScriptedServer::FeedsOpened() const {
    std::lock_guard lock(mutex_);
    return feedsOpened_;
}

std::optional<std::string> ScriptedServer::WaitFor(const std::string& prefix,
                                                   std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // The lists are searched before any waiting, so a text that came earlier is found at once.
    // Nothing is consumed: the same prefix gives the same first match again. Session texts go
    // before feed texts and datagrams, whatever the order of arrival.
    changed_.wait_for(lock, timeout, [&] {
        for (const auto* list : {&session_texts_, &feed_texts_, &datagrams_})
            for (const auto& t : *list)
                if (t.starts_with(prefix)) {
                    found = t;
                    return true;
                }
        return false;
    });
    // Still empty if the time ran out without a match.
    return found;
}

} // namespace skv::test
