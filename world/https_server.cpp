// Boost.Beast HTTPS server: one strand per connection, a small pool of threads,
// a body limit, clear 4xx answers for what cannot be parsed and one log line a request.
#include "world/https_server.h"

#include "engine/base/log.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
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

constexpr auto kHandshakeTimeout = std::chrono::seconds(15);
constexpr auto kReadTimeout = std::chrono::seconds(60);
constexpr auto kWriteTimeout = std::chrono::seconds(60);
constexpr unsigned kHeaderLimit = 16 * 1024;

std::string ErrorBody(std::string_view text) {
    // Plain JSON text, no request data echoed back.
    std::string body = "{\"error\":\"";
    body += text;
    body += "\"}";
    return body;
}

constexpr size_t kDrainLimit = 4 * 1024 * 1024;
constexpr auto kDrainTimeout = std::chrono::seconds(5);

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, ssl::context& tls, const HttpHandler& handler, size_t bodyLimit)
        : stream_(std::move(socket), tls), handler_(handler), bodyLimit_(bodyLimit) {}

    // Called after the server's threads have stopped: no handler runs concurrently.
    void ForceClose() {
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
            return;
        }
        Read();
    }

    void Read() {
        parser_.emplace();
        parser_->body_limit(bodyLimit_);
        parser_->header_limit(kHeaderLimit);
        beast::get_lowest_layer(stream_).expires_after(kReadTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         beast::bind_front_handler(&Session::OnRead, shared_from_this()));
    }

    void OnRead(beast::error_code ec, size_t) {
        started_ = std::chrono::steady_clock::now();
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

        auto& request = parser_->get();
        HttpRequestIn in;
        in.Method = std::string(request.method_string());
        std::string_view target = request.target();
        const auto question = target.find('?');
        in.Path = std::string(target.substr(0, question));
        if (question != std::string_view::npos) in.Query = std::string(target.substr(question + 1));
        in.ContentType = std::string(request[http::field::content_type]);
        in.Body = std::move(request.body());

        HttpReplyOut out;
        try {
            out = handler_(in);
        } catch (const std::exception& e) {
            SKV_LOG_ERROR("world https: handler failed on {}: {}", in.Path, e.what());
            out = HttpReplyOut{.Status = 500, .Body = ErrorBody("internal error")};
        }
        const bool keepAlive = request.keep_alive();
        Reply(std::move(out), in.Method, in.Path, keepAlive);
    }

    void ReplyAndClose(int status, std::string_view text, std::string_view what) {
        HttpReplyOut out{.Status = status, .Body = ErrorBody(text)};
        Reply(std::move(out), std::string(what), "-", false);
    }

    void Reply(HttpReplyOut out, const std::string& method, const std::string& path,
               bool keepAlive) {
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(11);
        response->result(static_cast<unsigned>(out.Status));
        response->set(http::field::server, "skelvora-world");
        response->set(http::field::content_type, out.ContentType);
        if (!out.Allow.empty()) response->set(http::field::allow, out.Allow);
        response->body() = std::move(out.Body);
        response->keep_alive(keepAlive);
        response->prepare_payload();
        // HEAD gets the headers of the answer, never its body.
        if (method == "HEAD") response->body().clear();

        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
                .count();
        SKV_LOG_INFO("{} {} {} {:.1f} ms", method, out.LogName.empty() ? path : out.LogName,
                     out.Status, ms);

        beast::get_lowest_layer(stream_).expires_after(kWriteTimeout);
        http::async_write(
            stream_, *response,
            [self = shared_from_this(), response, keepAlive](beast::error_code ec, size_t) {
                if (!ec && self->drainAfterReply_) {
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

    void Drain() {
        beast::get_lowest_layer(stream_).expires_after(kDrainTimeout);
        drainBuffer_.resize(16 * 1024);
        stream_.async_read_some(asio::buffer(drainBuffer_),
                                [self = shared_from_this()](beast::error_code ec, size_t n) {
                                    self->drained_ += n;
                                    if (ec || self->drained_ > kDrainLimit) {
                                        self->Shutdown();
                                        return;
                                    }
                                    self->Drain();
                                });
    }

    void Shutdown() {
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
        stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->stream_).socket().close(ignored);
        });
    }

    beast::ssl_stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    const HttpHandler& handler_;
    size_t bodyLimit_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool drainAfterReply_ = false;
    std::vector<char> drainBuffer_;
    size_t drained_ = 0;
};

class BeastHttpsServer final : public HttpsServer {
public:
    BeastHttpsServer(HttpHandler handler, size_t bodyLimit)
        : handler_(std::move(handler)), bodyLimit_(bodyLimit), tls_(ssl::context::tls_server),
          acceptor_(asio::make_strand(io_)) {}

    ~BeastHttpsServer() override { Stop(); }

    ErrorOr<void> Open(const HttpsServerOptions& options) {
        beast::error_code ec;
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
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            return Error::From("cannot listen on " + options.BindAddress + ":" +
                               std::to_string(options.Port) + ": " + ec.message());
        }
        port_ = acceptor_.local_endpoint().port();

        Accept();
        const int threads = options.Threads > 0 ? options.Threads : 1;
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] { io_.run(); });
        }
        return {};
    }

    uint16_t Port() const override { return port_; }

    void Stop() override {
        std::lock_guard lock(stopMutex_);
        if (stopped_) return;
        stopped_ = true;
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
    void Accept() {
        acceptor_.async_accept(
            asio::make_strand(io_), [this](beast::error_code ec, tcp::socket socket) {
                if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
                if (!ec) {
                    // Answers are small: do not let Nagle hold them back for a delayed ACK.
                    beast::error_code ignored;
                    socket.set_option(tcp::no_delay(true), ignored);
                    auto session =
                        std::make_shared<Session>(std::move(socket), tls_, handler_, bodyLimit_);
                    Track(session);
                    session->Run();
                }
                Accept();
            });
    }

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
    std::mutex sessionsMutex_;
    std::vector<std::weak_ptr<Session>> sessions_;
    ssl::context tls_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::vector<std::thread> threads_;
    uint16_t port_ = 0;
    std::mutex stopMutex_;
    bool stopped_ = false;
};

} // namespace

ErrorOr<std::unique_ptr<HttpsServer>> HttpsServer::Start(const HttpsServerOptions& options,
                                                         HttpHandler handler) {
    auto server = std::make_unique<BeastHttpsServer>(std::move(handler), options.BodyLimit);
    if (auto opened = server->Open(options); opened.IsError()) return opened.GetError();
    return std::unique_ptr<HttpsServer>(std::move(server));
}

} // namespace skv::world
