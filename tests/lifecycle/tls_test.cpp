// The listeners over TLS, as the built binary serves them: certificates and keys made here
// with the openssl tool, clients that are curl, openssl s_client and a small OpenSSL client
// of the test's own for what needs a connection held open.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "child_process.h"
#include "integration/test_server.h"
#include "integration/tls_client.h"
#include "walletd_process.h"

namespace lifecycle_test {
namespace {

using namespace std::chrono_literals;
using testing_support::Pki;
using testing_support::Ran;
using testing_support::Shell;
using testing_support::TlsClient;

std::uint16_t FreePort() {
  auto port = storeclient_test::PickFreePort();
  if (!port.has_value()) std::abort();
  return static_cast<std::uint16_t>(*port);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pki_.MakeCa("ca");
    pki_.MakeCa("other-ca");
    pki_.MakeCertificate("server", "server-a", "ca");
    pki_.MakeCertificate("alice", "alice \"ops\"", "ca");
    pki_.MakeCertificate("expired", "old", "ca", -1);
    pki_.MakeCertificate("stranger", "stranger", "other-ca");
    directory_ = MakeTempDirectory();
    port_ = FreePort();
    admin_port_ = FreePort();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  std::vector<std::string> TlsArgs(bool client_ca) const {
    std::vector<std::string> args = {"--listen",   fmt::format("127.0.0.1:{}", port_),
                                     "--tls-cert", pki_.Path("server.pem"),
                                     "--tls-key",  pki_.Path("server.key")};
    if (client_ca) {
      args.push_back("--client-ca");
      args.push_back(pki_.Path("ca.pem"));
    }
    return args;
  }

  base::Result<WalletdProcess> Start(std::vector<std::string> args,
                                     const std::vector<std::string>& environment = {}) {
    auto process = WalletdProcess::Start(args, directory_, environment);
    if (!process.has_value()) return process;
    BASE_RETURN_IF_ERROR(storeclient_test::WaitForPort(port_, 10000));
    return process;
  }

  // curl against the routes' listener; `client` names a certificate of the Pki, or none.
  Ran Curl(const std::string& path, const std::string& client = {},
           const std::string& more = {}) const {
    std::string cert;
    if (!client.empty()) cert = fmt::format("--cert {0}.pem --key {0}.key", pki_.Path(client));
    return Shell(fmt::format("curl -sS --max-time 10 --cacert {} {} {} https://127.0.0.1:{}{}",
                             pki_.Path("ca.pem"), cert, more, port_, path));
  }

  Pki pki_;
  std::string directory_;
  std::uint16_t port_ = 0;
  std::uint16_t admin_port_ = 0;
};

TEST_F(TlsTest, ClientCertificateNameReachesTheConsoleAndTheMetrics) {
  std::vector<std::string> args = TlsArgs(true);
  args.push_back("--admin-listen");
  args.push_back(fmt::format("127.0.0.1:{}", admin_port_));
  auto walletd = Start(args);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();

  // Two requests on one connection: curl reuses it for the second URL.
  Ran twice = Curl("/alive", "alice", fmt::format("https://127.0.0.1:{}/alive", port_));
  EXPECT_EQ(twice.status, 0) << twice.output;
  EXPECT_EQ(twice.output, "okok");
  Ran hashed =
      Curl("/sm3Hash", "alice", "-H 'Content-Type: application/json' -d '{\"data\":\"YWJj\"}'");
  EXPECT_EQ(hashed.status, 0) << hashed.output;
  EXPECT_NE(hashed.output.find("\"digest\""), std::string::npos) << hashed.output;

  Ran scraped =
      Shell(fmt::format("curl -sS --max-time 10 http://127.0.0.1:{}/metrics", admin_port_));
  EXPECT_NE(scraped.output.find("walletd_tls_client_requests_total{cn=\"alice \\\"ops\\\"\"} 3"),
            std::string::npos)
      << scraped.output;

  // The text line: as without TLS, then the name quoted as the path is.
  walletd->Signal(SIGTERM);
  ASSERT_EQ(walletd->WaitForExit(10s), 0);
  std::string out = walletd->Stdout();
  EXPECT_NE(out.find("|       127.0.0.1 | GET      \"/alive\" | cn=\"alice \\\"ops\\\"\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("POST     \"/sm3Hash\" | cn=\"alice \\\"ops\\\"\"\n"), std::string::npos)
      << out;
}

TEST_F(TlsTest, JsonLineCarriesTheClientName) {
  auto walletd = Start(TlsArgs(true), {"WALLETD_LOG_FORMAT=json"});
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  Ran alive = Curl("/alive", "alice");
  EXPECT_EQ(alive.output, "ok");
  walletd->Signal(SIGTERM);
  ASSERT_EQ(walletd->WaitForExit(10s), 0);
  std::string out = walletd->Stdout();
  EXPECT_NE(out.find("\"path\":\"/alive\",\"status\":200,"), std::string::npos) << out;
  EXPECT_NE(out.find("\"outcome\":\"ok\",\"client_cn\":\"alice \\\"ops\\\"\"}\n"),
            std::string::npos)
      << out;
}

TEST_F(TlsTest, WithoutClientCaTheLineIsAsOverPlainHttp) {
  auto walletd = Start(TlsArgs(false));
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  Ran alive = Curl("/alive");
  EXPECT_EQ(alive.status, 0) << alive.output;
  EXPECT_EQ(alive.output, "ok");
  walletd->Signal(SIGTERM);
  ASSERT_EQ(walletd->WaitForExit(10s), 0);
  std::string out = walletd->Stdout();
  EXPECT_NE(out.find("|       127.0.0.1 | GET      \"/alive\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("cn="), std::string::npos) << out;
}

TEST_F(TlsTest, ClientsWithoutAGoodCertificateAreRefusedAtTheHandshake) {
  auto walletd = Start(TlsArgs(true));
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  for (const char* client : {"", "expired", "stranger"}) {
    SCOPED_TRACE(client);
    Ran refused = Curl("/alive", client);
    EXPECT_NE(refused.status, 0) << refused.output;
    EXPECT_EQ(refused.output.find("ok"), std::string::npos) << refused.output;
  }
  // The refusals harmed nothing: a good client is served, and only its request is logged.
  EXPECT_EQ(Curl("/alive", "alice").output, "ok");
  walletd->Signal(SIGTERM);
  ASSERT_EQ(walletd->WaitForExit(10s), 0);
  std::string out = walletd->Stdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

TEST_F(TlsTest, OnlyTls12And13WithAlpnHttp11) {
  auto walletd = Start(TlsArgs(false));
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  auto s_client = [&](const std::string& options) {
    return Shell(
        fmt::format("timeout 10 openssl s_client -connect 127.0.0.1:{} -CAfile {} {} </dev/null",
                    port_, pki_.Path("ca.pem"), options));
  };
  // s_client prints the service's certificate only after a handshake that succeeded.
  constexpr std::string_view kShaken = "-----BEGIN CERTIFICATE-----";
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    Ran shaken = s_client(std::string(version) + " -alpn h2,http/1.1");
    EXPECT_EQ(shaken.status, 0) << shaken.output;
    EXPECT_NE(shaken.output.find(kShaken), std::string::npos) << shaken.output;
    EXPECT_NE(shaken.output.find("ALPN protocol: http/1.1"), std::string::npos) << shaken.output;
    EXPECT_NE(shaken.output.find("Verify return code: 0 (ok)"), std::string::npos) << shaken.output;
  }
  // Older versions and TLS 1.2 ciphers without forward secrecy or AEAD get no handshake.
  for (const char* refused :
       {"-tls1_1 -cipher DEFAULT@SECLEVEL=0", "-tls1 -cipher DEFAULT@SECLEVEL=0",
        "-tls1_2 -cipher AES128-GCM-SHA256", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA"}) {
    SCOPED_TRACE(refused);
    Ran shaken = s_client(refused);
    EXPECT_EQ(shaken.output.find(kShaken), std::string::npos) << shaken.output;
  }
  EXPECT_EQ(Curl("/alive").output, "ok");
}

// Sends `bytes` on a plain TCP connection and waits for the service to close it; gives what
// came back, or nothing when the connection stayed open past `wait`.
std::optional<std::string> SendAndWaitForClose(std::uint16_t port, const std::string& bytes,
                                               std::chrono::seconds wait) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{static_cast<time_t>(wait.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::optional<std::string> received;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    std::string got;
    std::array<char, 4096> chunk;
    while (true) {
      ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
      if (n > 0) {
        got.append(chunk.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || errno == ECONNRESET) received = got;
      break;
    }
  }
  ::close(fd);
  return received;
}

TEST_F(TlsTest, PlainHttpAndSilentClientsAreClosed) {
  auto walletd = Start(TlsArgs(false));
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  // Plain HTTP: the handshake fails on its first bytes and the connection closes, with no
  // HTTP reply.
  auto plain = SendAndWaitForClose(port_, "GET /alive HTTP/1.1\r\nHost: x\r\n\r\n", 5s);
  ASSERT_TRUE(plain.has_value()) << "a plain HTTP request held the connection open";
  EXPECT_EQ(plain->find("HTTP/1.1"), std::string::npos) << *plain;
  // A client that never sends its hello is closed by the handshake time limit (10 s).
  auto start = std::chrono::steady_clock::now();
  auto silent = SendAndWaitForClose(port_, "", 20s);
  ASSERT_TRUE(silent.has_value()) << "a silent client held its connection past 20 s";
  EXPECT_GE(std::chrono::steady_clock::now() - start, 9s);
  EXPECT_EQ(Curl("/alive").output, "ok");
}

// A client that never sends its hello is as idle as a kept connection: past the connection
// limit the oldest of them are closed for new clients, long before the handshake limit.
TEST_F(TlsTest, ClientsStuckBeforeTheHandshakeMakeRoomAsIdleOnesDo) {
  // 256 descriptors: 128 connections over plain HTTP, a third of that over TLS.
  auto walletd = WalletdProcess::Start(TlsArgs(false), directory_, {}, 256);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  ASSERT_TRUE(storeclient_test::WaitForPort(port_, 10000).has_value());
  std::vector<testing_support::Connection> silent;
  for (int i = 0; i < 100; ++i) {
    auto connection = testing_support::Connection::Open(port_, 0, 3s);
    ASSERT_TRUE(connection.has_value()) << connection.error().text();
    silent.push_back(std::move(*connection));
    // Idle times are read from a coarse clock (a few milliseconds a tick): the first client
    // waits longer than a tick before the others come, so that it alone is the oldest.
    if (i == 0) std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(200ms);  // all accepted
  auto client = TlsClient::Connect(port_, pki_.Path("ca.pem"));
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Get("/alive"), "ok");
  auto oldest = silent.front().ReadUntilClosed();  // one still open gives up after 3 s
  ASSERT_TRUE(oldest.has_value()) << oldest.error().text();
  EXPECT_EQ(*oldest, "");
  EXPECT_EQ(client->Get("/alive"), "ok");
}

// A drain closes idle TLS clients, those still before their handshake too, and the
// process ends long before its deadline.
TEST_F(TlsTest, DrainClosesIdleAndHandshakingClients) {
  std::vector<std::string> args = TlsArgs(false);
  args.push_back("--drain-timeout");
  args.push_back("60");
  auto walletd = Start(args);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  auto idle = TlsClient::Connect(port_, pki_.Path("ca.pem"));
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(idle->Get("/alive"), "ok");
  auto silent = testing_support::Connection::Open(port_, 0, 5s);
  ASSERT_TRUE(silent.has_value()) << silent.error().text();
  std::this_thread::sleep_for(200ms);
  walletd->Signal(SIGTERM);
  EXPECT_EQ(idle->ReadToClose(5s), "");
  auto rest = silent->ReadUntilClosed();
  ASSERT_TRUE(rest.has_value()) << rest.error().text();
  EXPECT_EQ(walletd->WaitForExit(5s), 0);
}

// A reply still on its way through the TLS side when the drain begins reaches the client
// whole: the drain ends only once it is written, not when the HTTP connection behind it is
// done (a 16 MiB reply, read only after SIGTERM, outgrows every buffer on the way).
TEST_F(TlsTest, DrainWaitsForARepliesWriteOverTls) {
  std::vector<std::string> args = TlsArgs(false);
  args.push_back("--drain-timeout");
  args.push_back("60");
  auto walletd = Start(args);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  auto post = [](const std::string& path, const std::string& body) {
    return fmt::format(
        "POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Connection: close\r\nContent-Length: {}\r\n\r\n{}",
        path, body.size(), body);
  };
  auto first = TlsClient::Connect(port_, pki_.Path("ca.pem"));
  ASSERT_NE(first, nullptr);
  const std::string words =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  ASSERT_TRUE(first->Send(post("/deriveKeyPair", R"({"mnemonic":")" + words + R"("})")));
  auto pair = first->ReadToClose(10s);
  ASSERT_TRUE(pair.has_value());
  const std::size_t at = pair->find(R"("pubKey":")");
  ASSERT_NE(at, std::string::npos) << *pair;
  const std::string pub = pair->substr(at + 10, pair->find('"', at + 10) - at - 10);

  auto client = TlsClient::Connect(port_, pki_.Path("ca.pem"));
  ASSERT_NE(client, nullptr);
  const std::string plaintext(8u << 20, 'a');
  ASSERT_TRUE(client->Send(
      post("/encryptByPubKey", R"({"pubKey":")" + pub + R"(","data":")" + plaintext + R"("})")));
  std::this_thread::sleep_for(1500ms);  // the reply is made and waits on the client
  walletd->Signal(SIGTERM);
  std::this_thread::sleep_for(1000ms);
  auto reply = client->ReadToClose(30s);
  ASSERT_TRUE(reply.has_value());
  const std::size_t body = reply->find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  // 04 ‖ x ‖ y ‖ C3 ‖ C2: (1 + 32 + 32 + 32 + 8 MiB) bytes in hex, and the envelope around.
  const std::size_t hex_digits = 2 * (97 + plaintext.size());
  EXPECT_EQ(reply->size() - body - 4,
            hex_digits + std::string(R"({"cipherText":"","err":""})").size());
  EXPECT_TRUE(reply->ends_with(R"(","err":""})"))
      << reply->substr(reply->size() - std::min<std::size_t>(reply->size(), 80));
  EXPECT_EQ(walletd->WaitForExit(10s), 0);
}

TEST_F(TlsTest, HangupRotatesFilesUnderLoadWithoutAFailedRequest) {
  pki_.MakeCa("next-ca");
  pki_.MakeCertificate("next", "server-b", "next-ca");
  std::string trusted = pki_.Path("trusted.pem");
  std::ofstream(trusted) << Slurp(pki_.Path("ca.pem")) << Slurp(pki_.Path("next-ca.pem"));
  std::string cert = pki_.Path("live.pem");
  std::string key = pki_.Path("live.key");
  std::filesystem::copy_file(pki_.Path("server.pem"), cert);
  std::filesystem::copy_file(pki_.Path("server.key"), key);
  auto walletd =
      Start({"--listen", fmt::format("127.0.0.1:{}", port_), "--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();

  auto held = TlsClient::Connect(port_, trusted);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->Get("/alive"), "ok");
  EXPECT_EQ(held->ServerCn(), "server-a");

  // New connections, one request each, until told to stop (bounded in count and time).
  std::atomic<bool> stop{false};
  std::atomic<int> served{0};
  std::atomic<int> failed{0};
  std::thread load([&] {
    auto until = std::chrono::steady_clock::now() + 30s;
    for (int i = 0; i < 20000 && !stop && std::chrono::steady_clock::now() < until; ++i) {
      auto client = TlsClient::Connect(port_, trusted);
      if (client != nullptr && client->Get("/alive", true) == "ok") {
        ++served;
      } else {
        ++failed;
      }
    }
  });
  auto wait_for = [&](auto done) {
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  };
  auto server_cn = [&] {
    auto client = TlsClient::Connect(port_, trusted);
    return client == nullptr ? std::string() : client->ServerCn();
  };
  EXPECT_TRUE(wait_for([&] { return served >= 20; }));

  // The new pair replaces the old by rename, each file whole.
  std::filesystem::copy_file(pki_.Path("next.pem"), cert + ".new");
  std::filesystem::copy_file(pki_.Path("next.key"), key + ".new");
  std::filesystem::rename(cert + ".new", cert);
  std::filesystem::rename(key + ".new", key);
  walletd->Signal(SIGHUP);
  EXPECT_TRUE(wait_for([&] { return server_cn() == "server-b"; }));
  int before_bad = served;
  EXPECT_TRUE(wait_for([&] { return served >= before_bad + 20; }));

  // A bad file is reported and the pair in force stays.
  std::ofstream(cert, std::ios::trunc) << "not a certificate\n";
  walletd->Signal(SIGHUP);
  EXPECT_TRUE(wait_for([&] { return walletd->Stderr().find("SIGHUP") != std::string::npos; }));
  EXPECT_EQ(
      walletd->Stderr(),
      fmt::format(
          "walletd: SIGHUP: the TLS files in force stay: invalid --tls-cert \"{}\": want a PEM "
          "certificate, then its chain\n",
          cert));
  EXPECT_EQ(server_cn(), "server-b");
  int after_bad = served;
  EXPECT_TRUE(wait_for([&] { return served >= after_bad + 20; }));
  stop = true;
  load.join();
  EXPECT_EQ(failed, 0);
  EXPECT_GT(served, 60);

  // The connection opened before the rotation goes on with what it began with.
  EXPECT_EQ(held->Get("/alive"), "ok");
  EXPECT_EQ(held->ServerCn(), "server-a");
  walletd->Signal(SIGTERM);
  EXPECT_EQ(walletd->WaitForExit(10s), 0);
}

TEST_F(TlsTest, RefusedFilesNameTheirSettingAndExitWithStatus2) {
  std::string garbage = pki_.Path("garbage.pem");
  std::ofstream(garbage) << "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n";
  std::string missing = pki_.Path("missing.pem");
  struct Refused {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string err;
  } refusals[] = {
      {{"--tls-cert", missing, "--tls-key", pki_.Path("server.key")},
       {},
       fmt::format("walletd: invalid --tls-cert \"{0}\": read {0}: no such file or directory\n",
                   missing)},
      {{"--tls-cert", garbage, "--tls-key", pki_.Path("server.key")},
       {},
       fmt::format("walletd: invalid --tls-cert \"{}\": want a PEM certificate, then its chain\n",
                   garbage)},
      {{"--tls-cert", pki_.Path("server.pem")},
       {fmt::format("WALLETD_TLS_KEY={}", pki_.Path("alice.key"))},
       fmt::format(
           "walletd: invalid WALLETD_TLS_KEY \"{}\": the key does not match the certificate\n",
           pki_.Path("alice.key"))},
      {{"--tls-cert", pki_.Path("server.pem"), "--tls-key", pki_.Path("server.pem")},
       {},
       fmt::format("walletd: invalid --tls-key \"{}\": want a PEM private key, unencrypted\n",
                   pki_.Path("server.pem"))},
      {{"--tls-cert", pki_.Path("server.pem"), "--tls-key", pki_.Path("server.key"), "--client-ca",
        garbage},
       {},
       fmt::format("walletd: invalid --client-ca \"{}\": want PEM CA certificates\n", garbage)},
      {{"--tls-cert", pki_.Path("server.pem")},
       {},
       "walletd: --tls-cert needs --tls-key as well\n"},
      {{},
       {fmt::format("WALLETD_CLIENT_CA={}", pki_.Path("ca.pem"))},
       "walletd: WALLETD_CLIENT_CA needs --tls-cert as well\n"},
      {{"--admin-tls-cert", pki_.Path("server.pem"), "--admin-tls-key", pki_.Path("server.key")},
       {},
       "walletd: --admin-tls-cert needs --admin-listen as well\n"},
  };
  for (const Refused& refused : refusals) {
    SCOPED_TRACE(refused.err);
    std::vector<std::string> args = refused.args;
    args.push_back("--listen");
    args.push_back(fmt::format("127.0.0.1:{}", port_));
    auto run = RunToEnd(args, refused.environment);
    ASSERT_TRUE(run.has_value()) << run.error().text();
    EXPECT_EQ(run->status, 2);
    EXPECT_EQ(run->err, refused.err);
    EXPECT_EQ(run->out, "");
  }
}

TEST_F(TlsTest, AdminListenerTakesItsOwnPair) {
  pki_.MakeCertificate("admin", "admin-server", "ca");
  std::vector<std::string> args = {"--listen",         fmt::format("127.0.0.1:{}", port_),
                                   "--admin-listen",   fmt::format("127.0.0.1:{}", admin_port_),
                                   "--admin-tls-cert", pki_.Path("admin.pem"),
                                   "--admin-tls-key",  pki_.Path("admin.key")};
  auto walletd = Start(args);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  ASSERT_TRUE(storeclient_test::WaitForPort(admin_port_, 10000).has_value());
  auto admin = TlsClient::Connect(admin_port_, pki_.Path("ca.pem"));
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->ServerCn(), "admin-server");
  auto healthy = admin->Get("/healthz");
  EXPECT_TRUE(healthy.has_value());
  // The routes' listener stays plain.
  Ran plain = Shell(fmt::format("curl -sS --max-time 10 http://127.0.0.1:{}/alive", port_));
  EXPECT_EQ(plain.output, "ok");
}

}  // namespace
}  // namespace lifecycle_test
