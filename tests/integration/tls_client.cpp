/*
 * Provides TLS tests with temporary certificates and a small blocking HTTPS client. Pki runs the
 * openssl command line in a temporary directory; a CA has to be made before the certificates it
 * signs, since signing reads its key and certificate files. TlsClient::Connect loads such files,
 * connects to loopback and completes a verified handshake, after which the other methods share
 * that one session. A failed openssl command is recorded as a test failure without stopping the
 * test, while a failed Connect gives null.
 */
#include "integration/tls_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace testing_support {
namespace {

void SetReadTimeout(int fd, std::chrono::milliseconds wait) {
  // Splits the wait into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
  timeval timeout{static_cast<time_t>(wait.count() / 1000),
                  static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
}

void MustRun(const std::string& command) {
  Ran ran = Shell(command);
  if (ran.status != 0) ADD_FAILURE() << command << ": " << ran.output;
}

}  // namespace

Ran Shell(const std::string& command) {
  Ran ran;
  // popen captures standard output only, so error output is merged in to reach the failure
  // message.
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return ran;
  std::array<char, 4096> chunk;
  while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe))
    ran.output.append(chunk.data(), n);
  int status = ::pclose(pipe);
  // A command ended by a signal has no exit code and gives -1.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

Pki::Pki() {
  std::string pattern = (std::filesystem::temp_directory_path() / "walletd-pki-XXXXXX").string();
  // mkdtemp replaces the X's inside `pattern` itself, so the final name is copied to directory_
  // only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  directory_ = pattern;
}

Pki::~Pki() { std::filesystem::remove_all(directory_); }

// The name serves as both file stem and CN and stands unquoted in the command, so it should be a
// plain word. -nodes leaves the key unencrypted, so openssl asks for no passphrase.
void Pki::MakeCa(const std::string& name) {
  MustRun(fmt::format(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout {0}.key "
      "-out {0}.pem -days 30 -subj /CN={1}",
      Path(name), name));
}

void Pki::MakeCertificate(const std::string& name, const std::string& cn, const std::string& ca,
                          int days) {
  std::string extensions = Path(name + ".ext");
  std::ofstream(extensions) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  MustRun(fmt::format(
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout {0}.key -out {0}.csr "
      "-subj '/CN={1}'",
      Path(name), cn));
  // The serial is raised for each certificate, so those from one Pki differ even under the same
  // CA.
  MustRun(fmt::format(
      "openssl x509 -req -in {0}.csr -CA {1}.pem -CAkey {1}.key -set_serial {2} -out {0}.pem "
      "-days {3} -extfile {4}",
      Path(name), Path(ca), ++serial_, days, extensions));
}

std::unique_ptr<TlsClient> TlsClient::Connect(std::uint16_t port, const std::string& ca_file,
                                              const std::string& cert, const std::string& key) {
  auto client = std::unique_ptr<TlsClient>(new TlsClient);
  client->context_ = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_verify(client->context_, SSL_VERIFY_PEER, nullptr);
  if (SSL_CTX_load_verify_locations(client->context_, ca_file.c_str(), nullptr) != 1)
    return nullptr;
  // An empty `cert` means that the client presents no certificate.
  if (!cert.empty() &&
      (SSL_CTX_use_certificate_chain_file(client->context_, cert.c_str()) != 1 ||
       SSL_CTX_use_PrivateKey_file(client->context_, key.c_str(), SSL_FILETYPE_PEM) != 1)) {
    return nullptr;
  }
  client->fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  SetReadTimeout(client->fd_, std::chrono::seconds(10));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(client->fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return nullptr;
  client->ssl_ = SSL_new(client->context_);
  SSL_set_fd(client->ssl_, client->fd_);
  // A chain to the CA proves only who signed; this also ties the certificate to the address being
  // called.
  SSL_set1_host(client->ssl_, "127.0.0.1");
  // Under TLS 1.3 the client can finish its handshake before the server has judged the client
  // certificate, so a refusal may show only at a later read.
  if (SSL_connect(client->ssl_) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return client;
}

TlsClient::~TlsClient() {
  // SSL_free leaves the socket open, because SSL_set_fd does not hand over ownership; it is closed
  // separately. Early returns from Connect come here with ssl_ still null.
  if (ssl_ != nullptr) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
  SSL_CTX_free(context_);
}

bool TlsClient::Send(std::string_view bytes) {
  // SSL_write has no defined result for zero bytes, so empty input counts as sent without calling
  // it.
  return bytes.empty() || SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
}

// Returns the body alone, whatever the status. It needs a Content-Length spelled exactly as below;
// without one it reads until the stream fails and gives nothing.
std::optional<std::string> TlsClient::Get(const std::string& path, bool close) {
  if (!Send(fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n{}\r\n", path,
                        close ? "Connection: close\r\n" : ""))) {
    return std::nullopt;
  }
  std::string reply;
  std::array<char, 4096> chunk;
  while (true) {
    std::size_t end = reply.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::size_t length_at = reply.find("Content-Length: ");
      // A match past the head would be body text, so it does not count. 16 is the length of
      // "Content-Length: ". With `end` at 40 and a length of 5, the reply is complete at 49 bytes.
      if (length_at != std::string::npos && length_at < end) {
        std::size_t length = std::stoul(reply.substr(length_at + 16));
        if (reply.size() >= end + 4 + length) return reply.substr(end + 4, length);
      }
    }
    int n = SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
    if (n <= 0) return std::nullopt;
    reply.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

std::optional<std::string> TlsClient::ReadToClose(std::chrono::milliseconds wait) {
  // Replaces the 10 s set in Connect and stays in force for later reads on this client.
  SetReadTimeout(fd_, wait);
  std::string got;
  std::array<char, 4096> chunk;
  while (true) {
    int n = SSL_read(ssl_, chunk.data(), static_cast<int>(chunk.size()));
    if (n > 0) {
      got.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    int error = SSL_get_error(ssl_, n);
    bool timed_out = error == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK);
    // Cleared only after SSL_get_error, which consults this per-thread queue; leftovers could
    // distort the result of a later call.
    ERR_clear_error();
    if (timed_out) return std::nullopt;
    return got;  // close_notify, end of stream or a reset
  }
}

std::string TlsClient::ServerCn() const {
  // The get1 call takes a reference, which X509_free below gives back. The zeroed buffer makes a
  // certificate without a CN yield an empty string.
  X509* certificate = SSL_get1_peer_certificate(ssl_);
  if (certificate == nullptr) return {};
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
  X509_free(certificate);
  return name;
}

}  // namespace testing_support
