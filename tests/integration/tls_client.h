// TLS for the tests: certificates made with the openssl tool, and a small blocking TLS
// client for what needs a connection held open or fed in pieces.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;

namespace testing_support {

struct Ran {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs `command` with sh, its output and errors captured.
Ran Shell(const std::string& command);

// A directory of keys and certificates, removed with the object. A failing openssl
// command fails the test.
class Pki {
 public:
  Pki();
  ~Pki();
  Pki(const Pki&) = delete;
  Pki& operator=(const Pki&) = delete;

  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  // A self-signed CA `name`: name.pem, name.key.
  void MakeCa(const std::string& name);
  // A certificate `name` (name.pem, name.key) for common name `cn`, signed by `ca`, valid
  // for `days` (-1: expired), for localhost and 127.0.0.1.
  void MakeCertificate(const std::string& name, const std::string& cn, const std::string& ca,
                       int days = 30);

 private:
  std::string directory_;
  int serial_ = 1;
};

// One TLS connection to 127.0.0.1, requests one after another; reads wait at most 10 s.
class TlsClient {
 public:
  // Connects to `port` trusting `ca_file`, with the client certificate `cert` (and `key`)
  // when given; nothing when the connection or the handshake fails.
  static std::unique_ptr<TlsClient> Connect(std::uint16_t port, const std::string& ca_file,
                                            const std::string& cert = {},
                                            const std::string& key = {});
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Sends GET `path` and gives the reply's body; nothing when the reply does not come whole.
  std::optional<std::string> Get(const std::string& path, bool close = false);
  // Sends `bytes` as they are; false when the connection is gone.
  bool Send(std::string_view bytes);
  // Reads until the service closes the connection, for at most `wait`; gives what came,
  // or nothing when the connection was still open then.
  std::optional<std::string> ReadToClose(std::chrono::milliseconds wait);
  // The common name of the certificate the service presented.
  std::string ServerCn() const;

 private:
  TlsClient() = default;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  int fd_ = -1;
};

}  // namespace testing_support
