/*
 * Runs two helper servers for tests, a Python object store and tinyproxy, each owned by an object
 * whose destructor stops the process and then removes its temporary files. The store reports its
 * port on its first output line, and the calls that reset, configure and inspect it are HTTP
 * requests that Control sends to that port. The proxy gets a port picked beforehand and is handed
 * out once it accepts connections. The free functions count text matches and write or read test
 * files.
 */
#include "fake_store.h"

#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "storeclient/curl_transport.h"
#include "storeclient/url_encoding.h"

namespace storeclient_test {

base::Result<std::unique_ptr<FakeStore>> FakeStore::Start() {
  std::unique_ptr<FakeStore> store(new FakeStore());
  char directory[] = "/tmp/fakestore-test-XXXXXX";
  if (::mkdtemp(directory) == nullptr)
    return base::Fail(base::ErrorKind::kInternal, "mkdtemp failed");
  // Recorded before the process starts, so that a failure below still lets the destructor remove
  // the directory.
  store->directory_ = directory;
  BASE_RETURN_IF_ERROR(store->process_.Start(
      {"python3", FAKESTORE_SCRIPT, "--port", "0", "--secret-id", kSecretId, "--secret-key",
       kSecretKey, "--session-token", kSessionToken, "--dir", store->directory_}));
  // With "--port 0" the system chooses the port, and the script's first line tells which, so this
  // also waits until the script has come up, for 15 s at most.
  BASE_ASSIGN_OR_RETURN(std::string line, store->process_.ReadLine(15000));
  store->port_ = std::stoi(line);
  store->transport_ = storeclient::NewDefaultTransport();
  return store;
}

FakeStore::~FakeStore() {
  // The process ends before its directory goes, so it cannot write there during the removal. The
  // error_code overload keeps filesystem errors from being thrown out of the destructor.
  process_.Stop();
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

std::string FakeStore::origin() const { return fmt::format("http://127.0.0.1:{}", port_); }

storeclient::BucketUrl FakeStore::bucket() const {
  return {"http", fmt::format("127.0.0.1:{}", port_)};
}

base::Result<storeclient::HttpReply> FakeStore::Control(const std::string& method,
                                                        const std::string& path_and_query,
                                                        std::string body) {
  storeclient::HttpRequest request;
  request.method = method;
  request.url = origin() + path_and_query;
  request.body = std::move(body);
  return transport_->RoundTrip(request);
}

base::Status FakeStore::Reset() {
  BASE_ASSIGN_OR_RETURN(auto reply, Control("POST", "/_fake/reset", ""));
  if (reply.status != 200)
    return base::Fail(base::ErrorKind::kInternal, fmt::format("reset: {}", reply.status));
  return {};
}

base::Status FakeStore::Configure(const std::string& json) {
  BASE_ASSIGN_OR_RETURN(auto reply, Control("POST", "/_fake/config", json));
  if (reply.status != 200)
    return base::Fail(base::ErrorKind::kInternal, fmt::format("configure: {}", reply.status));
  return {};
}

base::Result<std::string> FakeStore::Object(const std::string& key) {
  // Escaping keeps a key such as "a&b" one query value.
  BASE_ASSIGN_OR_RETURN(auto reply,
                        Control("GET", "/_fake/object?key=" + storeclient::QueryEscape(key), ""));
  if (reply.status != 200)
    return base::Fail(base::ErrorKind::kInternal, fmt::format("no object {}", key));
  return std::move(reply.body);
}

base::Result<std::string> FakeStore::Log() {
  BASE_ASSIGN_OR_RETURN(auto reply, Control("GET", "/_fake/log", ""));
  // One object per line makes counting easy.
  std::string lines;
  // Brackets, commas and spaces outside the objects are dropped, and the brace that brings depth
  // back to 0 ends a line: [{"a": 1}, {"b": {}}] becomes {"a": 1} and {"b": {}} on two lines.
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : reply.body) {
    if (depth == 0 && (c == '[' || c == ']' || c == ',' || c == ' ')) continue;
    lines.push_back(c);
    // Braces inside a string must not change depth, and a quote after a backslash does not end the
    // string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) lines.push_back('\n');
  }
  return lines;
}

base::Result<std::unique_ptr<Tinyproxy>> Tinyproxy::Start() {
  std::unique_ptr<Tinyproxy> proxy(new Tinyproxy());
  BASE_ASSIGN_OR_RETURN(proxy->port_, PickFreePort());
  char path[] = "/tmp/tinyproxy-test-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return base::Fail(base::ErrorKind::kInternal, "mkstemp failed");
  ::close(fd);
  // Set before the file is written, so the destructor unlinks it on the failure paths below.
  proxy->config_path_ = path;
  std::ofstream config(proxy->config_path_);
  config << "Port " << proxy->port_ << "\nListen 127.0.0.1\nTimeout 600\nAllow 127.0.0.1\n"
         << "MaxClients 100\nLogLevel Critical\n";
  // Closing flushes the settings to disk before the proxy reads them.
  config.close();
  BASE_RETURN_IF_ERROR(proxy->process_.Start({"tinyproxy", "-d", "-c", proxy->config_path_}));
  // On a timeout the early return destroys proxy, which stops the process.
  BASE_RETURN_IF_ERROR(WaitForPort(proxy->port_, 10000));
  return proxy;
}

Tinyproxy::~Tinyproxy() {
  process_.Stop();
  if (!config_path_.empty()) ::unlink(config_path_.c_str());
}

std::string Tinyproxy::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

int CountOf(const std::string& text, const std::string& needle) {
  int count = 0;
  // The search resumes behind the match, so "aa" counts twice in "aaaa". The needle must not be
  // empty, or the position would not advance.
  for (auto at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

base::Result<std::string> MakeTempFile(std::size_t size) {
  char path[] = "/tmp/upload-test-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return base::Fail(base::ErrorKind::kInternal, "mkstemp failed");
  // Seeding with the size gives the same bytes for the same size on each run.
  std::mt19937 random(static_cast<unsigned>(size));
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  // A short write counts as a failure, so a returned path names a file of the full size.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!ok) return base::Fail(base::ErrorKind::kInternal, "write failed");
  return std::string(path);
}

base::Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Fail(base::ErrorKind::kInternal, "cannot open " + path);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace storeclient_test
