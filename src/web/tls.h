// TLS for a listener: the context built from PEM files, the slot connections take it
// from (swapped whole when the files are read again), and what a connection learns of its
// client's certificate.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace boost::asio::ssl {
class context;
}
struct ssl_st;

namespace web {

// A PEM file and the setting that named it ("--tls-cert", "WALLETD_TLS_KEY"), for its texts.
struct TlsFile {
  std::string path;
  std::string setting;
};

// The files of one listener's TLS.
struct TlsFiles {
  TlsFile cert;       // the certificate, then the chain up to (not including) the root
  TlsFile key;        // its private key, unencrypted
  TlsFile client_ca;  // empty path: no client certificate is asked for
};

// TLS 1.2 ciphers offered (OpenSSL names): forward secret, AEAD only. TLS 1.3 keeps
// OpenSSL's default suites (AES-GCM and ChaCha20-Poly1305).
inline constexpr std::string_view kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
inline constexpr std::string_view kTls13Suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// A server context: TLS 1.2 and 1.3, the ciphers above, ALPN http/1.1, and with a client
// CA a certificate from it required of every client. Fails (kInvalidInput or kFileSystem)
// with `invalid <setting> "<path>": <reason>` (web::errors::TlsFileRefused).
[[nodiscard]] base::Result<std::shared_ptr<boost::asio::ssl::context>> MakeTlsContext(
    const TlsFiles& files);

// Where a listener's connections take their context from: each new connection takes the
// current one and keeps it alive, so a swap touches only connections that come after it.
class TlsSlot {
 public:
  TlsSlot(std::shared_ptr<boost::asio::ssl::context> context, bool client_certificates)
      : context_(std::move(context)), client_certificates_(client_certificates) {}
  std::shared_ptr<boost::asio::ssl::context> Get() const { return context_.load(); }
  void Set(std::shared_ptr<boost::asio::ssl::context> context) {
    context_.store(std::move(context));
  }
  // Whether clients present certificates, so that their names go into the console line.
  bool client_certificates() const { return client_certificates_; }

 private:
  std::atomic<std::shared_ptr<boost::asio::ssl::context>> context_;
  const bool client_certificates_;
};

// The common name of the subject of the certificate the client presented; empty when it
// presented none or the subject has no common name.
std::string PeerCommonName(ssl_st* ssl);

}  // namespace web
