// Loopback WebSocket echo server on Boost.Beast, one thread.
#include "ws_echo_server.h"

// Asio's fenced blocks use std::atomic_thread_fence, which GCC's ThreadSanitizer
// build warns about; Asio's own synchronisation is sound.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

namespace skv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One connection, kept alive by the shared_ptr that each pending handler holds, so it must be
// created with make_shared. Start leads to Read, then OnMessage, then Read again, with one
// operation pending at a time. A handler that returns without starting another drops its
// reference, and the session and its socket go with the last one.
struct Session : std::enable_shared_from_this<Session> {
    Session(tcp::socket socket, std::function<void(std::string)> onRequest)
        : ws(std::move(socket)), onRequest_(std::move(onRequest)) {}

    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    std::function<void(std::string)> onRequest_;

    void Start() {
        // The upgrade request is read here rather than by async_accept, so its head can be handed
        // to onRequest_ before the handshake is answered. A client whose handshake has finished
        // therefore finds its request in LastRequest().
        http::async_read(ws.next_layer(), buffer, request,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec) return;
                             std::ostringstream text;
                             text << self->request.base();
                             self->onRequest_(text.str());
                             self->ws.async_accept(self->request, [self](beast::error_code e) {
                                 if (!e) self->Read();
                             });
                         });
    }
    void Read() {
        // Beast appends to the buffer, so the previous message has to be dropped first or the next
        // echo would carry both.
        buffer.consume(buffer.size());
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return;
            self->OnMessage();
        });
    }
    void OnMessage() {
        // Looked at where it lies: the benchmarks echo many of these.
        const std::string_view text(static_cast<const char*>(buffer.cdata().data()),
                                    buffer.cdata().size());
        // Only text messages are commands; a binary message holding the same bytes is echoed.
        if (ws.got_text() && text == "close") {
            // No further Read follows; the handler's copy of self keeps the session alive until
            // the close handshake is over.
            ws.async_close(websocket::close_reason(websocket::close_code::normal, "bye"),
                           [self = shared_from_this()](beast::error_code) {});
            return;
        }
        if (ws.got_text() && text == "drop") {
            beast::error_code ignored;
            // Goes under the WebSocket layer, so the client sees the connection end without a
            // close frame.
            beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
            beast::get_lowest_layer(ws).socket().close(ignored);
            return;
        }
        // Sets the outgoing message type to that of the message just received, so binary stays
        // binary.
        ws.text(ws.got_text());
        // The write sends straight from buffer without a copy. Its contents must stay untouched
        // until the write completes, which is why the next Read starts only in the handler.
        ws.async_write(buffer.cdata(), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (!ec) self->Read();
        });
    }
};

} // namespace

// All handlers run on the single thread in ioc.run(), so sessions need no locks among themselves.
// Only lastRequest and accepted are read from test threads, hence the mutex and the atomic. The
// acceptor is declared after ioc because it is built from it and must be destroyed before it.
struct WsEchoServer::Impl {
    asio::io_context ioc{1};
    tcp::acceptor acceptor{ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
    std::thread thread;
    mutable std::mutex mutex;
    std::string lastRequest;
    std::atomic<int> accepted{0};

    // Takes one connection and then calls itself for the next; an accept error ends the chain.
    void Accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            // Counts TCP connections, before any upgrade, so one whose handshake fails is
            // included.
            ++accepted;
            // As the game server's sockets: a short message goes out at once.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<Session>(std::move(socket), [this](std::string request) {
                std::lock_guard lock(mutex);
                lastRequest = std::move(request);
            })->Start();
            Accept();
        });
    }
};

WsEchoServer::WsEchoServer() : impl_(std::make_unique<Impl>()) {
    // Queued before the thread starts, because run() returns at once when there is no work.
    impl_->Accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

WsEchoServer::~WsEchoServer() {
    // Makes run() return without waiting for open sessions; their pending handlers are destroyed
    // with ioc, after the join.
    impl_->ioc.stop();
    impl_->thread.join();
}

uint16_t WsEchoServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

std::string WsEchoServer::LastRequest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastRequest;
}

int WsEchoServer::Accepted() const { return impl_->accepted; }

bool WsEchoServer::PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(impl_->thread.native_handle(), sizeof set, &set) == 0;
}

} // namespace skv::test
