// Boost.Beast HTTPS server: one strand per connection, a small pool of threads,
// connection limits, a body limit, clear 4xx answers for what cannot be
// parsed, slow work handed to work pools, and one log line a request.
#include "world/https_server.h"

#include "engine/base/log.h"
#include "world/work_pool.h"

#include <poll.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace skv::world {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

// Accepts TLS connections, parses their requests, passes them to one handler function and writes
// back its answers. A Session runs as a chain of asynchronous steps on its own strand: handshake,
// read, handle, reply, then the next read or the shutdown. Slow work leaves the strand for a pool
// and posts its answer back, so the stream is used from one place at a time. The server owns the
// accept loop and the threads and keeps only weak references to sessions, which stay alive through
// their pending steps. Stopping joins the threads first and closes the connections afterwards.
constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
// From the end of one answer to the whole of the next request (the idle
// keep-alive time included).
constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
// In bytes: a longer request header is answered with 431 and the connection closes.
constexpr unsigned kHeaderLimit = 16 * 1024;
// After a 413 the rest of the body is read and dropped, so that a client that
// writes all of it before reading still gets the answer; bounded in time.
constexpr auto kDrainTimeout = std::chrono::seconds(30);
// Limits a single read while draining, so a client that falls silent is dropped well before the
// whole drain time has passed.
constexpr auto kDrainIdle = std::chrono::seconds(5);
// Accepting again after an error (out of file descriptors, say) waits this
// long, doubling up to the maximum, so the loop never spins.
constexpr auto kAcceptBackoffFirst = std::chrono::milliseconds(10);
constexpr auto kAcceptBackoffMax = std::chrono::milliseconds(1000);

// The text goes in unescaped, so it must hold no quotes, backslashes or control characters; the
// callers here pass fixed phrases.
std::string ErrorBody(std::string_view text) {
    // Plain JSON text, no request data echoed back.
    std::string body = "{\"error\":\"";
    body += text;
    body += "\"}";
    return body;
}

// What the sessions share with their server and with work that outlives a request.
struct ServerState {
    // Atomic because Stop sets it while pool threads read it through their cancel checks.
    std::atomic<bool> Stopping{false};
};

// Whether the peer has closed its side: the client is gone.
bool PeerHungUp(int fd) {
    // A zero timeout makes this a glance that never blocks, and no bytes are taken from the
    // connection. A peer that has closed only its sending side counts as gone too.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::string AddressOf(const tcp::socket& socket) {
    beast::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    // The peer may have disconnected already; the address is then empty.
    if (ec) return {};
    auto address = endpoint.address();
    // On a dual-stack socket an IPv4 client shows up as a mapped IPv6 address. Turning it back
    // gives that client one spelling for the limiter and the handler.
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

// "Bearer <token>" (the scheme in any case), or nothing.
std::string BearerToken(std::string_view header) {
    constexpr std::string_view kScheme = "bearer ";
    // A header with the scheme and nothing after it gives an empty token, the same result as a
    // missing header or another scheme. "BEARER  abc " gives "abc".
    if (header.size() <= kScheme.size()) return {};
    for (size_t i = 0; i < kScheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != kScheme[i]) return {};
    header.remove_prefix(kScheme.size());
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
    return std::string(header);
}

// One client connection. Each asynchronous step holds a shared pointer to the session, so it lives
// exactly as long as something is pending or running for it; a step that starts nothing new lets
// it be destroyed, which closes the socket and releases the limiter slot. After Run, the members
// are used on the strand, which is why there is no mutex.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ssl::context& tls, const HttpHandler& handler, size_t bodyLimit,
            std::shared_ptr<ServerState> state)
        : peer_(AddressOf(socket)), fd_(socket.native_handle()), stream_(std::move(socket), tls),
          handler_(handler), bodyLimit_(bodyLimit), state_(std::move(state)) {}

    const std::string& Peer() const { return peer_; }
    // Must come before Run, since the handshake and read steps use the slot.
    void Hold(std::unique_ptr<net::ConnectionLimiter::Slot> slot) { slot_ = std::move(slot); }

    // Pushed out for a newcomer: close on the connection's own strand.
    void Evict() {
        // Posted rather than called directly, because the limiter's callback arrives while another
        // connection is being admitted, on a different strand. The close makes this session's
        // pending operation fail, and its handler then winds the session down.
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            SKV_LOG_DEBUG("world https: a connection from {} made room for a newcomer",
                          self->peer_);
            self->ForceClose();
        });
    }

    // Called after the server's threads have stopped: no handler runs concurrently.
    void ForceClose() {
        // Cuts the connection without a TLS goodbye. Besides the server's stop, Evict calls it on
        // the strand and Accept calls it for a refused connection that has not been started; in
        // each case no other step of this session is running.
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    void Run() {
        // Start on the connection's strand.
        asio::dispatch(stream_.get_executor(),
                       beast::bind_front_handler(&Session::Handshake, shared_from_this()));
    }

private:
    void Handshake() {
        beast::get_lowest_layer(stream_).expires_after(kHandshakeTimeout);
        stream_.async_handshake(
            ssl::stream_base::server,
            beast::bind_front_handler(&Session::OnHandshake, shared_from_this()));
    }

    void OnHandshake(beast::error_code ec) {
        if (ec) {
            SKV_LOG_DEBUG("world https: handshake failed: {}", ec.message());
            // No further step is started, so the last reference goes and the connection closes
            // without an answer.
            return;
        }
        // Reached only after a successful handshake, so a connection that never completes one
        // never settles its slot.
        if (slot_) slot_->Settle();
        Read();
    }

    void Read() {
        // Between requests a kept-alive connection may make room for a newcomer.
        if (slot_ && served_ > 0) slot_->SetIdle(true);
        // A parser serves one message only, so each request gets a new one with its limits set
        // again. `buffer_` is kept, as it may already hold the start of the next request.
        parser_.emplace();
        parser_->body_limit(bodyLimit_);
        parser_->header_limit(kHeaderLimit);
        beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, size_t) {
        // Taken when the read ends, so the logged time covers handling and not the wait for the
        // client or the transfer of its request.
        started_ = std::chrono::steady_clock::now();
        if (slot_) slot_->SetIdle(false);
        // The ordinary ways for a connection to end, a kept-alive client going quiet included.
        // They must be sorted out before the general case below, which would answer them with a
        // 400.
        if (ec == http::error::end_of_stream || ec == asio::ssl::error::stream_truncated ||
            ec == asio::error::eof || ec == asio::error::connection_reset ||
            ec == beast::error::timeout || ec == asio::error::operation_aborted) {
            Shutdown();
            return;
        }
        if (ec == http::error::body_limit) {
            // The client is still sending: read and drop the rest after the
            // answer, or closing would reset the connection before it reads it.
            drainAfterReply_ = true;
            // The fields are in even though the header failed; the length is ours to read.
            const auto declared = parser_->get()[http::field::content_length];
            uint64_t length = 0;
            // The length counts only if the whole field is a number. With 5,000,000 declared and
            // 8,192 bytes buffered, 4,991,808 are left to drain; the minimum keeps the subtraction
            // from wrapping. Without a usable length, the unlimited default stays and the drain
            // ends by time or by the client.
            const auto [end, parsed] =
                std::from_chars(declared.data(), declared.data() + declared.size(), length);
            if (parsed == std::errc() && end == declared.data() + declared.size() &&
                !declared.empty())
                drainLeft_ = length - std::min<uint64_t>(buffer_.size(), length);
            // These bytes were subtracted above and belong to the refused body, so they are
            // dropped.
            buffer_.consume(buffer_.size());
            ReplyAndClose(413, "request body too large", "-");
            return;
        }
        if (ec == http::error::header_limit) {
            ReplyAndClose(431, "request header too large", "-");
            return;
        }
        if (ec) {
            ReplyAndClose(400, "malformed HTTP request", "-");
            return;
        }

        // Refers into `parser_`, so it is valid only until the next Read replaces the parser.
        auto& request = parser_->get();
        HttpRequestIn in;
        in.Method = std::string(request.method_string());
        std::string_view target = request.target();
        const auto question = target.find('?');
        // Without a question mark the whole target is the path. Only the first one splits:
        // "/a?x=1?y" gives the path "/a" and the query "x=1?y".
        in.Path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) in.Query = std::string(target.substr(question + 1));
        in.ContentType = std::string(request[http::field::content_type]);
        in.Body = std::move(request.body());
        in.Peer = peer_;
        in.Token = BearerToken(request[http::field::authorization]);
        ++served_;

        HttpReplyOut out;
        try {
            // Runs on the strand in one of the server's threads and occupies it until it returns,
            // so anything slow belongs in `Later`. An exception becomes a 500, and the connection
            // can still be kept.
            out = handler_(in);
        } catch (const std::exception& e) {
            SKV_LOG_ERROR("world https: handler failed on {}: {}", in.Path, e.what());
            out = HttpReplyOut{.Status = 500, .Body = ErrorBody("internal error")};
        }
        const bool keepAlive = request.keep_alive();
        if (out.Later) return RunLater(std::move(out), std::move(in), keepAlive);
        Reply(std::move(out), in.Method, in.Path, keepAlive);
    }

    // Runs the handler's slow part on its pool and answers from the strand.
    void RunLater(HttpReplyOut out, HttpRequestIn in, bool keepAlive) {
        auto later = out.Later;
        const std::string logName = out.LogName;
        // The task takes copies of the method and path, so `in` is still whole for the busy answer
        // if the pool refuses it. Holding `self` keeps the session alive while no stream operation
        // is pending.
        auto task = [self = shared_from_this(), later, logName, method = in.Method, path = in.Path,
                     keepAlive] {
            // Captures the shared state rather than the server, so the check stays valid for work
            // that is still running when the server is gone.
            CancelCheck cancelled = [state = self->state_, fd = self->fd_] {
                return state->Stopping.load() || PeerHungUp(fd);
            };
            HttpReplyOut reply;
            try {
                reply = later->Work(cancelled);
            } catch (const std::exception& e) {
                SKV_LOG_ERROR("world https: slow work failed on {}: {}", path, e.what());
                reply = HttpReplyOut{.Status = 500, .Body = ErrorBody("internal error")};
            }
            // The work may name itself for the log; otherwise the name the handler gave applies.
            if (reply.LogName.empty()) reply.LogName = logName;
            // The stream must not be touched from a pool thread, so the answer goes back through
            // the strand.
            asio::post(self->stream_.get_executor(),
                       [self, reply = std::move(reply), method, path, keepAlive]() mutable {
                           self->Reply(std::move(reply), method, path, keepAlive);
                       });
        };
        // A missing pool and a pool that will not take the task end alike, with a 503 and a hint
        // to retry after one second.
        if (later->Pool != nullptr && later->Pool->TrySubmit(std::move(task))) return;
        HttpReplyOut busy{.Status = 503,
                          .Body = ErrorBody("the server is busy, try again shortly"),
                          .RetryAfterSeconds = 1,
                          .LogName = logName};
        Reply(std::move(busy), in.Method, in.Path, keepAlive);
    }

    // For requests that could not be parsed: `what` stands in the log where the method would be,
    // and the path is a dash.
    void ReplyAndClose(int status, std::string_view text, std::string_view what) {
        HttpReplyOut out{.Status = status, .Body = ErrorBody(text)};
        Reply(std::move(out), std::string(what), "-", false);
    }

    void Reply(HttpReplyOut out, const std::string& method, const std::string& path,
               bool keepAlive) {
        // The asynchronous write uses the response after this function returns, so the completion
        // handler shares its ownership.
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(11);
        response->result(static_cast<unsigned>(out.Status));
        response->set(http::field::server, "skelvora-world");
        response->set(http::field::content_type, out.ContentType);
        if (!out.Allow.empty()) response->set(http::field::allow, out.Allow);
        if (out.RetryAfterSeconds > 0)
            response->set(http::field::retry_after, std::to_string(out.RetryAfterSeconds));
        response->body() = std::move(out.Body);
        response->keep_alive(keepAlive);
        // Sets Content-Length from the body, so it has to run before a HEAD answer's body is
        // cleared; the header then still gives the full size.
        response->prepare_payload();
        // HEAD gets the headers of the answer, never its body.
        if (method == "HEAD") response->body().clear();

        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
                .count();
        SKV_LOG_INFO("{} {} {} {:.1f} ms", method, out.LogName.empty() ? path : out.LogName,
                     out.Status, ms);

        // Sets a new deadline for the write. The one from the read is still on the stream, and
        // slow work may have used it up.
        beast::get_lowest_layer(stream_).expires_after(kWriteTimeout);
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, keepAlive](beast::error_code ec, size_t) {
                // Checked before `keepAlive`, which is false for a 413: the other order would shut
                // the connection down without draining. The end time is fixed once here, so
                // further reads cannot extend it.
                if (!ec && self->drainAfterReply_) {
                    self->drainEnd_ = std::chrono::steady_clock::now() + kDrainTimeout;
                    self->Drain();
                    return;
                }
                if (ec || !keepAlive) {
                    self->Shutdown();
                    return;
                }
                self->Read();
            });
    }

    // Reads what is left of a refused body: up to its declared length, until
    // the client stops sending, or until the drain time is up.
    void Drain() {
        if (drainLeft_ == 0 || std::chrono::steady_clock::now() >= drainEnd_) return Shutdown();
        // Each read gets the shorter of the idle limit and the time remaining: 28 s into the
        // drain, a read may wait 2 s and not 5.
        beast::get_lowest_layer(stream_).expires_after(
            std::min<std::chrono::steady_clock::duration>(
                kDrainIdle, drainEnd_ - std::chrono::steady_clock::now()));
        drainBuffer_.resize(64 * 1024);
        // Asks for no more than the declared rest, so the drain ends at the body's last byte
        // instead of waiting for data that will not come.
        const size_t want =
            static_cast<size_t>(std::min<uint64_t>(drainBuffer_.size(), drainLeft_));
        stream_.async_read_some(asio::buffer(drainBuffer_.data(), want),
                                [self = shared_from_this()](beast::error_code ec, size_t n) {
                                    // Counted before the error is looked at; the minimum keeps the
                                    // counter from going below zero.
                                    self->drainLeft_ -= std::min<uint64_t>(n, self->drainLeft_);
                                    if (ec) return self->Shutdown();
                                    self->Drain();
                                });
    }

    void Shutdown() {
        // Bounds the wait for the peer's part of the TLS goodbye. Whatever the outcome, the socket
        // is closed, and the handler holds what may be the last reference to the session.
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
        stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().close(ignored);
        });
    }

    // `peer_` and `fd_` must stay declared before `stream_`: members are initialized in this
    // order, and both read the socket that `stream_` then takes over by move.
    std::string peer_;
    int fd_; // for the hang-up check of slow work; never closed through it
    beast::ssl_stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    // Refers to the server's own copy. Only OnRead calls it, on threads the server joins before it
    // is destroyed.
    const HttpHandler& handler_;
    size_t bodyLimit_;
    std::shared_ptr<ServerState> state_;
    std::unique_ptr<net::ConnectionLimiter::Slot> slot_;
    // Requests parsed so far. While it is zero the slot is not marked idle, so a new connection is
    // not offered up before its first request.
    uint64_t served_ = 0;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool drainAfterReply_ = false;
    uint64_t drainLeft_ = UINT64_MAX; // unknown length: until the client stops
    std::chrono::steady_clock::time_point drainEnd_;
    std::vector<char> drainBuffer_;
};

// Owns the listening socket, the threads and the limiter. Open prepares everything and starts the
// loop, and Stop undoes it; the destructor calls Stop as well, so a failed Open needs no cleanup
// of its own.
class BeastHttpsServer final : public HttpsServer {
public:
    BeastHttpsServer(HttpHandler handler, const HttpsServerOptions& options)
        : handler_(std::move(handler)), bodyLimit_(options.BodyLimit),
          limiter_(net::ConnectionLimiter::Create(options.Limits)), tls_(ssl::context::tls_server),
          acceptor_(asio::make_strand(io_)), retry_(acceptor_.get_executor()) {}

    ~BeastHttpsServer() override { Stop(); }

    ErrorOr<void> Open(const HttpsServerOptions& options) {
        beast::error_code ec;
        // With these versions switched off, TLS 1.2 is the oldest a client can negotiate.
        tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1);
        tls_.use_certificate_chain_file(options.CertFile.string(), ec);
        if (ec)
            return Error::From("cannot load the server certificate " + options.CertFile.string());
        tls_.use_private_key_file(options.KeyFile.string(), ssl::context::pem, ec);
        if (ec) return Error::From("cannot load the server key " + options.KeyFile.string());

        const auto address = asio::ip::make_address(options.BindAddress, ec);
        if (ec) return Error::From("bad bind address: " + options.BindAddress);
        const tcp::endpoint endpoint(address, options.Port);
        acceptor_.open(endpoint.protocol(), ec);
        // Lets a restarted server bind its port while old connections on it are still in
        // TIME_WAIT.
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            return Error::From("cannot listen on " + options.BindAddress + ":" +
                               std::to_string(options.Port) + ": " + ec.message());
        }
        // Read back from the socket, because a configured port of 0 lets the system choose one.
        port_ = acceptor_.local_endpoint().port();

        // Must come before the threads start: `run` returns as soon as there is no work, and the
        // pending accept is what keeps them going.
        Accept();
        const int threads = options.Threads > 0 ? options.Threads : 1;
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { io_.run(); });
        }
        return {};
    }

    uint16_t Port() const override { return port_; }

    // May be called repeatedly; a second caller waits on the mutex until the first has finished.
    // It must not be called from a request handler, as it joins the threads those run on.
    void Stop() override {
        std::lock_guard lock(stopMutex_);
        if (stopped_) return;
        stopped_ = true;
        state_->Stopping = true; // slow work in progress gives up
        // Handlers still queued will not run any more. One already running is finished first,
        // since the join waits for it.
        io_.stop();
        for (auto& thread : threads_) {
            if (thread.joinable()) thread.join();
        }
        threads_.clear();
        // No thread runs the io_context now: close the port and every open
        // connection so clients see the end at once.
        beast::error_code ignored;
        acceptor_.close(ignored);
        std::lock_guard sessionsLock(sessionsMutex_);
        for (auto& weak : sessions_) {
            if (auto session = weak.lock()) session->ForceClose();
        }
        sessions_.clear();
    }

private:
    // Keeps one accept pending at a time, and the handler starts the next. It runs on the
    // acceptor's strand, as does the retry timer, so the backoff fields need no lock. Each new
    // socket gets a strand of its own.
    void Accept() {
        acceptor_.async_accept(asio::make_strand(io_), [this](beast::error_code ec,
                                                              tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
            if (ec) return AcceptLater(ec);
            backoff_ = kAcceptBackoffFirst;
            // Answers are small: do not let Nagle hold them back for a delayed ACK.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            // Created before admission because the limiter needs the peer's address and a way to
            // evict this very session. The callback holds it weakly, so the limiter does not keep
            // a finished session alive.
            auto session =
                std::make_shared<Session>(std::move(socket), tls_, handler_, bodyLimit_, state_);
            auto slot = limiter_->Admit(session->Peer(), [weak = std::weak_ptr<Session>(session)] {
                if (auto s = weak.lock()) s->Evict();
            });
            if (!slot) {
                SKV_LOG_DEBUG("world https: refused a connection from {} (limits)",
                              session->Peer());
                session->ForceClose();
            } else {
                session->Hold(std::move(slot));
                Track(session);
                session->Run();
            }
            Accept();
        });
    }

    // An accept failed (out of file descriptors, say): wait, then try again.
    void AcceptLater(const beast::error_code& ec) {
        const auto now = std::chrono::steady_clock::now();
        // At most one warning in ten seconds, however often the accept fails in between.
        if (now - lastAcceptWarning_ >= std::chrono::seconds(10)) {
            SKV_LOG_WARN("world https: accept failed ({}); accepting again in {} ms", ec.message(),
                         backoff_.count());
            lastAcceptWarning_ = now;
        }
        // The current delay is used first and doubled afterwards, so the waits run 10, 20, 40 and
        // so on to 640 ms, then stay at 1000. The next successful accept resets them.
        retry_.expires_after(backoff_);
        backoff_ = std::min(backoff_ * 2, kAcceptBackoffMax);
        retry_.async_wait([this](beast::error_code waited) {
            if (!waited && acceptor_.is_open()) Accept();
        });
    }

    // Remembers the session for Stop. The entries are weak and only expired ones are removed, so
    // the list can grow past 256 while that many connections are open.
    void Track(const std::shared_ptr<Session>& session) {
        std::lock_guard lock(sessionsMutex_);
        // Forget finished sessions now and then so the list stays short.
        if (sessions_.size() > 256) {
            std::erase_if(sessions_,
                          [](const std::weak_ptr<Session>& weak) { return weak.expired(); });
        }
        sessions_.push_back(session);
    }

    HttpHandler handler_;
    size_t bodyLimit_;
    std::shared_ptr<ServerState> state_ = std::make_shared<ServerState>();
    std::shared_ptr<net::ConnectionLimiter> limiter_;
    std::mutex sessionsMutex_;
    std::vector<std::weak_ptr<Session>> sessions_;
    ssl::context tls_;
    // Declared after `tls_` and before `acceptor_` and `retry_`, because destruction runs
    // backwards: the two that are built on it go first, and `tls_` outlasts the sessions held by
    // handlers still queued in it.
    asio::io_context io_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    std::chrono::milliseconds backoff_ = kAcceptBackoffFirst;
    std::chrono::steady_clock::time_point lastAcceptWarning_{};
    std::vector<std::thread> threads_;
    uint16_t port_ = 0;
    std::mutex stopMutex_;
    bool stopped_ = false;
};

} // namespace

ErrorOr<std::unique_ptr<HttpsServer>> HttpsServer::Start(const HttpsServerOptions& options,
                                                         HttpHandler handler) {
    auto server = std::make_unique<BeastHttpsServer>(std::move(handler), options);
    // On failure the server object is destroyed on return, which closes whatever Open had opened.
    if (auto opened = server->Open(options); opened.IsError()) return opened.GetError();
    return std::unique_ptr<HttpsServer>(std::move(server));
}

} // namespace skv::world
