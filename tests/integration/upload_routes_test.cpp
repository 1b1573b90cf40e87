// The four upload routes end to end: the real router in-process, the local fake store
// (which checks every signature) and a real tinyproxy on loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <thread>

#include "fake_store.h"
#include "integration/console_capture.h"
#include "integration/test_server.h"

namespace {

using storeclient_test::CountOf;
using storeclient_test::FakeStore;
using storeclient_test::kSecretId;
using storeclient_test::kSecretKey;
using storeclient_test::kSessionToken;
using testing_support::ConsoleCapture;
using testing_support::SendRequest;
using testing_support::TestServer;

// MultipartBody writes this text into the body and kForm names it in the Content-Type, so both
// must come from the same constant or the service finds no parts. A file content used in a test
// must not hold a line break followed by two hyphens and this whole text, since the part would end
// there.
constexpr char kBoundary[] = "UploadBoundary7MA4YWxkTrZu0gW";
// The exact reply of a successful upload, the same text as Envelope("") gives. Tests compare the
// body with it byte for byte, so an extra field or a space in the reply fails them.
const std::string kOk = R"({"err":""})";

// Quotes `text` for JSON, escaping just the quote and the backslash: a\b becomes "a\\b" with its
// quotes. Control characters go through raw, so a caller that puts a line feed into a request body
// gets invalid JSON; Envelope deals with line feeds itself in a second pass.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Envelope(const std::string& err) {
  std::string out = R"({"err":)";
  for (char c : JsonText(err)) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '&': out += "\\u0026"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      default: out += c;
    }
  }
  return out + "}";
}

// A multipart form with `fields` and, when given, a "file" part holding `file`.
std::string MultipartBody(const std::vector<std::pair<std::string, std::string>>& fields,
                          const std::optional<std::string>& file) {
  // Each part is written with the CR LF that ends it, so the next delimiter line can follow
  // directly, whether it belongs to another field, to the file part or to the closing line.
  std::string body;
  for (const auto& [name, value] : fields) {
    body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n",
                        kBoundary, name, value);
  }
  // No file and an empty file are different inputs: std::nullopt leaves the part out, while an
  // empty string still writes the part's headers with zero bytes after them. FormRouteErrors
  // relies on this to get "http: no such file" from the first and "EOF" from the second.
  if (file) {
    body += fmt::format(
        "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"local.bin\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n",
        kBoundary);
    // The CR LF added here belongs to the delimiter that follows and is not part of the file,
    // which is why the stored object can be compared with `file` unchanged.
    body += *file + "\r\n";
  }
  return body + fmt::format("--{}--\r\n", kBoundary);
}

const std::vector<web::Header> kJson = {{"Content-Type", "application/json"}};
const std::vector<web::Header> kForm = {
    {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}};

// Fixture shared by the tests below. One fake store serves the whole suite and is reset before
// each test, while the service and the working directory are new for each test. The service runs
// in this process, so changing the current directory changes it for the service too, and
// /proc/self means the same process to both. Because of that process-wide state, two of these
// tests cannot run at once in one process.
class UploadRoutesTest : public ::testing::Test {
 protected:
  // A failed assertion here only leaves this function, with store_ still null. SetUp checks the
  // pointer again, so the tests then fail with a message instead of using a null store.
  static void SetUpTestSuite() {
    auto store = FakeStore::Start();
    ASSERT_TRUE(store.has_value()) << store.error().text();
    store_ = std::move(*store);
  }
  static void TearDownTestSuite() { store_.reset(); }

  void SetUp() override {
    ASSERT_NE(store_, nullptr);
    ASSERT_TRUE(store_->Reset().has_value());
    // Form uploads write into the working directory: give each test its own.
    char directory[] = "/tmp/upload-routes-XXXXXX";
    // mkdtemp replaces the trailing X characters in place, which is why the template is a local
    // array and not a string literal.
    ASSERT_NE(::mkdtemp(directory), nullptr);
    work_dir_ = directory;
    // The old directory has to be read before the change on the next line; TearDown goes back to
    // it.
    original_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(work_dir_);
  }

  void TearDown() override {
    // The process leaves the directory before it is removed, so the next test does not start from
    // a current directory that no longer exists.
    std::filesystem::current_path(original_dir_);
    std::error_code ignored;
    // The overload with an error code does not report a failure by exception, so cleanup cannot
    // fail a test that has already made its checks.
    std::filesystem::remove_all(work_dir_, ignored);
  }

  // A file of `size` pattern bytes in the test's working directory.
  std::string NewFile(std::size_t size) {
    // ASSERT macros return without a value and cannot be used in a function that returns a string.
    // A failure is therefore recorded with EXPECT and an empty path is returned, and the test goes
    // on with it.
    auto path = storeclient_test::MakeTempFile(size);
    EXPECT_TRUE(path.has_value());
    if (!path.has_value()) return "";
    std::string target = work_dir_ + "/" + std::filesystem::path(*path).filename().string();
    // Moves the file and keeps its name, so it counts among the entries that WorkDirEntries sees.
    // A rename works only within one file system, so the place where MakeTempFile puts its file
    // must share one with /tmp; otherwise this throws.
    std::filesystem::rename(*path, target);
    return target;
  }

  // The names left in the working directory.
  std::vector<std::string> WorkDirEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work_dir_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Waits (bounded) until the working directory holds only `expected` entries.
  std::size_t WaitForEntries(std::size_t expected) {
    // Polls at most 250 times with 20 ms between, about 5 s, which leaves room for a temporary
    // file whose removal lands after the reply. The directory is read once more for the return
    // value, so on a timeout the caller's check reports the real count.
    for (int i = 0; i < 250 && WorkDirEntries().size() != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WorkDirEntries().size();
  }

  // Waits (bounded) until the store's log holds `needle` at least `count` times.
  bool WaitForLog(const std::string& needle, int count) {
    // Up to 500 rounds with 10 ms between, so at least 5 s before giving up. A log that cannot be
    // read counts as "not yet" and is tried again. Callers use this to act at a known point of an
    // upload that runs in another thread.
    for (int i = 0; i < 500; ++i) {
      auto log = store_->Log();
      if (log.has_value() && CountOf(*log, needle) >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string JsonBody(const std::string& ost_path, const std::string& file_path,
                       const std::string& proxy = "", const std::string& secret = kSecretKey) {
    // The doubled brace at the start is fmt's escape for a single one. The object's closing brace
    // is left out of the format on purpose, since proxyAddr may still have to be added before it.
    std::string body = fmt::format(
        R"({{"ostPath":{},"tempSecretId":{},"tempSecretKey":{},"sessionToken":{},"filePath":{})",
        JsonText(ost_path), JsonText(kSecretId), JsonText(secret), JsonText(kSessionToken),
        JsonText(file_path));
    // An empty proxy leaves the field out altogether instead of sending an empty string. The
    // "proxy route binding" case uses that to reach the required-field error.
    if (!proxy.empty()) body += ",\"proxyAddr\":" + JsonText(proxy);
    return body + "}";
  }

  // For the form routes ost_path is a prefix and `name` the rest of the object's URL: origin/dir/
  // with a b.png is stored under dir/a b.png. The file name in the multipart part, local.bin,
  // plays no role in the key.
  std::vector<std::pair<std::string, std::string>> FormFields(const std::string& ost_path,
                                                              const std::string& name,
                                                              const std::string& proxy = "") {
    std::vector<std::pair<std::string, std::string>> fields = {{"ostPath", ost_path},
                                                               {"tempSecretId", kSecretId},
                                                               {"tempSecretKey", kSecretKey},
                                                               {"sessionToken", kSessionToken},
                                                               {"name", name}};
    if (!proxy.empty()) fields.emplace_back("proxyAddr", proxy);
    return fields;
  }

  static std::unique_ptr<FakeStore> store_;
  // Being a member, the service is constructed before SetUp changes the directory and destroyed
  // after TearDown has changed it back.
  TestServer server_;
  std::string work_dir_;
  std::filesystem::path original_dir_;
};

// The static member needs this definition outside the class. It starts out null and stays so when
// the store cannot start.
std::unique_ptr<FakeStore> UploadRoutesTest::store_;

TEST_F(UploadRoutesTest, JsonRoutesDirectAndThroughProxy) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  for (bool through_proxy : {false, true}) {
    SCOPED_TRACE(through_proxy ? "proxy" : "direct");
    ASSERT_TRUE(store_->Reset().has_value());
    // One byte more than 1 MiB, 1048577 bytes, so that the content does not fit a single part and
    // the upload has to send and join two.
    std::string path = NewFile((1 << 20) + 1);
    // The space and the plus sign are there to test the key's encoding: they go into ostPath as
    // they are, and the object must be found under the same literal key, with the signatures still
    // matching.
    std::string key = "dir/json a+b.bin";
    auto reply = SendRequest(
        server_.port(), "POST", through_proxy ? "/uploadToOst/proxy" : "/uploadToOst",
        JsonBody(store_->origin() + "/" + key, path, through_proxy ? (*proxy)->url() : ""), kJson);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, kOk);
    auto stored = store_->Object(key);
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of a megabyte each.
    // The fallback "-" makes an unreadable source file a failure, where an empty fallback could
    // equal an empty object.
    EXPECT_TRUE(*stored == storeclient_test::ReadFile(path).value_or("-"));
    auto log = store_->Log();
    ASSERT_TRUE(log.has_value());
    // HEAD, open, two parts, complete; every signature held.
    EXPECT_EQ(CountOf(*log, "\"verdict\":\"ok\""), 5) << *log;
    // On the proxied route all five requests must carry the proxy's mark, so a client that sent
    // only some of them through the proxy fails here. On the direct route not one may carry it.
    EXPECT_EQ(CountOf(*log, "tinyproxy"), through_proxy ? 5 : 0) << *log;
  }
}

TEST_F(UploadRoutesTest, FormRoutesUploadAndRemoveTheTemporaryFile) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  for (bool through_proxy : {false, true}) {
    SCOPED_TRACE(through_proxy ? "proxy" : "direct");
    ASSERT_TRUE(store_->Reset().has_value());
    // Control bytes, then a line break with two hyphens that looks like the start of a delimiter.
    // A parser that does not compare the whole boundary would cut the file short here.
    std::string content = "form bytes \x01\x02\r\n--not a boundary";
    auto reply = SendRequest(
        server_.port(), "POST", through_proxy ? "/uploadFileToOst/proxy" : "/uploadFileToOst",
        MultipartBody(
            FormFields(store_->origin() + "/dir/", "a b.png", through_proxy ? (*proxy)->url() : ""),
            content),
        kForm);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->body, kOk);
    auto stored = store_->Object("dir/a b.png");
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
    EXPECT_EQ(*stored, content);
    auto log = store_->Log();
    ASSERT_TRUE(log.has_value());
    // The key is checked twice (by the handler and by the service) before the upload.
    EXPECT_EQ(CountOf(*log, "\"method\":\"HEAD\""), 2) << *log;
    // Two HEADs, the open, one part and the complete request: the content is small enough for a
    // single part, unlike the two parts of the JSON test, which reaches the same total with one
    // HEAD.
    EXPECT_EQ(CountOf(*log, "\"verdict\":\"ok\""), 5) << *log;
    EXPECT_EQ(CountOf(*log, "tinyproxy"), through_proxy ? 5 : 0) << *log;
    EXPECT_EQ(WaitForEntries(0), 0u);
  }
}

// Runs one table of failing requests against the JSON routes and checks for each the reply, the
// start of the console output and how many requests reached the store. The last shows where the
// service stopped: 0 means it refused before asking the store, 1 means that the key check was made
// and nothing after it.
TEST_F(UploadRoutesTest, JsonRouteErrors) {
  const std::string origin = store_->origin();
  // Local files that no caller may upload: a FIFO (whose open would block), a device, a
  // link into /proc, and a file with no name left on disk, open in this process as a
  // spilled request body is.
  const std::string fifo = work_dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string proc_link = work_dir_ + "/proc-link";
  std::filesystem::create_symlink("/proc/self/status", proc_link);
  // O_TMPFILE gives a regular file that has no directory entry from the start. It can be reached
  // only through its descriptor, and since the service is this process, /dev/fd/N names it for the
  // service as well.
  int unnamed_fd = ::open(work_dir_.c_str(), O_TMPFILE | O_RDWR, 0600);
  ASSERT_GE(unnamed_fd, 0);
  ASSERT_EQ(::write(unnamed_fd, "spilled", 7), 7);
  const std::string unnamed = "/dev/fd/" + std::to_string(unnamed_fd);
  // A file with a name, held open by this process (which is the service): no spelling of
  // its descriptor reaches it.
  const std::string held = NewFile(10);
  int held_fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(held_fd, 0);
  const std::string n = std::to_string(held_fd);
  const std::string fd_link = work_dir_ + "/fd-link";
  // These links are checked from the outside: neither the path in the request nor its directory
  // mentions /proc or /dev, so a check of the text alone would let them pass.
  std::filesystem::create_symlink("/dev/fd/" + n, fd_link);
  const std::string dev_link = work_dir_ + "/dev-link";
  std::filesystem::create_symlink("/dev", dev_link);
  const std::string fd_dir_link = work_dir_ + "/fd-dir-link";
  // A relative target is resolved from the link's own directory. From /tmp/upload-routes-XXXXXX,
  // two steps up lead to the root, so this ends at /dev/fd.
  std::filesystem::create_symlink("../../dev/./fd", fd_dir_link);
  // Different spellings that lead to the same held file: doubled slashes, dot segments, a path
  // relative to the working directory (two levels below the root), this process by number, and
  // links to the file or to a parent directory. The last one goes through /proc/self/cwd and uses
  // no descriptor, yet is refused in the same way because it passes through /proc.
  const std::vector<std::string> alias_spellings = {
      "/dev/fd/" + n,
      "//dev/./fd/" + n,
      "/dev/../dev/fd/" + n,
      "../../dev/fd/" + n,
      "/proc/self/fd/" + n,
      "/proc/thread-self/fd/" + n,
      fmt::format("/proc/{}/fd/{}", ::getpid(), n),
      fd_link,
      dev_link + "/fd/" + n,
      fd_dir_link + "/" + n,
      "/proc/self/cwd/" + std::filesystem::path(held).filename().string(),
  };
  // Gives a pair: the `err` text of the reply, and the console line, which is the same text after
  // "service.<route> err:" and with a line feed. Both come from one `text`, so the table cannot
  // expect different wordings in the two places.
  auto refused_file = [](const std::string& route, const std::string& text) {
    return std::pair("upload file to ost failed, [err:" + text + "]:",
                     "service." + route + " err:upload file to ost failed, [err:" + text + "]:\n");
  };
  const auto fifo_refused =
      refused_file("UploadToOst", "filePath " + fifo + ": not a regular file");
  const auto device_refused = refused_file("UploadToOst", "filePath /dev/null: not a regular file");
  const auto proc_refused =
      refused_file("UploadToOst", "filePath /proc/self/fd/0: under /proc or /sys");
  const auto link_refused =
      refused_file("UploadToOst", "filePath " + proc_link + ": under /proc or /sys");
  const auto unnamed_refused =
      refused_file("UploadToOst", "filePath " + unnamed + ": no name left on disk");
  const auto directory_refused =
      refused_file("UploadToOst", "read " + work_dir_ + ": is a directory");
  // Credentials that would end a header early, and a store whose upload id holds controls.
  auto with_credentials = [&](const std::string& id, const std::string& token) {
    // The credentials go in without JsonText, so an escape written in a raw string, such as \r\n,
    // reaches the service as a JSON escape and turns into real control characters only when the
    // body is parsed. Quoting them would send a harmless backslash and letter instead.
    return fmt::format(
        R"({{"ostPath":"{}/k","tempSecretId":"{}","tempSecretKey":"s","sessionToken":"{}","filePath":"{}"}})",
        origin, id, token, NewFile(10));
  };
  const std::string forged_id_config =
      R"({"open_body": "<InitiateMultipartUploadResult><Bucket>b</Bucket><Key>k</Key><UploadId>id\n[WALLETD] forged\u001b[2J</UploadId></InitiateMultipartUploadResult>", "part_fail": {"count": 1000, "status": 0}})";
  struct Case {
    std::string name;
    std::string config;  // fault setting of the store, "" for none
    std::string route;
    std::string body;
    std::string err;           // exact, or a prefix when `err_is_prefix`
    // For errors that quote the store's whole reply or hold characters that Envelope does not
    // escape; `err` then gives just the fixed beginning.
    bool err_is_prefix = false;
    std::string console;       // expected start of standard output
    int store_requests = 0;    // -1: not counted
  };
  std::string file = NewFile(10);
  const std::string bad_proxy_error =
      "buildProTransport failed, [err:parse \"127.0.0.1:8080\": first path segment in URL "
      "cannot contain colon]";
  // Local file errors expect one store request, because the key is checked before the file is
  // opened; bad URLs, missing fields, control characters and bad proxy addresses expect none. In
  // the last case the two outputs differ on purpose: the reply carries the upload id's line feed
  // as it came, while the console shows it as a visible \n, so a text from the store cannot start
  // a console line of its own.
  const std::vector<Case> cases = {
      {"key taken", R"({"exists": ["dir/taken.png"]})", "/uploadToOst",
       JsonBody(origin + "/dir/taken.png", file), "key already exists", false,
       "service.UploadToOst err:key already exists\n", 1},
      {"missing local file", "", "/uploadToOst", JsonBody(origin + "/k", "/nonexistent/f"),
       "upload file to ost failed, [err:open /nonexistent/f: no such file or directory]:", false,
       "service.UploadToOst err:upload file to ost failed, [err:open /nonexistent/f: no such "
       "file or directory]:\n",
       1},
      {"store refuses the HEAD", R"({"head_status": 403})", "/uploadToOst",
       JsonBody(origin + "/k", file),
       "head file failed, resp: &{Status:403 Forbidden StatusCode:403 Proto:HTTP/1.1 ", true,
       "service.UploadToOst err:head file failed, resp: &{Status:403 Forbidden", 1},
      {"wrong secret", "", "/uploadToOst", JsonBody(origin + "/k", file, "", "wrong"),
       "head file failed, resp: &{Status:403 Forbidden", true, "service.UploadToOst err:", 1},
      {"object URL that does not parse", "", "/uploadToOst", JsonBody("https://ho st/a", file),
       "parse url failed, [err:parse \"https://ho st/a\": invalid character \" \" in host name]",
       false, "service.UploadToOst err:parse url failed", 0},
      {"missing field", "", "/uploadToOst", R"({"filePath":"x"})",
       "Key: 'UploadToOstReq.OstPath' Error:Field validation for 'OstPath' failed on the "
       "'required' tag\nKey: 'UploadToOstReq.TempSecretId' Error:Field validation for "
       "'TempSecretId' failed on the 'required' tag\nKey: 'UploadToOstReq.TempSecretKey' "
       "Error:Field validation for 'TempSecretKey' failed on the 'required' tag\nKey: "
       "'UploadToOstReq.SessionToken' Error:Field validation for 'SessionToken' failed on the "
       "'required' tag",
       false, "UploadToOst ShouldBind err Key: 'UploadToOstReq.OstPath' Error:", 0},
      {"proxy address without scheme", "", "/uploadToOst/proxy",
       JsonBody(origin + "/k", file, "127.0.0.1:8080"), bad_proxy_error, false,
       "url.Parse error parse \"127.0.0.1:8080\": first path segment in URL cannot contain "
       "colon\nservice.UploadToOstProxy err:" +
           bad_proxy_error + "\n",
       0},
      {"proxy route binding", "", "/uploadToOst/proxy", JsonBody(origin + "/k", file),
       "Key: 'UploadToOstProxyReq.ProxyAddr' Error:Field validation for 'ProxyAddr' failed on "
       "the 'required' tag",
       false, "UploadToOstProxy ShouldBind err Key: 'UploadToOstProxyReq.ProxyAddr'", 0},
      {"FIFO", "", "/uploadToOst", JsonBody(origin + "/k", fifo), fifo_refused.first, false,
       fifo_refused.second, 1},
      {"device", "", "/uploadToOst", JsonBody(origin + "/k", "/dev/null"), device_refused.first,
       false, device_refused.second, 1},
      {"directory", "", "/uploadToOst", JsonBody(origin + "/k", work_dir_), directory_refused.first,
       false, directory_refused.second, 1},
      {"path under /proc", "", "/uploadToOst", JsonBody(origin + "/k", "/proc/self/fd/0"),
       proc_refused.first, false, proc_refused.second, 1},
      {"link into /proc", "", "/uploadToOst", JsonBody(origin + "/k", proc_link),
       link_refused.first, false, link_refused.second, 1},
      {"file without a name", "", "/uploadToOst", JsonBody(origin + "/k", unnamed),
       unnamed_refused.first, false, unnamed_refused.second, 1},
      {"CR LF in the session token", "", "/uploadToOst",
       with_credentials("id", R"(t\r\nX-Injected: 1)"), "sessionToken holds a control character",
       false, "service.UploadToOst err:sessionToken holds a control character\n", 0},
      {"LF in the secret id", "", "/uploadToOst", with_credentials(R"(id\nX: 1)", "t"),
       "tempSecretId holds a control character", false,
       "service.UploadToOst err:tempSecretId holds a control character\n", 0},
      {"store texts with control characters", forged_id_config, "/uploadToOst",
       JsonBody(origin + "/k", file),
       "upload file to ost failed, [err:UploadID id\n[WALLETD] forged", true,
       "service.UploadToOst err:upload file to ost failed, [err:UploadID id\\n[WALLETD] "
       "forged\\x1b[2J, part 1 failed to get resp content.]:\n",
       -1},
  };
  // `cases` is const, so the alias cases, which are generated from the list of spellings, are
  // added to a copy.
  std::vector<Case> all_cases = cases;
  for (const std::string& alias : alias_spellings) {
    const auto refused = refused_file("UploadToOst", "filePath " + alias + ": under /proc or /sys");
    all_cases.push_back({"descriptor alias " + alias, "", "/uploadToOst",
                         JsonBody(origin + "/k", alias), refused.first, false, refused.second, 1});
  }
  for (const Case& c : all_cases) {
    SCOPED_TRACE(c.name);
    // The request count checked below is per case, so the store is reset first; the fault setting
    // is applied after that, since it has to hold for this request.
    ASSERT_TRUE(store_->Reset().has_value());
    if (!c.config.empty()) {
      ASSERT_TRUE(store_->Configure(c.config).has_value());
    }
    ConsoleCapture capture(1);
    auto reply = SendRequest(server_.port(), "POST", c.route, c.body, kJson);
    // The capture ends before the first check, so that messages of a failing assertion go to the
    // test's own output and not into the captured text.
    std::string console = capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    if (c.err_is_prefix) {
      // Envelope ends with a quote and a brace, and those two characters are cut off to get a
      // prefix. For an expected text ab the reply has to start with {"err":"ab and may go on from
      // there.
      EXPECT_TRUE(reply->body.starts_with(Envelope(c.err).substr(0, Envelope(c.err).size() - 2)))
          << reply->body;
    } else {
      EXPECT_EQ(reply->body, Envelope(c.err));
    }
    EXPECT_TRUE(console.starts_with(c.console)) << console;
    // Error texts may quote a failed request or reply, so each case also checks that neither the
    // console nor the reply shows the secret key, the session token or a piece of a signature.
    for (const std::string& secret : {std::string(kSecretKey), std::string(kSessionToken),
                                      std::string("sign="), std::string("q-signature")}) {
      EXPECT_EQ(console.find(secret), std::string::npos) << console;
      EXPECT_EQ(reply->body.find(secret), std::string::npos) << reply->body;
    }
    auto log = store_->Log();
    ASSERT_TRUE(log.has_value());
    if (c.store_requests >= 0) {
      EXPECT_EQ(CountOf(*log, "\"method\""), c.store_requests) << *log;
    }
  }
  ::close(unnamed_fd);
  ::close(held_fd);
}

// The form routes' counterpart of JsonRouteErrors. The replies are compared whole, and each case,
// including those that fail after the temporary file was written, must leave the working directory
// empty.
TEST_F(UploadRoutesTest, FormRouteErrors) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  const std::string origin = store_->origin();
  struct Case {
    std::string name;
    std::string config;
    std::string route;
    std::string body;
    std::vector<web::Header> headers;
    std::string err;
    std::string console;  // expected start of standard output
  };
  const std::string bad_proxy_error =
      "buildProTransport failed, [err:parse \"127.0.0.1:8080\": first path segment in URL "
      "cannot contain colon]";
  auto fields = FormFields(origin + "/dir/", "a.png");
  auto proxy_fields = FormFields(origin + "/dir/", "a.png", (*proxy)->url());
  // An expected console of "[" means that the handler printed nothing of its own before the line
  // that starts with a bracket. When the upload itself fails, the "service.... err:" text is in
  // the reply and not on the console. The wording "fileName is Exist" covers other failures of the
  // key check too, such as a proxy address that does not parse. Placeholder values like "o" are
  // enough where the request is refused before they are used.
  const std::vector<Case> cases = {
      {"no file part", "", "/uploadFileToOst", MultipartBody(fields, std::nullopt), kForm,
       "http: no such file", "Invalid upload file http request, errmsg: http: no such file["},
      {"empty file part", "", "/uploadFileToOst", MultipartBody(fields, ""), kForm, "EOF",
       "File.Read err: EOF["},
      {"key taken", R"({"exists": ["dir/a.png"]})", "/uploadFileToOst", MultipartBody(fields, "x"),
       kForm, "fileName is Exist ,err:key already exists\n", "["},
      {"not multipart",
       "",
       "/uploadFileToOst",
       "ostPath=o&tempSecretId=i&tempSecretKey=k&sessionToken=t&name=n",
       {{"Content-Type", "application/x-www-form-urlencoded"}},
       "request Content-Type isn't multipart/form-data",
       "Invalid upload file http request, errmsg: request Content-Type isn't multipart/form-data"},
      {"missing name", "", "/uploadFileToOst",
       MultipartBody(
           {{"ostPath", "o"}, {"tempSecretId", "i"}, {"tempSecretKey", "k"}, {"sessionToken", "t"}},
           "x"),
       kForm,
       "Key: 'UploadFileToOstReq.Name' Error:Field validation for 'Name' failed on the "
       "'required' tag",
       "UploadToOst ShouldBind err Key: 'UploadFileToOstReq.Name'"},
      {"upload fails after the temporary file was written", R"({"complete_empty_etag": true})",
       "/uploadFileToOst", MultipartBody(fields, "x"), kForm,
       "service.UploadToOst err:upload file to ost failed, [err:response 200 OK, but body "
       "contains an error]:\n",
       "["},
      {"proxy route with an address without scheme", "", "/uploadFileToOst/proxy",
       MultipartBody(FormFields(origin + "/dir/", "a.png", "127.0.0.1:8080"), "x"), kForm,
       "fileName is Exist ,err:" + bad_proxy_error + "\n",
       "url.Parse error parse \"127.0.0.1:8080\": first path segment in URL cannot contain "
       "colon\n["},
      {"proxy route without a file part", "", "/uploadFileToOst/proxy",
       MultipartBody(proxy_fields, std::nullopt), kForm, "http: no such file",
       "Invalid upload file http request, errmsg: http: no such file["},
      {"proxy route with the key taken", R"({"exists": ["dir/a.png"]})", "/uploadFileToOst/proxy",
       MultipartBody(proxy_fields, "x"), kForm, "fileName is Exist ,err:key already exists\n", "["},
      {"proxy route upload fails after the temporary file was written",
       R"({"complete_empty_etag": true})", "/uploadFileToOst/proxy",
       MultipartBody(proxy_fields, "x"), kForm,
       "service.UploadToOstProxy err:upload file to ost failed, [err:response 200 OK, but body "
       "contains an error]:\n",
       "["},
      {"proxy route binding", "", "/uploadFileToOst/proxy", MultipartBody(fields, "x"), kForm,
       "Key: 'UploadFileToOstProxyReq.ProxyAddr' Error:Field validation for 'ProxyAddr' failed "
       "on the 'required' tag",
       "UploadToOstProxy ShouldBind err Key: 'UploadFileToOstProxyReq.ProxyAddr'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store_->Reset().has_value());
    if (!c.config.empty()) {
      ASSERT_TRUE(store_->Configure(c.config).has_value());
    }
    ConsoleCapture capture(1);
    auto reply = SendRequest(server_.port(), "POST", c.route, c.body, c.headers);
    std::string console = capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->status, 200);
    // The expected texts keep their final line feed, which Envelope turns into an escaped \n, so
    // its absence would fail the comparison.
    EXPECT_EQ(reply->body, Envelope(c.err));
    EXPECT_TRUE(console.starts_with(c.console)) << console;
    // Nothing is left in the working directory, whatever the outcome.
    EXPECT_EQ(WaitForEntries(0), 0u);
  }
}

TEST_F(UploadRoutesTest, FormRouteCannotWriteTheTemporaryFile) {
  // A working directory that is gone: the key is free, but no file can be created there.
  ASSERT_EQ(::rmdir(work_dir_.c_str()), 0);
  // rmdir succeeds only because the directory is still empty, and the process stays in it after it
  // is gone. Opening a relative name then fails with "no such file or directory", whatever rights
  // the test runs with.
  ConsoleCapture capture(1);
  auto reply =
      SendRequest(server_.port(), "POST", "/uploadFileToOst",
                  MultipartBody(FormFields(store_->origin() + "/dir/", "a.png"), "x"), kForm);
  std::string console = capture.Finish();
  ASSERT_TRUE(reply.has_value()) << reply.error().text();
  // Step 6 shares step 5's wording.
  static const std::regex kErr(
      R"(\{"err":"fileName is Exist ,err:open [0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}: no such )"
      R"(file or directory\\n"\})");
  // The temporary file's name differs from run to run, so only its shape is checked: groups of 8,
  // 4, 4, 4 and 12 hexadecimal digits. The pattern has to match the whole reply, including the
  // escaped line feed at its end.
  EXPECT_TRUE(std::regex_match(reply->body, kErr)) << reply->body;
  EXPECT_TRUE(console.starts_with("[")) << console;
  EXPECT_FALSE(store_->Object("dir/a.png").has_value());
}

// Points TMPDIR at a directory of its own while it lives, then restores the variable and
// removes the directory, a failed test too. The service reads TMPDIR only while it serves a
// request, and none is in flight when the variable changes.
class ScopedTempDir {
 public:
  ScopedTempDir() {
    // mkdtemp writes the final name into the string's own buffer. On failure the path is cleared,
    // which is what the test checks for and what keeps the destructor from removing anything.
    if (::mkdtemp(path_.data()) == nullptr) path_.clear();
    if (const char* saved = std::getenv("TMPDIR"); saved != nullptr) saved_ = saved;
    ::setenv("TMPDIR", path_.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): see above
  }
  ~ScopedTempDir() {
    // NOLINTBEGIN(concurrency-mt-unsafe): see above
    if (saved_.has_value()) {
      ::setenv("TMPDIR", saved_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // NOLINTEND(concurrency-mt-unsafe)
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would restore the variable and remove the directory a second time, possibly while the
  // first object is still in use.
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_ = "/tmp/upload-routes-tmpdir-XXXXXX";
  // Tells a variable that was not set from one set to an empty text: the destructor unsets it in
  // the first case and puts the empty text back in the second.
  std::optional<std::string> saved_;
};

// While a form upload is under way its file part has no name anywhere, and no descriptor
// of the process (which holds it) can be uploaded by naming /dev/fd/N.
TEST_F(UploadRoutesTest, AFormUploadInFlightCanBeReachedByNoPath) {
  // Declared first so that it is destroyed last. The future from std::async waits in its
  // destructor, so even when an assertion leaves the test early, the upload has ended before
  // TMPDIR changes back and the directory is removed.
  const ScopedTempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::string& temp_dir = temp.path();
  // A second store without the delay takes the probing requests. They are answered without waiting
  // 1 s each, and their log is kept apart from that of the upload in flight.
  auto scan_store = FakeStore::Start();
  ASSERT_TRUE(scan_store.has_value()) << scan_store.error().text();
  // Each store request waits 1 s: the file part is held from the first HEAD's reply on.
  ASSERT_TRUE(store_->Configure(R"({"delay_ms": 1000})").has_value());
  const std::string content(100000, 'q');
  auto upload = std::async(std::launch::async, [&] {
    auto reply = SendRequest(
        server_.port(), "POST", "/uploadFileToOst",
        MultipartBody(FormFields(store_->origin() + "/dir/", "held.bin"), content), kForm);
    return reply.has_value() ? reply->body : reply.error().text();
  });
  // The service's own check comes after the part was written.
  ASSERT_TRUE(WaitForLog("\"method\":\"HEAD\"", 2));
  EXPECT_EQ(WorkDirEntries(), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_empty(temp_dir));
  std::vector<int> descriptors;
  // The numbers are collected before any request is made, since each request opens descriptors of
  // its own. The list also includes the one used to read this directory, which is closed by the
  // time it is tried; naming it has to fail like the rest.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    descriptors.push_back(std::stoi(entry.path().filename().string()));
  }
  int unnamed = 0;
  for (int fd : descriptors) {
    SCOPED_TRACE(fd);
    auto reply = SendRequest(
        server_.port(), "POST", "/uploadToOst",
        JsonBody((*scan_store)->origin() + fmt::format("/fd{}", fd), fmt::format("/dev/fd/{}", fd)),
        kJson);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    // Descriptors may be sockets, named files or already closed, and each kind has its own
    // message, so only the common beginning is checked here.
    EXPECT_TRUE(reply->body.starts_with(R"({"err":"upload file to ost failed, [err:)"))
        << reply->body;
    if (reply->body.find(": no name left on disk]") != std::string::npos) ++unnamed;
  }
  // The form's file part was among them, refused for having no name.
  EXPECT_GE(unnamed, 1);
  EXPECT_EQ(upload.get(), kOk);
  EXPECT_EQ(store_->Object("dir/held.bin").value_or("-"), content);
  auto scan_log = (*scan_store)->Log();
  ASSERT_TRUE(scan_log.has_value());
  // The probes may have asked whether a key exists, but none may have got as far as opening an
  // upload.
  EXPECT_EQ(CountOf(*scan_log, "\"query\":\"uploads\""), 0) << *scan_log;
  EXPECT_TRUE(std::filesystem::is_empty(temp_dir));
}

// The file named is opened once, after the key check: what is stored is the file that was
// checked, even when another file takes its name before the parts are read.
TEST_F(UploadRoutesTest, JsonUploadSendsTheFileItOpened) {
  // Large enough for two parts, so there are reads of the file still to come after the open
  // request.
  const std::string path = NewFile((1 << 20) + 7);
  const std::string original = storeclient_test::ReadFile(path).value_or("-");
  ASSERT_TRUE(store_->Configure(R"({"delay_ms": 1000})").has_value());
  auto upload = std::async(std::launch::async, [&] {
    auto reply = SendRequest(server_.port(), "POST", "/uploadToOst",
                             JsonBody(store_->origin() + "/swapped.bin", path), kJson);
    return reply.has_value() ? reply->body : reply.error().text();
  });
  // The open request comes after the file was opened and before any part is read.
  ASSERT_TRUE(WaitForLog("\"query\":\"uploads\"", 1));
  const std::string replacement = NewFile(10);
  // The rename gives the path to the 10 byte file in one step. A descriptor opened earlier still
  // refers to the old file, whereas a service that opened the path again for a part would send the
  // replacement or fail.
  ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);
  EXPECT_EQ(upload.get(), kOk);
  auto stored = store_->Object("swapped.bin");
  ASSERT_TRUE(stored.has_value()) << stored.error().text();
  EXPECT_TRUE(*stored == original);
}

// With no settings an upload reaches neither the service's own listeners nor an address
// that is never a store, whichever way it is pointed there; nothing is sent to them.
TEST_F(UploadRoutesTest, TheDefaultReachesNeitherTheServiceNorTheMetadataAddress) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  testing_support::TestServerOptions options;
  options.admin = true;
  // A service of its own for this test, with an admin listener in addition to the one for the
  // routes, so that there are two own addresses to aim at.
  TestServer service({}, options);
  const std::string admin = fmt::format("127.0.0.1:{}", service.admin_port());
  const std::string own = fmt::format("127.0.0.1:{}", service.port());
  const std::string file = NewFile(10);
  // `url` is the object's URL as the message prints it, and `host` is the refused host without its
  // port. With a bad proxy the two differ: the URL is still the store's, while the host is the
  // proxy's.
  auto refused = [](const std::string& url, const std::string& host) {
    return fmt::format(
        "head file failed, [err:Head \"{}\": host {} is not among the allowed store hosts]", url,
        host);
  };
  struct Case {
    std::string name;
    std::string route;
    std::string body;
    std::string err;
  };
  const std::string via = (*proxy)->url();
  const std::vector<Case> cases = {
      {"the admin listener", "/uploadToOst", JsonBody("http://" + admin + "/metrics", file),
       refused("http://" + admin + "/metrics", "127.0.0.1")},
      {"the admin listener by name", "/uploadToOst",
       JsonBody(fmt::format("http://localhost:{}/metrics", service.admin_port()), file),
       refused(fmt::format("http://localhost:{}/metrics", service.admin_port()), "localhost")},
      {"the routes' own listener", "/uploadToOst", JsonBody("http://" + own + "/alive", file),
       refused("http://" + own + "/alive", "127.0.0.1")},
      {"the admin listener through the caller's proxy", "/uploadToOst/proxy",
       JsonBody("http://" + admin + "/metrics", file, via),
       refused("http://" + admin + "/metrics", "127.0.0.1")},
      {"the admin listener as the proxy", "/uploadToOst/proxy",
       JsonBody(store_->origin() + "/k", file, "http://" + admin),
       refused(store_->origin() + "/k", "127.0.0.1")},
      {"the metadata address", "/uploadToOst",
       JsonBody("http://169.254.169.254/latest/meta-data", file),
       refused("http://169.254.169.254/latest%2Fmeta-data", "169.254.169.254")},
      {"the metadata address written IPv4-mapped", "/uploadToOst",
       JsonBody("http://[::ffff:169.254.169.254]/k", file),
       refused("http://[::ffff:169.254.169.254]/k", "[::ffff:169.254.169.254]")},
      {"the metadata address through the caller's proxy", "/uploadToOst/proxy",
       JsonBody("http://169.254.169.254/k", file, via),
       refused("http://169.254.169.254/k", "169.254.169.254")},
      {"a link-local proxy", "/uploadToOst/proxy",
       JsonBody(store_->origin() + "/k", file, "http://[fe80::1]:3128"),
       refused(store_->origin() + "/k", "[fe80::1]")},
      {"the unspecified address", "/uploadToOst",
       JsonBody("http://0.0.0.0:" + std::to_string(store_->port()) + "/k", file),
       refused("http://0.0.0.0:" + std::to_string(store_->port()) + "/k", "0.0.0.0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store_->Reset().has_value());
    auto reply = SendRequest(service.port(), "POST", c.route, c.body, kJson);
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->body, Envelope(c.err));
    auto log = store_->Log();
    ASSERT_TRUE(log.has_value());
    // Several cases name the store as their object or by another address, so an empty log shows
    // that the refusal came before anything was sent.
    EXPECT_EQ(CountOf(*log, "\"method\""), 0) << *log;
  }
  // The form routes are held to the same rule at their first check.
  auto form =
      SendRequest(service.port(), "POST", "/uploadFileToOst",
                  MultipartBody(FormFields("http://" + admin + "/", "metrics"), "x"), kForm);
  ASSERT_TRUE(form.has_value()) << form.error().text();
  // The handler's key check fails first, so the refusal comes with that check's wording and a
  // final line feed. The URL in it is already the joined one, prefix plus name.
  EXPECT_EQ(form->body, Envelope("fileName is Exist ,err:" +
                                 refused("http://" + admin + "/metrics", "127.0.0.1") + "\n"));
  // A store on loopback is still reached, directly and through a proxy on loopback.
  for (const std::string& route :
       {std::string("/uploadToOst"), std::string("/uploadToOst/proxy")}) {
    // The counterpart of the refusals: loopback as a whole is not blocked, or the refusals above
    // would prove little and local stores would stop working.
    SCOPED_TRACE(route);
    auto stored = SendRequest(
        service.port(), "POST", route,
        JsonBody(store_->origin() + "/fine" + route, file, route.ends_with("proxy") ? via : ""),
        kJson);
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
    EXPECT_EQ(stored->body, kOk);
  }
}

TEST_F(UploadRoutesTest, ThirtyTwoConcurrentUploads) {
  constexpr int kUploads = 32;
  std::vector<std::string> paths;
  // The sizes run from 65536 to 65567 bytes, each different, so an object stored under another
  // upload's key cannot pass the comparison below.
  for (int i = 0; i < kUploads; ++i) paths.push_back(NewFile(64 * 1024 + i));
  std::vector<std::future<std::string>> replies;
  for (int i = 0; i < kUploads; ++i) {
    // `i` is captured by value because the loop changes it while the tasks run. `paths` is shared
    // by reference, which is fine as it is complete by now and only read.
    replies.push_back(std::async(std::launch::async, [&, i] {
      // Even numbers take the JSON route and odd ones the form route, 16 each, so both kinds of
      // upload overlap.
      std::string route = i % 2 == 0 ? "/uploadToOst" : "/uploadFileToOst";
      std::string key = fmt::format("many/{}.bin", i);
      auto reply =
          i % 2 == 0
              ? SendRequest(server_.port(), "POST", route,
                            JsonBody(store_->origin() + "/" + key, paths[i]), kJson)
              : SendRequest(
                    server_.port(), "POST", route,
                    MultipartBody(FormFields(store_->origin() + "/many/", fmt::format("{}.bin", i)),
                                  storeclient_test::ReadFile(paths[i]).value_or("")),
                    kForm);
      return reply.has_value() ? reply->body : reply.error().text();
    }));
  }
  for (int i = 0; i < kUploads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replies[i].get(), kOk);
    auto stored = store_->Object(fmt::format("many/{}.bin", i));
    ASSERT_TRUE(stored.has_value()) << stored.error().text();
    EXPECT_TRUE(*stored == storeclient_test::ReadFile(paths[i]).value_or("-"));
  }
  // Only the test's own source files remain: every temporary file was deleted.
  EXPECT_EQ(WaitForEntries(kUploads), static_cast<std::size_t>(kUploads));
}

TEST_F(UploadRoutesTest, SlowStoreNeverStallsOtherRoutes) {
  // Every store request waits 1.5 s, so each upload takes at least 6 s.
  ASSERT_TRUE(store_->Configure(R"({"delay_ms": 1500})").has_value());
  constexpr int kUploads = 4;
  // Counted from the upload threads and read by the test's own thread, hence atomic. It goes up
  // only after a reply has arrived, so 0 means that no upload has ended.
  std::atomic<int> finished{0};
  std::vector<std::future<void>> uploads;
  for (int i = 0; i < kUploads; ++i) {
    std::string path = NewFile(10);
    // `path` belongs to one round of the loop and would be gone before the thread uses it, so it
    // is copied together with `i`.
    uploads.push_back(std::async(std::launch::async, [&, i, path] {
      auto reply =
          SendRequest(server_.port(), "POST", "/uploadToOst",
                      JsonBody(store_->origin() + fmt::format("/slow/{}", i), path), kJson);
      EXPECT_TRUE(reply.has_value());
      ++finished;
    }));
  }
  // Gives the four uploads time to reach the store. The pause must stay well below the 6 s that an
  // upload takes, or the check for 0 finished uploads would fail.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto alive = SendRequest(server_.port(), "GET", "/alive");
  ASSERT_TRUE(alive.has_value()) << alive.error().text();
  EXPECT_EQ(alive->body, "ok");
  // /alive answered while every upload was still waiting on the store.
  EXPECT_EQ(finished.load(), 0);
  for (auto& upload : uploads) upload.get();
  EXPECT_EQ(finished.load(), kUploads);
}

// A refused HEAD's reply record shows fixed references, never where the process keeps the
// reply, its request or its TLS state, on the direct and the proxied route alike.
TEST_F(UploadRoutesTest, RefusedHeadShowsNoAddressOfTheProcess) {
  auto proxy = storeclient_test::Tinyproxy::Start();
  ASSERT_TRUE(proxy.has_value()) << proxy.error().text();
  const std::string file = NewFile(10);
  const std::regex record(
      R"(\{"err":"head file failed, resp: \\u0026\{Status:403 Forbidden StatusCode:403 .* )"
      R"(Body:0xc000000000 ContentLength:\d+ .* Request:0xc000000000 TLS:\\u003cnil\\u003e\}"\})");
  // The first element spells out the pair type because a list in bare braces gives the compiler
  // nothing to deduce it from; the second one takes over that type.
  for (const auto& [route, body] :
       {std::pair<std::string, std::string>{"/uploadToOst",
                                            JsonBody(store_->origin() + "/k", file)},
        {"/uploadToOst/proxy", JsonBody(store_->origin() + "/k", file, (*proxy)->url())}}) {
    SCOPED_TRACE(route);
    ASSERT_TRUE(store_->Reset().has_value());
    ASSERT_TRUE(store_->Configure(R"({"head_status": 403})").has_value());
    ConsoleCapture capture(1);
    auto reply = SendRequest(server_.port(), "POST", route, body, kJson);
    // The captured text is not needed; ending the capture here lets the messages of the checks
    // below reach the test output.
    capture.Finish();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_TRUE(std::regex_match(reply->body, record)) << reply->body;
  }
}

// Uploads waiting on the store hold every thread of the wait pool and nothing of the CPU
// pool: a batch and a range are answered meanwhile, and one more upload gets 503 at once.
TEST_F(UploadRoutesTest, UploadsWaitingOnTheStoreLeaveTheBatchesServed) {
  testing_support::TestServerOptions options;
  // Two uploads take both waiting threads, and with a queue of 0 a third has no place to wait,
  // which is what makes the 503 certain.
  options.pools = {.cpu_threads = 2, .wait_threads = 2, .wait_queued = 0};
  // Declared before the futures, so the service outlives them: if an assertion ends the test
  // early, the futures' destructors wait for uploads that still use it.
  TestServer server({}, options);
  // Every store request waits 2 s until the delay is lifted below.
  ASSERT_TRUE(store_->Configure(R"({"delay_ms": 2000})").has_value());
  std::atomic<int> finished{0};
  std::vector<std::future<base::Result<testing_support::HttpReply>>> uploads;
  for (int i = 0; i < 2; ++i) {
    std::string path = NewFile(10);
    uploads.push_back(std::async(std::launch::async, [&, i, path] {
      auto reply =
          SendRequest(server.port(), "POST", "/uploadToOst",
                      JsonBody(store_->origin() + fmt::format("/held/{}", i), path), kJson);
      ++finished;
      return reply;
    }));
  }
  // Both uploads are waiting for the store's answer to their existence check.
  for (int i = 0; i < 500; ++i) {
    auto log = store_->Log();
    // Both HEADs must have arrived before going on. With just one, a waiting thread could still be
    // free and the next upload would be accepted instead of refused. The log is read again after
    // the loop, so that a timeout fails with the log's text.
    if (log.has_value() && CountOf(*log, R"("method":"HEAD")") == 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  auto log = store_->Log();
  ASSERT_TRUE(log.has_value());
  ASSERT_EQ(CountOf(*log, R"("method":"HEAD")"), 2) << *log;

  auto refused = SendRequest(server.port(), "POST", "/uploadToOst",
                             JsonBody(store_->origin() + "/held/refused", NewFile(10)), kJson);
  ASSERT_TRUE(refused.has_value()) << refused.error().text();
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->Header("Retry-After"), "1");
  EXPECT_EQ(refused->body, "server busy, retry later");

  const std::string mnemonic =
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  // A count of 20 from index 0 covers the indexes 0 to 19, so the single pair requested next,
  // index 19, has to equal the last of this range.
  auto range =
      SendRequest(server.port(), "POST", "/deriveKeyPairs",
                  fmt::format(R"({{"mnemonic":"{}","from":0,"count":20}})", mnemonic), kJson);
  ASSERT_TRUE(range.has_value()) << range.error().text();
  EXPECT_EQ(range->status, 200);
  EXPECT_EQ(CountOf(range->body, R"("priKey":"-----BEGIN)"), 20) << range->body;
  auto pair = SendRequest(server.port(), "POST", "/deriveKeyPair",
                          fmt::format(R"({{"mnemonic":"{}","index":19}})", mnemonic), kJson);
  ASSERT_TRUE(pair.has_value()) << pair.error().text();
  // The private key's JSON text, escapes and all: the range's last pair has the same.
  const std::size_t key_start = pair->body.find(R"("priKey":)") + 9;
  // The search text "priKey": is 9 characters long, so the start is the value's opening quote, and
  // the cut ends before the comma in front of "pubKey". The key keeps its quotes and escapes and
  // can be pasted as it is into the next request and into the comparison with the range.
  const std::string pri_key =
      pair->body.substr(key_start, pair->body.find(R"(,"pubKey")") - key_start);
  EXPECT_NE(range->body.find(R"("index":19,"priKey":)" + pri_key), std::string::npos)
      << range->body;

  std::string items;
  for (int i = 0; i < 10; ++i) {
    // The comma goes before each item except the first. The key is inserted without further
    // quoting, since pri_key is JSON text already.
    items += fmt::format(R"({}{{"priKey":{},"data":"text {}"}})", i == 0 ? "" : ",", pri_key, i);
  }
  auto batch =
      SendRequest(server.port(), "POST", "/signBatch", R"({"items":[)" + items + "]}", kJson);
  ASSERT_TRUE(batch.has_value()) << batch.error().text();
  EXPECT_EQ(batch->status, 200);
  EXPECT_EQ(CountOf(batch->body, R"({"err":"","signedData":")"), 10) << batch->body;
  // All of that while both uploads were still waiting on the store.
  EXPECT_EQ(finished.load(), 0);

  // Without this, the requests still to come would each wait another 2 s.
  ASSERT_TRUE(store_->Configure(R"({"delay_ms": 0})").has_value());
  // The held uploads must still succeed, which shows that the refusal of the third one and the
  // work done meanwhile did not disturb them.
  for (auto& upload : uploads) {
    auto reply = upload.get();
    ASSERT_TRUE(reply.has_value()) << reply.error().text();
    EXPECT_EQ(reply->body, kOk);
  }
}

}  // namespace
