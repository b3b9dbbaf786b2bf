// WebSocket client over Boost.Beast. Each client owns an io_context run by
// its own thread, so every handler below runs on that one thread and the
// state needs no lock; other threads only post into it.
#include "engine/net/websocket_client.h"

// Asio's fenced blocks use std::atomic_thread_fence, which GCC's ThreadSanitizer
// build warns about; Asio's own synchronisation is sound.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include "engine/base/assert.h"
#include "engine/base/log.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <optional>

namespace skv::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Bounds the wait for the closing handshake: when it runs out, StartClose's timer tears down the
// socket and the pending close ends with an error.
constexpr std::chrono::seconds kCloseTimeout{3};

struct Url {
    std::string Host;
    std::string Port;
    std::string Target;
};

std::optional<Url> ParseUrl(const std::string& url) {
    constexpr std::string_view kScheme = "ws://";
    if (url.rfind(kScheme, 0) != 0) return std::nullopt;
    std::string rest = url.substr(kScheme.size());
    size_t slash = rest.find('/');
    std::string authority = rest.substr(0, slash);
    Url parsed;
    parsed.Target = slash == std::string::npos ? "/" : rest.substr(slash);
    size_t colon = authority.rfind(':');
    if (colon == std::string::npos) {
        parsed.Host = authority;
        parsed.Port = "80";
    } else {
        parsed.Host = authority.substr(0, colon);
        parsed.Port = authority.substr(colon + 1);
    }
    // The digit and length tests come before std::stoi, so it sees at most 99999 and cannot throw.
    // "70000" passes both and is refused by the range test.
    if (parsed.Host.empty() || parsed.Port.empty() ||
        parsed.Port.find_first_not_of("0123456789") != std::string::npos ||
        parsed.Port.size() > 5 || std::stoi(parsed.Port) > 65535) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

// Moves from Idle through Connecting, Open and Closing to Closed; Finish can jump to Closed from
// the other states. Pending operations capture a shared_ptr to this object, so it lives until the
// last of them has run, even after the client is gone.
struct WebSocketClient::Impl : std::enable_shared_from_this<Impl> {
    enum class State { Idle, Connecting, Open, Closing, Closed };
    // Binary tells which of the two payload fields is in use; the other stays empty.
    struct Outgoing {
        bool Binary;
        std::string Text;
        std::vector<uint8_t> Bytes;
    };

    explicit Impl(WebSocketHandlers h) : handlers(std::move(h)) {}

    // Declared before the resolver, stream and timer, which are built on it and must be destroyed
    // first.
    asio::io_context ioc{1};
    tcp::resolver resolver{ioc};
    websocket::stream<beast::tcp_stream> ws{ioc};
    asio::steady_timer timer{ioc};
    beast::flat_buffer readBuffer;
    // The front message stays here while it is being written, because the write reads its bytes in
    // place.
    std::deque<Outgoing> queue;
    WebSocketHandlers handlers;
    State state = State::Idle;
    // Beast allows one write at a time on a stream; this flag keeps Flush from starting a second.
    bool writing = false;
    bool closeRequested = false;
    bool timedOut = false;
    std::string hostHeader;
    std::string target;
    // Mirrors the Open state for IsOpen(), which may be called from other threads, where `state`
    // must not be read.
    std::atomic<bool> open{false};
    // Set by the destructor on the caller's thread and tested on the io thread before user
    // handlers are called.
    std::atomic<bool> silenced{false};

    void Start(const std::string& url, std::chrono::milliseconds timeout) {
        if (state != State::Idle) return; // closed before it started
        auto parsed = ParseUrl(url);
        if (!parsed) {
            Finish("bad WebSocket URL (only ws://host:port/path is supported)");
            return;
        }
        state = State::Connecting;
        hostHeader = parsed->Host + ":" + parsed->Port;
        target = parsed->Target;
        timer.expires_after(timeout);
        // One limit covers resolving, connecting and the handshake. The state is tested as well as
        // the error, because cancel() cannot recall an expiry that is already queued.
        timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->state != State::Connecting) return;
            // Set before Abort() so that FailOpen reports the timeout and not the error of the
            // cancelled operation.
            self->timedOut = true;
            self->Abort();
        });
        resolver.async_resolve(
            parsed->Host, parsed->Port,
            [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type results) {
                self->OnResolved(ec, std::move(results));
            });
    }

    // Close() or the time limit came while opening.
    bool Abandoned() const { return closeRequested || timedOut || state != State::Connecting; }

    void OnResolved(beast::error_code ec, tcp::resolver::results_type results) {
        // A lookup may have succeeded just before Abort() ran. Going on regardless would open the
        // socket again after it was closed.
        if (ec || Abandoned()) return FailOpen("resolve", ec);
        beast::get_lowest_layer(ws).async_connect(
            results, [self = shared_from_this()](beast::error_code e, const tcp::endpoint&) {
                self->OnConnected(e);
            });
    }

    void OnConnected(beast::error_code ec) {
        if (ec || Abandoned()) return FailOpen("connect", ec);
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true));
        // No subprotocol, no extra headers: drop the library's User-Agent.
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
            request.erase(beast::http::field::user_agent);
        }));
        ws.async_handshake(hostHeader, target, [self = shared_from_this()](beast::error_code e) {
            self->OnHandshake(e);
        });
    }

    void OnHandshake(beast::error_code ec) {
        if (ec || timedOut || state != State::Connecting) return FailOpen("handshake", ec);
        if (closeRequested) {
            // Close() came during the handshake: close politely now.
            state = State::Open;
            closeRequested = true;
            StartClose();
            return;
        }
        // Ends the opening time limit; StartClose uses the same timer again for the closing one.
        timer.cancel();
        state = State::Open;
        open = true;
        // OnOpen runs before the first read, so it precedes any message event. Flush then sends
        // what Enqueue held back while connecting.
        if (!silenced && handlers.OnOpen) handlers.OnOpen();
        Read();
        Flush();
    }

    // After an abort the error code only says that the operation was cancelled, or is empty, so
    // the flags are asked first for the real cause.
    void FailOpen(const char* step, beast::error_code ec) {
        if (state == State::Closed) return;
        if (timedOut) return Finish("connection timed out");
        if (closeRequested) return Finish("closed by the client");
        Finish(std::string(step) + " failed: " + ec.message());
    }

    void Read() {
        ws.async_read(readBuffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            self->OnRead(ec);
        });
    }

    void OnRead(beast::error_code ec) {
        if (ec) {
            // Once we are closing, a failed read is the expected end, whatever its code.
            if (state == State::Closing) return Finish("closed by the client");
            // The server sent a close frame. Code 1000 with the reason "bye" gives "closed by the
            // server (1000 bye)"; without a reason it is "(1000)".
            if (ec == websocket::error::closed) {
                auto reason = ws.reason();
                std::string text = "closed by the server (" + std::to_string(reason.code);
                if (!reason.reason.empty()) text += " " + std::string(reason.reason.c_str());
                return Finish(text + ")");
            }
            return Finish("connection lost: " + ec.message());
        }
        if (!silenced) {
            // The handlers get a view into readBuffer. It is valid until they return, since
            // consume() below releases the bytes.
            auto data = readBuffer.cdata();
            if (ws.got_text()) {
                if (handlers.OnText)
                    handlers.OnText({static_cast<const char*>(data.data()), data.size()});
            } else if (handlers.OnBinary) {
                handlers.OnBinary({static_cast<const uint8_t*>(data.data()), data.size()});
            }
        }
        readBuffer.consume(readBuffer.size());
        if (state == State::Open || state == State::Closing) Read();
    }

    // Before the open, messages just collect in the queue. After a close request they are dropped,
    // so the closing flush has a fixed end.
    void Enqueue(Outgoing message) {
        if (state == State::Closed || closeRequested) return;
        queue.push_back(std::move(message));
        if (state == State::Open) Flush();
    }

    // Starts the next write, or the close once the queue is empty. With two messages queued and
    // then Close(), each OnWritten comes back here: the second message goes out, then StartClose
    // runs.
    void Flush() {
        if (writing || state != State::Open) return;
        if (queue.empty()) {
            if (closeRequested) StartClose();
            return;
        }
        writing = true;
        // This reference and the buffers made from it survive later push_back calls, which do not
        // move existing deque elements.
        Outgoing& front = queue.front();
        ws.binary(front.Binary);
        auto done = [self = shared_from_this()](beast::error_code ec, size_t) {
            self->OnWritten(ec);
        };
        if (front.Binary) {
            ws.async_write(asio::buffer(front.Bytes), std::move(done));
        } else {
            ws.async_write(asio::buffer(front.Text), std::move(done));
        }
    }

    void OnWritten(beast::error_code ec) {
        writing = false;
        queue.pop_front();
        // Finish left the queue alone because this write was still using it, so it is emptied
        // here.
        if (state == State::Closed) {
            queue.clear();
            return;
        }
        if (ec) {
            if (state != State::Closed) SKV_LOG_DEBUG("WebSocket write failed: {}", ec.message());
            return; // the read side reports the end of the connection
        }
        Flush();
    }

    // How it ends depends on the state: Idle finishes directly, Connecting aborts and lets the
    // failed step report through FailOpen, and Open sends the queue first. If a write is running,
    // Flush returns and OnWritten carries on.
    void RequestClose() {
        if (closeRequested || state == State::Closed) return;
        closeRequested = true;
        if (state == State::Idle) return Finish("closed by the client");
        if (state == State::Connecting) return Abort();
        Flush();
    }

    void StartClose() {
        if (state != State::Open) return;
        state = State::Closing;
        timer.expires_after(kCloseTimeout);
        timer.async_wait([self = shared_from_this()](beast::error_code ec) {
            // Abort() makes async_close complete with an error, and its handler then calls Finish.
            if (!ec && self->state == State::Closing) self->Abort();
        });
        ws.async_close(websocket::close_code::normal,
                       [self = shared_from_this()](beast::error_code) {
                           self->Finish("closed by the client");
                       });
    }

    // Tears the connection down at once; pending operations end with errors.
    void Abort() {
        beast::error_code ignored;
        resolver.cancel();
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    // The one way into Closed. A pending read and a pending close may both end here; the first
    // gives the reason and the second returns, so OnClose cannot fire twice.
    void Finish(const std::string& reason) {
        if (state == State::Closed) return;
        // Set before Abort() so that operations it cancels find the connection already closed.
        state = State::Closed;
        open = false;
        if (!writing) queue.clear(); // an active write still reads the front message

        timer.cancel();
        Abort();
        if (!silenced && handlers.OnClose) handlers.OnClose(reason);
    }
};

WebSocketClient::WebSocketClient(WebSocketHandlers handlers)
    : impl_(std::make_shared<Impl>(std::move(handlers))) {}

WebSocketClient::~WebSocketClient() {
    // Set before Finish is posted, so that Finish does not call OnClose.
    impl_->silenced = true;
    asio::post(impl_->ioc, [impl = impl_] { impl->Finish("client destroyed"); });
    if (!thread_.joinable()) {
        impl_->ioc.poll(); // never connected: run what was posted, silenced
        return;
    }
    if (thread_.get_id() == std::this_thread::get_id()) {
        // Destroyed from one of our own handlers: the thread keeps the state
        // alive until its last operation ends, then exits by itself.
        thread_.detach();
        return;
    }
    thread_.join();
    // Handlers posted after the thread ran out of work still hold the state:
    // run them here (silenced, they do nothing) so it is freed.
    impl_->ioc.restart();
    impl_->ioc.poll();
}

void WebSocketClient::Connect(const std::string& url, std::chrono::milliseconds timeout) {
    SKV_ASSERT(!thread_.joinable(), "WebSocketClient::Connect called twice");
    // Posted before the thread starts; with nothing to do, run() would return immediately. Sends
    // and closes made earlier are already queued ahead of Start, so an early Close() ends the
    // attempt before it begins.
    asio::post(impl_->ioc, [impl = impl_, url, timeout] { impl->Start(url, timeout); });
    thread_ = std::thread([impl = impl_] {
        try {
            impl->ioc.run();
        } catch (const std::exception& e) {
            // A handler threw: report it as the end of the connection.
            SKV_LOG_ERROR("WebSocket handler failed: {}", e.what());
            impl->silenced = true;
            impl->Finish("handler failed");
        }
        if (impl->silenced) {
            // Destroyed (perhaps from a handler): nobody else will drain the rest.
            impl->ioc.restart();
            impl->ioc.poll();
        }
    });
}

void WebSocketClient::SendText(std::string text) {
    asio::post(impl_->ioc, [impl = impl_, text = std::move(text)]() mutable {
        impl->Enqueue({false, std::move(text), {}});
    });
}

void WebSocketClient::SendBinary(std::vector<uint8_t> bytes) {
    asio::post(impl_->ioc, [impl = impl_, bytes = std::move(bytes)]() mutable {
        impl->Enqueue({true, {}, std::move(bytes)});
    });
}

void WebSocketClient::Close() {
    asio::post(impl_->ioc, [impl = impl_] { impl->RequestClose(); });
}

// A snapshot: the connection may close right after this returns.
bool WebSocketClient::IsOpen() const { return impl_->open; }

} // namespace skv::net
