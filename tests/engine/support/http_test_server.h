// A loopback HTTP/1.1 server for the HTTP client's tests, plain or TLS with a
// self-signed certificate made at run time. Routes:
//   /ok       200 OK, echoes the request body
//   /missing  404 Not Found
//   /slow     never answers (until the server stops)
//   /stall    200 with a 1000-byte body of which it sends 10 bytes, then stalls
//   /bytes/N  200 with N bytes of the pattern 0,1,...,255,0,...
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace skv::test {

// A self-signed certificate and key for 127.0.0.1 in a fresh temp folder,
// made by the openssl tool; removed with the object.
class SelfSignedCert {
public:
    SelfSignedCert();
    ~SelfSignedCert();
    const std::filesystem::path& CertFile() const { return cert_; }
    const std::filesystem::path& KeyFile() const { return key_; }
    bool Valid() const;

private:
    std::filesystem::path dir_, cert_, key_;
};

class HttpTestServer {
public:
    // Plain HTTP, or TLS when `cert` is given.
    explicit HttpTestServer(const SelfSignedCert* cert = nullptr);
    ~HttpTestServer();

    uint16_t Port() const;
    std::string Url(const std::string& path) const;
    // Head (request line and headers) of the last request received.
    std::string LastRequestHead() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace skv::test
