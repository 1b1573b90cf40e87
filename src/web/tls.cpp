/*
 * Builds a server-side OpenSSL context from PEM files and reads the common name out of a connected
 * client's certificate. MakeTlsContext sets the protocol policy first, then loads the certificate,
 * its key and the optional client CA in that order. It stops at the first file that fails, so a
 * caller gets either a finished context or an error naming the setting and path. The helpers split
 * the work: ReadWhole fetches the bytes, HoldsCertificate checks them for a certificate, and
 * Refused reports content that was read but not accepted.
 */
#include "web/tls.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <boost/asio/ssl/context.hpp>

#include "base/secret.h"
#include "web/errors.h"

namespace web {
namespace {

namespace ssl = boost::asio::ssl;

// ALPN wire format: a length byte, then the name. With the terminator left off, 9 bytes are passed
// on: 0x08 and the 8 of "http/1.1".
constexpr unsigned char kHttp11[] = "\x08http/1.1";
// Sessions resumed with client certificates need an id context; any fixed bytes do.
constexpr unsigned char kSessionIdContext[] = "walletd";

// Reads the whole file into `out`, sized first: the key's bytes are never left behind in a
// buffer that grew.
base::Status ReadWhole(const TlsFile& file, std::string& out) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.path.c_str(), "rbe"),
                                                     std::fclose);
  if (!in) return base::Fail(errors::TlsFileUnreadable(file.setting, file.path, errno));
  // Asks the open handle rather than the path, so the size and type belong to the very file being
  // read.
  struct stat status {};
  if (::fstat(::fileno(in.get()), &status) != 0)
    return base::Fail(errors::TlsFileUnreadable(file.setting, file.path, errno));
  // Opening a directory for reading can succeed, so the type is checked here; whatever is not a
  // regular file is reported as EISDIR.
  if (!S_ISREG(status.st_mode))
    return base::Fail(errors::TlsFileUnreadable(file.setting, file.path, EISDIR));
  out.resize(static_cast<std::size_t>(status.st_size));
  std::size_t n = std::fread(out.data(), 1, out.size(), in.get());
  if (std::ferror(in.get()))
    return base::Fail(errors::TlsFileUnreadable(file.setting, file.path, EIO));
  // Fewer bytes arrive if the file shrank after fstat; the zero padding is cut off.
  out.resize(n);
  return {};
}

base::Error Refused(const TlsFile& file, std::string_view reason) {
  // OpenSSL's error queue belongs to the thread: an entry left here could be taken for the failure
  // of a later TLS operation.
  ERR_clear_error();
  return errors::TlsFileRefused(file.setting, file.path, reason);
}

// Only http/1.1 is spoken; a client that offers something else goes on without ALPN.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* out_length,
               const unsigned char* offered, unsigned int offered_length, void*) {
  unsigned char* selected = nullptr;
  // Without a common protocol the call still points `selected` at a fallback, so the result
  // decides, not the pointer.
  if (SSL_select_next_proto(&selected, out_length, kHttp11, sizeof(kHttp11) - 1, offered,
                            offered_length) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

// An encrypted key is refused rather than asked for on the terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// Whether `pem` holds at least one certificate.
bool HoldsCertificate(const std::string& pem) {
  // The BIO reads `pem` in place without copying, so the string must outlive it.
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                          BIO_free);
  std::unique_ptr<X509, void (*)(X509*)> certificate(
      PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr), X509_free);
  ERR_clear_error();
  return certificate != nullptr;
}

}  // namespace

base::Result<std::shared_ptr<ssl::context>> MakeTlsContext(const TlsFiles& files) {
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX* native = context->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
  SSL_CTX_set_options(
      native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
  // TLS 1.2 and TLS 1.3 ciphers are set by separate calls. The std::string adds the terminator
  // that a string_view does not promise.
  SSL_CTX_set_cipher_list(native, std::string(kTls12Ciphers).c_str());
  SSL_CTX_set_ciphersuites(native, std::string(kTls13Suites).c_str());
  SSL_CTX_set_alpn_select_cb(native, SelectAlpn, nullptr);
  SSL_CTX_set_session_id_context(native, kSessionIdContext, sizeof(kSessionIdContext) - 1);

  boost::system::error_code ec;
  std::string cert;
  BASE_RETURN_IF_ERROR(ReadWhole(files.cert, cert));
  if (!HoldsCertificate(cert)) return base::Fail(Refused(files.cert, errors::kTlsNoCertificate));
  context->use_certificate_chain(boost::asio::buffer(cert), ec);
  if (ec) return base::Fail(Refused(files.cert, errors::kTlsNoCertificate));
  // The key's text is read straight into the SecretText, with no ordinary string in between.
  base::SecretText key;
  BASE_RETURN_IF_ERROR(ReadWhole(files.key, key.value()));
  std::unique_ptr<BIO, int (*)(BIO*)> key_bio(
      BIO_new_mem_buf(key.data(), static_cast<int>(key.value().size())), BIO_free);
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> private_key(
      PEM_read_bio_PrivateKey(key_bio.get(), nullptr, NoPassphrase, nullptr), EVP_PKEY_free);
  // An encrypted key ends up here too, since NoPassphrase makes the read fail.
  if (!private_key) return base::Fail(Refused(files.key, errors::kTlsNoKey));
  // The certificate is already loaded, so a key that does not belong to it is caught now rather
  // than at the first handshake. The context takes its own reference; `private_key` still frees
  // ours.
  if (SSL_CTX_use_PrivateKey(native, private_key.get()) != 1 ||
      SSL_CTX_check_private_key(native) != 1) {
    return base::Fail(Refused(files.key, errors::kTlsKeyMismatch));
  }

  if (!files.client_ca.path.empty()) {
    std::string ca;
    BASE_RETURN_IF_ERROR(ReadWhole(files.client_ca, ca));
    // Loading authorities can end without an error when the text holds none, so an empty CA file
    // is caught beforehand.
    if (!HoldsCertificate(ca))
      return base::Fail(Refused(files.client_ca, errors::kTlsNoCaCertificate));
    context->add_certificate_authority(boost::asio::buffer(ca), ec);
    if (ec) return base::Fail(Refused(files.client_ca, errors::kTlsNoCaCertificate));
    // The CA names sent to clients, so that a client with several certificates picks one.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(files.client_ca.path.c_str());
    // The context takes ownership of the list, so it is not freed here.
    if (names != nullptr) SSL_CTX_set_client_CA_list(native, names);
    // verify_peer alone would let a client without a certificate through.
    context->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
  }
  ERR_clear_error();
  return context;
}

std::string PeerCommonName(ssl_st* ssl) {
  std::unique_ptr<X509, void (*)(X509*)> certificate(SSL_get1_peer_certificate(ssl), X509_free);
  if (!certificate) return {};
  X509_NAME* subject = X509_get_subject_name(certificate.get());
  // Searching after -1 starts at the first entry; with several common names the first is used.
  int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return {};
  // The subject, entry and data belong to `certificate` and are not freed separately.
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return {};
  // Built from the length, so a NUL byte inside the name does not cut it short.
  std::string name(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return name;
}

}  // namespace web
