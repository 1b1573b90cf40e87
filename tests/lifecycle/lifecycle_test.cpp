// The whole process: its flags and exit statuses, and the drain on SIGTERM and SIGINT. Every
// instance listens on ports the test picks, never the service's real port.
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/system_error.h"
#include "child_process.h"
#include "fake_store.h"
#include "integration/test_server.h"
#include "walletd_process.h"

namespace lifecycle_test {
namespace {

using namespace std::chrono_literals;
using storeclient_test::FakeStore;
using testing_support::Connection;
using testing_support::SendRequest;

// Runs walletd as a child process against a fake store and judges it from outside, by its HTTP
// replies, closed connections, exit statuses and output. The drain tests share a fixture that
// starts the store, picks two ports and makes a directory; each starts walletd, opens its
// connections, sends a signal and watches how the process ends. Unfinished requests are made by
// announcing a longer body than is sent. The remaining tests start walletd themselves, for the
// store host list and for start-up results.
constexpr char kBoundary[] = "DrainBoundary0b1c2d3e";

std::uint16_t FreePort() {
  auto port = storeclient_test::PickFreePort();
  if (!port.has_value()) std::abort();
  return static_cast<std::uint16_t>(*port);
}

// The multipart form of /uploadFileToOst up to the file's bytes, and its closing part.
std::string FormHead(const std::string& ost_path, const std::string& name) {
  std::string head;
  for (auto [field, value] : {std::pair<std::string, std::string>{"ostPath", ost_path},
                              {"name", name},
                              {"tempSecretId", storeclient_test::kSecretId},
                              {"tempSecretKey", storeclient_test::kSecretKey},
                              {"sessionToken", storeclient_test::kSessionToken}}) {
    head += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n",
                        kBoundary, field, value);
  }
  return head + fmt::format(
                    "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n"
                    "Content-Type: application/octet-stream\r\n\r\n",
                    kBoundary);
}

// The leading line break belongs to the delimiter and not to the file, so the stored object must
// not contain it.
std::string FormTail() { return fmt::format("\r\n--{}--\r\n", kBoundary); }

// 64 MiB of a pattern that no shifted copy of itself matches.
std::string Payload() {
  std::string bytes(64u << 20, '\0');
  // Xorshift needs a nonzero start, since zero would map to itself forever. The fixed start gives
  // the same bytes on every run, and each step keeps the lowest byte of the 32-bit state.
  std::uint32_t x = 2463534242u;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

class DrainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = FakeStore::Start();
    ASSERT_TRUE(store.has_value()) << store.error().text();
    store_ = std::move(*store);
    directory_ = MakeTempDirectory();
    port_ = FreePort();
    admin_port_ = FreePort();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  base::Result<WalletdProcess> StartWalletd(int drain_seconds,
                                            const std::vector<std::string>& environment = {}) {
    auto process =
        WalletdProcess::Start({"--listen", fmt::format("127.0.0.1:{}", port_), "--admin-listen",
                               fmt::format("127.0.0.1:{}", admin_port_), "--drain-timeout",
                               std::to_string(drain_seconds)},
                              directory_, environment);
    if (!process.has_value()) return process;
    BASE_RETURN_IF_ERROR(storeclient_test::WaitForPort(port_, 10000));
    BASE_RETURN_IF_ERROR(storeclient_test::WaitForPort(admin_port_, 10000));
    return process;
  }

  // Waits until the admin listener reports the drain.
  void WaitUntilNotReady() {
    // Up to 500 tries with 10 ms between them allow about 5 seconds, plus the time of the
    // requests. A fatal failure here ends only this helper, not the test that called it.
    for (int i = 0; i < 500; ++i) {
      auto ready = SendRequest(admin_port_, "GET", "/readyz");
      ASSERT_TRUE(ready.has_value()) << ready.error().text();
      if (ready->status == 503) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "/readyz never answered 503";
  }

  // A connection with one request in progress: its head and `body_start` are sent, the
  // rest of a body of `body_size` bytes is not.
  static Connection StartedRequest(std::uint16_t port, std::string_view path, std::size_t body_size,
                                   std::string_view content_type, std::string_view body_start) {
    auto connection = Connection::Open(port);
    if (!connection.has_value()) std::abort();
    std::string head = fmt::format(
        "POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: {}\r\nContent-Length: {}\r\n\r\n",
        path, content_type, body_size);
    if (!connection->Send(head).has_value() || !connection->Send(body_start).has_value())
      std::abort();
    return std::move(*connection);
  }

  std::unique_ptr<FakeStore> store_;
  std::string directory_;
  std::uint16_t port_ = 0;
  std::uint16_t admin_port_ = 0;
};

TEST_F(DrainTest, UploadInFlightCompletesWhileNewConnectionsAreRefused) {
  auto walletd = StartWalletd(60);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();

  // An idle keep-alive connection: closed by the drain.
  auto idle = Connection::Open(port_);
  ASSERT_TRUE(idle.has_value());
  ASSERT_TRUE(idle->Send("GET /alive HTTP/1.1\r\nHost: x\r\n\r\n").has_value());
  auto alive = idle->ReadReply();
  ASSERT_TRUE(alive.has_value()) << alive.error().text();
  EXPECT_EQ(alive->body, "ok");

  // A 64 MiB form upload, half sent when the signal comes.
  const std::string payload = Payload();
  const std::string head = FormHead(store_->origin() + "/drain/", "big.bin");
  const std::string tail = FormTail();
  const std::size_t half = payload.size() / 2;
  Connection upload = StartedRequest(
      port_, "/uploadFileToOst", head.size() + payload.size() + tail.size(),
      std::string("multipart/form-data; boundary=") + kBoundary, head + payload.substr(0, half));

  walletd->Signal(SIGTERM);
  WaitUntilNotReady();
  auto healthy = SendRequest(admin_port_, "GET", "/healthz");
  ASSERT_TRUE(healthy.has_value());
  EXPECT_EQ(healthy->status, 200);

  // A request sent after the signal is refused: nothing accepts it any more.
  auto late = SendRequest(port_, "GET", "/alive");
  ASSERT_FALSE(late.has_value());
  EXPECT_NE(late.error().text().find("connect"), std::string::npos) << late.error().text();

  auto idle_rest = idle->ReadUntilClosed();
  ASSERT_TRUE(idle_rest.has_value()) << idle_rest.error().text();
  EXPECT_EQ(*idle_rest, "");

  ASSERT_TRUE(upload.Send(std::string_view(payload).substr(half)).has_value());
  ASSERT_TRUE(upload.Send(tail).has_value());
  auto reply = upload.ReadReply();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"err":""})");
  EXPECT_EQ(reply->Header("Connection"), "close");
  EXPECT_TRUE(reply->Header("X-Request-Id").has_value());

  EXPECT_EQ(walletd->WaitForExit(20s), 0) << walletd->Stderr();
  // Read with the test's own client: the store client refuses replies this large.
  auto stored = SendRequest(static_cast<std::uint16_t>(store_->port()), "GET",
                            "/_fake/object?key=drain%2Fbig.bin");
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_EQ(stored->status, 200);
  EXPECT_TRUE(stored->body == payload) << "stored " << stored->body.size() << " bytes";
  // The form upload's temporary file is gone with the process.
  EXPECT_TRUE(std::filesystem::is_empty(directory_));
}

TEST_F(DrainTest, DeadlineEndsWhatIsLeftAndTheProcessExits) {
  auto walletd = StartWalletd(1);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  // A request whose body never comes.
  Connection stalled = StartedRequest(port_, "/sm3Hash", 100, "application/json", R"({"data":)");
  std::this_thread::sleep_for(100ms);

  auto signalled = std::chrono::steady_clock::now();
  walletd->Signal(SIGTERM);
  EXPECT_EQ(walletd->WaitForExit(5s), 0) << walletd->Stderr();
  // The one-second limit plus slack. A drain that ignored the limit would wait for the stalled
  // body and run past this.
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 3s);
  auto rest = stalled.ReadUntilClosed();
  EXPECT_TRUE(rest.has_value());
}

TEST_F(DrainTest, SecondSignalExitsAtOnce) {
  auto walletd = StartWalletd(60);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  Connection stalled = StartedRequest(port_, "/sm3Hash", 100, "application/json", R"({"data":)");
  std::this_thread::sleep_for(100ms);

  walletd->Signal(SIGINT);
  WaitUntilNotReady();
  EXPECT_FALSE(walletd->WaitForExit(200ms).has_value())
      << "the drain waits for the stalled request";
  auto signalled = std::chrono::steady_clock::now();
  walletd->Signal(SIGINT);
  EXPECT_EQ(walletd->WaitForExit(5s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, 2s);
}

// The json console reports when the service listens, when its drain begins and how it
// ends, one object per line; the text console prints none of these.
TEST_F(DrainTest, JsonConsoleReportsListeningDrainingAndExit) {
  struct Case {
    std::string name;
    std::string format;
    bool stalled_request;
    int signals;
    std::string ending;  // empty: no lines of the service's own
  };
  const Case kCases[] = {
      {"drained", "json", false, 1, "drained"},
      {"deadline", "json", true, 1, "drain_cut"},
      {"second signal", "json", true, 2, "second_signal"},
      {"text format", "text", false, 1, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto walletd = StartWalletd(c.signals == 2 ? 60 : 1, {"WALLETD_LOG_FORMAT=" + c.format});
    ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
    std::optional<Connection> stalled;
    if (c.stalled_request) {
      stalled.emplace(StartedRequest(port_, "/sm3Hash", 100, "application/json", R"({"data":)"));
      std::this_thread::sleep_for(100ms);
    }
    walletd->Signal(SIGTERM);
    if (c.signals == 2) {
      WaitUntilNotReady();
      walletd->Signal(SIGTERM);
    }
    EXPECT_EQ(walletd->WaitForExit(5s), 0) << walletd->Stderr();
    std::string out = walletd->Stdout();
    // The readiness polls of a second signal leave no line: the admin listener logs nothing.
    if (c.ending.empty()) {
      EXPECT_EQ(out, "");
      continue;
    }
    const std::string time = R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z",)";
    const std::string drain_timeout = c.signals == 2 ? "60" : "1";
    std::string want =
        time +
        fmt::format(R"("event":"listening","listen":"127.0.0.1:{}","admin":"127.0.0.1:{}"\}}\n)",
                    port_, admin_port_) +
        time + R"("event":"draining","drain_timeout_s":)" + drain_timeout + R"(\}\n)" +
                       // the stalled request's own line, when the drain closes it
        (c.stalled_request && c.ending == "drain_cut" ? R"((\{"time".*\n)?)" : "") + time +
        R"("event":"exit","status":0,"ending":")" + c.ending + R"("\}\n)";
    EXPECT_TRUE(std::regex_match(out, std::regex(want))) << out;
  }
}

// The store host setting as a caller meets it: a refused store is named in "err" and gets
// no request; a store allowed by name is reached.
TEST(StoreHostsTest, ARefusedStoreIsNamedInTheReplyAndGetsNothing) {
  auto store = FakeStore::Start();
  ASSERT_TRUE(store.has_value()) << store.error().text();
  const std::string directory = MakeTempDirectory();
  const std::string file = directory + "/object.txt";
  { std::ofstream(file) << "contents"; }
  const std::uint16_t port = FreePort();
  auto walletd = WalletdProcess::Start(
      {"--listen", fmt::format("127.0.0.1:{}", port), "--store-hosts", "10.0.0.0/8,localhost"},
      directory);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  ASSERT_TRUE(storeclient_test::WaitForPort(port, 10000).has_value());
  auto upload = [&](const std::string& host, const std::string& key) {
    std::string body = fmt::format(
        R"({{"ostPath":"http://{}:{}/{}","filePath":"{}","tempSecretId":"{}","tempSecretKey":"{}","sessionToken":"{}"}})",
        host, (*store)->port(), key, file, storeclient_test::kSecretId,
        storeclient_test::kSecretKey, storeclient_test::kSessionToken);
    return SendRequest(port, "POST", "/uploadToOst", body, {{"Content-Type", "application/json"}});
  };

  auto log_before = (*store)->Log();
  ASSERT_TRUE(log_before.has_value()) << log_before.error().text();
  auto refused = upload("127.0.0.1", "refused.txt");
  ASSERT_TRUE(refused.has_value()) << refused.error().text();
  EXPECT_EQ(refused->status, 200);
  EXPECT_NE(refused->body.find("host 127.0.0.1 is not among the allowed store hosts"),
            std::string::npos)
      << refused->body;
  auto log_after = (*store)->Log();
  ASSERT_TRUE(log_after.has_value()) << log_after.error().text();
  EXPECT_EQ(*log_after, *log_before);

  auto allowed = upload("localhost", "allowed.txt");
  ASSERT_TRUE(allowed.has_value()) << allowed.error().text();
  EXPECT_EQ(allowed->body, R"({"err":""})");
  std::filesystem::remove_all(directory);
}

// With no store setting the service still never uploads to itself: its routes' port and
// its admin port are refused, named in "err", before anything is sent.
TEST(StoreHostsTest, TheServiceNeverUploadsToItself) {
  const std::string directory = MakeTempDirectory();
  const std::string file = directory + "/object.txt";
  { std::ofstream(file) << "contents"; }
  const std::uint16_t port = FreePort();
  std::uint16_t admin = FreePort();
  while (admin == port) admin = FreePort();
  auto walletd = WalletdProcess::Start({"--listen", fmt::format("127.0.0.1:{}", port),
                                        "--admin-listen", fmt::format("127.0.0.1:{}", admin)},
                                       directory);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  ASSERT_TRUE(storeclient_test::WaitForPort(port, 10000).has_value());
  ASSERT_TRUE(storeclient_test::WaitForPort(admin, 10000).has_value());
  for (std::uint16_t target : {port, admin}) {
    SCOPED_TRACE(target);
    std::string body = fmt::format(
        R"({{"ostPath":"http://127.0.0.1:{}/metrics","filePath":"{}","tempSecretId":"i","tempSecretKey":"k","sessionToken":"t"}})",
        target, file);
    auto reply =
        SendRequest(port, "POST", "/uploadToOst", body, {{"Content-Type", "application/json"}});
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(
        reply->body,
        fmt::format(
            R"({{"err":"head file failed, [err:Head \"http://127.0.0.1:{}/metrics\": host 127.0.0.1 is not among the allowed store hosts]"}})",
            target));
  }
  std::filesystem::remove_all(directory);
}

// Descriptors running short: idle keep-alive clients beyond what descriptors allow make
// room for new ones, the longest-idle first, and the admin listener always answers.
class DescriptorLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = MakeTempDirectory();
    port_ = FreePort();
    admin_port_ = FreePort();
  }
  void TearDown() override { std::filesystem::remove_all(directory_); }

  base::Result<WalletdProcess> StartWalletd(int open_file_limit) {
    auto process =
        WalletdProcess::Start({"--listen", fmt::format("127.0.0.1:{}", port_), "--admin-listen",
                               fmt::format("127.0.0.1:{}", admin_port_)},
                              directory_, {}, open_file_limit);
    if (!process.has_value()) return process;
    BASE_RETURN_IF_ERROR(storeclient_test::WaitForPort(port_, 10000));
    BASE_RETURN_IF_ERROR(storeclient_test::WaitForPort(admin_port_, 10000));
    return process;
  }

  // GET /alive on `connection`, kept open.
  static void ExpectAlive(Connection& connection) {
    ASSERT_TRUE(connection.Send("GET /alive HTTP/1.1\r\nHost: x\r\n\r\n").has_value());
    auto reply = connection.ReadReply();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "ok");
  }

  // Holds `count` served keep-alive connections, each answered before the next opens, with
  // one connection in the middle of a request older than all of them; then a new client
  // and /healthz are answered, the oldest idle connection was closed, the newest and the
  // one in the middle of its request were not.
  void ExpectRoomFor(int count) {
    auto midway = Connection::Open(port_);
    ASSERT_TRUE(midway.has_value()) << midway.error().text();
    ASSERT_TRUE(midway->Send("GET /alive HTTP/1.1\r\nHost: x\r\n").has_value());
    std::vector<Connection> held;
    for (int i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      auto connection = Connection::Open(port_);
      ASSERT_TRUE(connection.has_value()) << connection.error().text();
      ExpectAlive(*connection);
      if (HasFatalFailure()) return;  // the rest would each wait out the read's time limit
      held.push_back(std::move(*connection));
    }
    auto fresh = SendRequest(port_, "GET", "/alive");
    ASSERT_TRUE(fresh.has_value()) << fresh.error().text();
    EXPECT_EQ(fresh->body, "ok");
    auto healthz = SendRequest(admin_port_, "GET", "/healthz");
    ASSERT_TRUE(healthz.has_value()) << healthz.error().text();
    EXPECT_EQ(healthz->status, 200);
    auto oldest = held.front().ReadUntilClosed();  // an open one would time out after 10 s
    ASSERT_TRUE(oldest.has_value()) << oldest.error().text();
    EXPECT_EQ(*oldest, "");
    ExpectAlive(held.back());
    ASSERT_TRUE(midway->Send("\r\n").has_value());
    auto finished = midway->ReadReply();
    ASSERT_TRUE(finished.has_value()) << finished.error().text();
    EXPECT_EQ(finished->body, "ok");
  }

  std::string directory_;
  std::uint16_t port_ = 0;
  std::uint16_t admin_port_ = 0;
};

TEST_F(DescriptorLimitTest, BeyondTheConnectionLimitTheLongestIdleMakeRoom) {
  // 256 descriptors: the routes keep at most 128 connections.
  auto walletd = StartWalletd(256);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  ExpectRoomFor(300);
}

TEST_F(DescriptorLimitTest, OutOfDescriptorsTheLongestIdleMakeRoom) {
  // The limit is lowered once the service runs, below the connection limit it chose: new
  // clients find no descriptor left, the case of descriptors taken by uploads' files.
  auto walletd = StartWalletd(0);
  ASSERT_TRUE(walletd.has_value()) << walletd.error().text();
  auto in_use =
      std::distance(std::filesystem::directory_iterator(fmt::format("/proc/{}/fd", walletd->pid())),
                    std::filesystem::directory_iterator());
  rlimit limit{static_cast<rlim_t>(in_use + 64), static_cast<rlim_t>(in_use + 64)};
  ASSERT_EQ(::prlimit(walletd->pid(), RLIMIT_NOFILE, &limit, nullptr), 0)
      << base::SystemText(errno);
  ExpectRoomFor(200);
}

// Listens on `port` of 127.0.0.1 until destroyed, so that walletd cannot.
class PortHolder {
 public:
  explicit PortHolder(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 1) != 0) {
      std::abort();
    }
  }
  ~PortHolder() { ::close(fd_); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;

 private:
  int fd_;
};

TEST(SettingsAtStartTest, HelpVersionRefusalsAndATakenPort) {
  auto help = RunToEnd({"--help"});
  ASSERT_TRUE(help.has_value()) << help.error().text();
  EXPECT_EQ(help->status, 0);
  EXPECT_TRUE(help->out.starts_with("Usage: walletd [flags]\n")) << help->out;

  auto version = RunToEnd({"--version"});
  ASSERT_TRUE(version.has_value()) << version.error().text();
  EXPECT_EQ(version->status, 0);
  EXPECT_TRUE(version->out.starts_with("walletd ")) << version->out;

  struct Refused {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string err;
  } refusals[] = {
      {{"--drain-timeout", "soon"},
       {},
       "walletd: invalid --drain-timeout \"soon\": want whole seconds from 0 to 3600\n"},
      {{},
       {"WALLETD_LOG_FORMAT=yaml"},
       "walletd: invalid WALLETD_LOG_FORMAT \"yaml\": want text or json\n"},
      {{"--bogus"}, {}, "walletd: unknown flag \"--bogus\" (see walletd --help)\n"},
  };
  for (const Refused& refused : refusals) {
    SCOPED_TRACE(refused.err);
    auto run = RunToEnd(refused.args, refused.environment);
    ASSERT_TRUE(run.has_value()) << run.error().text();
    EXPECT_EQ(run->status, 2);
    EXPECT_EQ(run->err, refused.err);
    EXPECT_EQ(run->out, "");
  }

  // The port is taken: the original line without a line feed, and exit status 1. The
  // address comes from the variable, as a deployment would give it.
  std::uint16_t port = FreePort();
  PortHolder holder(port);
  auto taken = RunToEnd({}, {fmt::format("WALLETD_LISTEN=127.0.0.1:{}", port)});
  ASSERT_TRUE(taken.has_value()) << taken.error().text();
  EXPECT_EQ(taken->status, 1);
  EXPECT_EQ(
      taken->out,
      fmt::format("router.Run err listen tcp 127.0.0.1:{}: bind: address already in use", port));
  EXPECT_EQ(taken->err, "");
}

}  // namespace
}  // namespace lifecycle_test
