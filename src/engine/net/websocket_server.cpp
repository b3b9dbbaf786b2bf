// WebSocket server over Boost.Beast, one io_context run by one thread; the
// connection table is touched only on that thread.
#include "engine/net/websocket_server.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "engine/base/log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <deque>
#include <thread>
#include <unordered_map>

namespace skv::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// Limits the upgrade handshake alone; the settle deadline runs beside it and may be the shorter of
// the two.
constexpr std::chrono::seconds kHandshakeTimeout{10};
// Failed accepts in a row wait 10, 20, 40, 80, 160, 320, 640 and then 1000 ms; a successful accept
// goes back to 10.
constexpr std::chrono::milliseconds kAcceptBackoffFirst{10};
constexpr std::chrono::milliseconds kAcceptBackoffMax{1000};

// An IPv4 client on an IPv6 socket shows up as a mapped address. Unwrapping it gives the limiter
// and the logs the same text for that client on either kind of socket.
std::string AddressOf(const tcp::endpoint& endpoint) {
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}
} // namespace

// Owns the listener and the table of sessions. A pending accept holds a shared_ptr to this object
// from inside its own io_context, so the cycle lasts until Stop() breaks it.
struct WebSocketServer::Impl : std::enable_shared_from_this<Impl> {
    // One connection: Start runs the upgrade, OnAccepted starts the read loop, Enqueue and Flush
    // send, and End is the single exit. Sessions refer to Impl by plain reference and must not
    // outlive it.
    struct Session : std::enable_shared_from_this<Session> {
        Session(Impl& owner, ConnectionId sessionId, tcp::socket socket)
            : server(owner), id(sessionId), ws(std::move(socket)), deadline(server.ioc) {}

        struct Outgoing {
            bool Binary;
            std::string Text;
            std::vector<uint8_t> Bytes;
        };

        Impl& server;
        ConnectionId id;
        websocket::stream<beast::tcp_stream> ws;
        beast::flat_buffer buffer;
        std::deque<Outgoing> queue;
        bool writing = false;
        // True once the upgrade succeeded, and still true after End, which uses it to decide
        // whether OnClose is due.
        bool open = false;
        // Set by RequestClose: new messages are refused while the queued ones still go out.
        bool closing = false;
        bool ended = false;
        bool settled = false;
        std::string remote;
        std::unique_ptr<ConnectionLimiter::Slot> slot;
        asio::steady_timer deadline; // settle, then idle
        std::chrono::steady_clock::time_point lastMessage = std::chrono::steady_clock::now();
        // Payload bytes in the queue, including the message now being written.
        size_t queuedBytes = 0;

        void Start() {
            beast::error_code ec;
            auto endpoint = beast::get_lowest_layer(ws).socket().remote_endpoint(ec);
            if (!ec) remote = AddressOf(endpoint) + ":" + std::to_string(endpoint.port());
            beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ec);
            // The deadline starts before the upgrade, so it covers the handshake as well as the
            // time until Settle. Zero or less turns it off.
            if (server.options.SettleTimeout.count() > 0) {
                deadline.expires_after(server.options.SettleTimeout);
                deadline.async_wait([self = shared_from_this()](beast::error_code e) {
                    if (e || self->ended || self->settled) return;
                    SKV_LOG_WARN("ws server on port {}: connection {} did not log in in time; "
                                 "closed",
                                 self->server.options.Port, self->id);
                    self->End();
                });
            }
            beast::get_lowest_layer(ws).expires_after(kHandshakeTimeout);
            // A longer message makes the read fail with message_too_big, which OnRead logs before
            // ending the session.
            ws.read_message_max(server.options.MaxMessageBytes);
            ws.async_accept(
                [self = shared_from_this()](beast::error_code e) { self->OnAccepted(e); });
        }

        void OnAccepted(beast::error_code ec) {
            if (ec) return End();
            // From here the WebSocket layer's own timeouts take over, so the TCP stream's timer
            // must be off. The suggested server settings include keep-alive pings; these do not
            // reach OnRead and so do not count as messages for the idle check.
            beast::get_lowest_layer(ws).expires_never();
            ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
            // Must precede the greeting, since Flush sends nothing until it is set. A SendText
            // made inside OnOpen is posted and therefore goes out after the greeting.
            open = true;
            if (server.options.SettleOnUpgrade) Settle();
            if (server.handlers.OnOpen) server.handlers.OnOpen(id, remote);
            if (!server.options.Greeting.empty()) Enqueue({false, server.options.Greeting, {}});
            Read();
        }

        void Read() {
            ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
                self->OnRead(ec);
            });
        }

        // Ends the settle phase, once: tells the limiter's slot, then hands the shared timer to
        // the idle watch. Idle time counts from here, not from the connect.
        void Settle() {
            if (settled || ended) return;
            settled = true;
            if (slot) slot->Settle();
            deadline.cancel();
            lastMessage = std::chrono::steady_clock::now();
            WatchIdle();
        }

        // Closes a settled connection that has sent nothing for IdleTimeout.
        void WatchIdle() {
            const auto idle = server.options.IdleTimeout;
            if (idle.count() <= 0 || ended) return;
            // Messages only update lastMessage and leave the timer alone. With a 60 s limit and a
            // message 45 s in, the timer fires at 60, finds 15 s of silence and is set again for
            // 105.
            deadline.expires_at(lastMessage + idle);
            deadline.async_wait([self = shared_from_this()](beast::error_code e) {
                if (e || self->ended) return;
                if (std::chrono::steady_clock::now() - self->lastMessage <
                    self->server.options.IdleTimeout)
                    return self->WatchIdle();
                SKV_LOG_INFO("ws server on port {}: connection {} sent nothing for {} s; closed",
                             self->server.options.Port, self->id,
                             std::chrono::duration_cast<std::chrono::seconds>(
                                 self->server.options.IdleTimeout)
                                 .count());
                self->RequestClose();
            });
        }

        void OnRead(beast::error_code ec) {
            lastMessage = std::chrono::steady_clock::now();
            // Any read error ends the session, including a normal close by the peer; the size
            // error is just logged first.
            if (ec) {
                if (ec == websocket::error::message_too_big)
                    SKV_LOG_WARN("ws server: connection {} sent a message over {} bytes; dropped",
                                 id, server.options.MaxMessageBytes);
                return End();
            }
            // The handlers see the bytes in place, so the view ends with the consume() below.
            auto data = buffer.cdata();
            if (ws.got_text()) {
                if (server.handlers.OnText)
                    server.handlers.OnText(id,
                                           {static_cast<const char*>(data.data()), data.size()});
            } else if (server.handlers.OnBinary) {
                server.handlers.OnBinary(id,
                                         {static_cast<const uint8_t*>(data.data()), data.size()});
            }
            buffer.consume(buffer.size());
            // A read that had already completed when End ran still arrives here; no new one may
            // start on the closed socket.
            if (!ended) Read();
        }

        void Enqueue(Outgoing message) {
            if (ended || closing) return;
            // Counted before the test, and reaching the limit exactly is allowed: with a limit of
            // 1000 and 900 queued, 100 more bytes pass and the next one ends the session. A single
            // message over the limit does so even on an empty queue.
            queuedBytes += message.Binary ? message.Bytes.size() : message.Text.size();
            if (queuedBytes > server.options.MaxQueuedBytes) {
                SKV_LOG_WARN("ws server on port {}: connection {} does not read what it is "
                             "sent; dropped",
                             server.options.Port, id);
                return End();
            }
            queue.push_back(std::move(message));
            Flush();
        }

        // Keeps one write in flight and calls itself again from the completion. The closing frame
        // is sent once the queue has drained, so messages queued before Close() go first.
        void Flush() {
            if (writing || !open || ended) return;
            if (queue.empty()) {
                if (closing) {
                    ws.async_close(websocket::close_code::normal,
                                   [self = shared_from_this()](beast::error_code) { self->End(); });
                }
                return;
            }
            writing = true;
            ws.binary(queue.front().Binary);
            auto done = [self = shared_from_this()](beast::error_code e, size_t) {
                self->writing = false;
                // The reference must be used before pop_front() destroys the message. End leaves
                // the queue in place, so a front message is still here when the write was cut off.
                const auto& sent = self->queue.front();
                self->queuedBytes -= sent.Binary ? sent.Bytes.size() : sent.Text.size();
                self->queue.pop_front();
                if (e) return self->End();
                self->Flush();
            };
            if (queue.front().Binary)
                ws.async_write(asio::buffer(queue.front().Bytes), std::move(done));
            else
                ws.async_write(asio::buffer(queue.front().Text), std::move(done));
        }

        void RequestClose() {
            if (ended || closing) return;
            closing = true;
            Flush();
        }

        // OnClose only for a session whose handshake completed.
        void End() {
            if (ended) return;
            ended = true;
            deadline.cancel();
            beast::error_code ignored;
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws).socket().close(ignored);
            // This may drop the table's last reference while End is still running; the pending
            // operations hold their own, which keeps the session alive for the lines below.
            server.sessions.erase(id);
            if (open && server.handlers.OnClose) server.handlers.OnClose(id);
        }
    };

    Impl(WebSocketServerOptions o, WebSocketServerHandlers h)
        : options(std::move(o)), handlers(std::move(h)),
          limiter(ConnectionLimiter::Create(options.Limits)) {}

    // Declared before limiter, whose initialiser reads options.Limits; the constructor argument
    // has been moved from by then.
    WebSocketServerOptions options;
    WebSocketServerHandlers handlers;
    std::shared_ptr<ConnectionLimiter> limiter;
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    asio::steady_timer retry{ioc};
    std::chrono::milliseconds backoff = kAcceptBackoffFirst;
    std::chrono::steady_clock::time_point lastAcceptWarning{};
    std::unordered_map<ConnectionId, std::shared_ptr<Session>> sessions;
    // Advanced for refused connections too, so the ids of live sessions can have gaps.
    ConnectionId nextId = 1;
    std::thread thread;
    bool stopped = false;

    void Accept() {
        acceptor.async_accept([self = shared_from_this()](beast::error_code ec,
                                                          tcp::socket socket) {
            // Closing the acceptor ends the accept chain. The second test catches an accept that
            // had completed just before the close.
            if (ec == asio::error::operation_aborted || !self->acceptor.is_open()) return;
            if (ec) return self->AcceptLater(ec);
            self->backoff = kAcceptBackoffFirst;
            beast::error_code ignored;
            const auto endpoint = socket.remote_endpoint(ignored);
            const ConnectionId id = self->nextId++;
            // The limiter keeps this callback, so it holds a weak_ptr: a strong one would tie Impl
            // to the limiter it owns. WithSession posts the work, so End never runs inside Admit,
            // and a session that is already gone is simply not found.
            auto slot = self->limiter->Admit(AddressOf(endpoint), [weak = std::weak_ptr(self), id] {
                // Pushed out for a newcomer; the table is touched on our thread only.
                if (auto impl = weak.lock()) impl->WithSession(id, [](Session& s) { s.End(); });
            });
            if (!slot) {
                SKV_LOG_DEBUG("ws server on port {}: refused a connection from {} (limits)",
                              self->options.Port, AddressOf(endpoint));
                socket.close(ignored);
            } else {
                auto session = std::make_shared<Session>(*self, id, std::move(socket));
                session->slot = std::move(slot);
                // The slot is set and the session is in the table before Start, so that commands
                // by id can find it and End can remove it.
                self->sessions.emplace(id, session);
                session->Start();
            }
            self->Accept();
        });
    }

    // An accept failed (out of file descriptors, say): wait, then try again.
    void AcceptLater(const beast::error_code& ec) {
        const auto now = std::chrono::steady_clock::now();
        // Retries can come once a second or faster, so the warning is held to one in ten seconds.
        if (now - lastAcceptWarning >= std::chrono::seconds(10)) {
            SKV_LOG_WARN("ws server on port {}: accept failed ({}); accepting again in {} ms",
                         options.Port, ec.message(), backoff.count());
            lastAcceptWarning = now;
        }
        retry.expires_after(backoff);
        backoff = std::min(backoff * 2, kAcceptBackoffMax);
        retry.async_wait([self = shared_from_this()](beast::error_code waited) {
            // Stop() cancels this wait; the is_open() test covers an expiry that was already
            // queued.
            if (!waited && self->acceptor.is_open()) self->Accept();
        });
    }

    // Brings calls from other threads to the io thread. The id is looked up when the posted work
    // runs, so one that has ended by then is ignored. Work runs in posting order: a SendText
    // followed by Close still sends the text.
    template <typename F> void WithSession(ConnectionId id, F&& f) {
        asio::post(ioc, [self = shared_from_this(), id, f = std::forward<F>(f)]() mutable {
            auto it = self->sessions.find(id);
            if (it != self->sessions.end()) f(*it->second);
        });
    }
};

WebSocketServer::WebSocketServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketServer::~WebSocketServer() { Stop(); }

ErrorOr<std::unique_ptr<WebSocketServer>>
WebSocketServer::Start(const WebSocketServerOptions& options, WebSocketServerHandlers handlers) {
    auto impl = std::make_shared<Impl>(options, std::move(handlers));
    try {
        // The listener is set up on the caller's thread, so a bad address or a port in use comes
        // back as an Error before any thread exists.
        const tcp::endpoint endpoint(asio::ip::make_address(options.BindAddress), options.Port);
        impl->acceptor.open(endpoint.protocol());
        impl->acceptor.set_option(asio::socket_base::reuse_address(true));
        impl->acceptor.bind(endpoint);
        impl->acceptor.listen();
    } catch (const boost::system::system_error& e) {
        // The code's message only: what() appends the library's source location.
        return Error::From("cannot listen on " + options.BindAddress + ":" +
                           std::to_string(options.Port) + ": " + e.code().message());
    } catch (const std::exception& e) {
        return Error::From("cannot listen on " + options.BindAddress + ":" +
                           std::to_string(options.Port) + ": " + e.what());
    }
    // Port 0 asks the system for a free port; the real number replaces it here. Written before the
    // thread starts, it can be read without a lock.
    impl->options.Port = impl->acceptor.local_endpoint().port();
    // The first accept must be pending before run(), which would otherwise return for lack of
    // work.
    impl->Accept();
    // A plain pointer is enough, because Stop() joins this thread before the server lets go of
    // Impl.
    impl->thread = std::thread([impl = impl.get()] {
        try {
            impl->ioc.run();
        } catch (const std::exception& e) {
            SKV_LOG_ERROR("ws server on port {} stopped: {}", impl->options.Port, e.what());
        }
    });
    return std::unique_ptr<WebSocketServer>(new WebSocketServer(std::move(impl)));
}

uint16_t WebSocketServer::Port() const { return impl_->options.Port; }

void WebSocketServer::SendText(ConnectionId id, std::string text) {
    impl_->WithSession(id, [text = std::move(text)](Impl::Session& s) mutable {
        s.Enqueue({false, std::move(text), {}});
    });
}

void WebSocketServer::SendBinary(ConnectionId id, std::vector<uint8_t> bytes) {
    impl_->WithSession(id, [bytes = std::move(bytes)](Impl::Session& s) mutable {
        s.Enqueue({true, {}, std::move(bytes)});
    });
}

void WebSocketServer::Close(ConnectionId id) {
    impl_->WithSession(id, [](Impl::Session& s) { s.RequestClose(); });
}

// Unlike Close, this skips the queue and the close frame and shuts the socket at once.
void WebSocketServer::Drop(ConnectionId id) {
    impl_->WithSession(id, [](Impl::Session& s) { s.End(); });
}

void WebSocketServer::Settle(ConnectionId id) {
    impl_->WithSession(id, [](Impl::Session& s) { s.Settle(); });
}

// Restarts the idle period without a message from the peer; the timer notices when it next fires.
void WebSocketServer::Touch(ConnectionId id) {
    impl_->WithSession(id,
                       [](Impl::Session& s) { s.lastMessage = std::chrono::steady_clock::now(); });
}

// Runs once; the destructor's call after an explicit Stop() returns at the first line. Must not be
// called from a handler, as the thread would then join itself.
void WebSocketServer::Stop() {
    if (!impl_ || impl_->stopped) return;
    impl_->stopped = true;
    asio::post(impl_->ioc, [impl = impl_] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
        impl->retry.cancel();
        // End erases from the table, so the loop walks a copy. The copy also keeps the sessions
        // alive until it is done, and open ones get their OnClose here.
        auto sessions = impl->sessions;
        for (auto& [id, session] : sessions) session->End();
        impl->ioc.stop();
    });
    if (impl_->thread.joinable()) impl_->thread.join();
    // Free what the stopped loop still holds.
    impl_->ioc.restart();
    impl_->sessions.clear();
    impl_->ioc.poll();
    impl_->ioc.stop();
}

} // namespace skv::net
