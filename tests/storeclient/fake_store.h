// The local fake object store (tools/fakestore) run as a child process, and a tinyproxy
// on loopback, for tests that talk HTTP to a store.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "child_process.h"
#include "storeclient/bucket_url.h"
#include "storeclient/credentials.h"
#include "storeclient/http.h"

namespace storeclient_test {

inline constexpr char kSecretId[] = "AKIDfakestore";
inline constexpr char kSecretKey[] = "fakestore+secret/key=";
inline constexpr char kSessionToken[] = "token+with/odd=chars";

// The credentials above, with another secret key where a test wants a refusal.
inline storeclient::Credentials FakeCredentials(std::string secret_key = kSecretKey) {
  return {kSecretId, base::SecretText(std::move(secret_key)), base::SecretText(kSessionToken)};
}

class FakeStore {
 public:
  // Starts the store on an OS-chosen loopback port with the credentials above and a
  // private object directory.
  [[nodiscard]] static base::Result<std::unique_ptr<FakeStore>> Start();
  ~FakeStore();
  FakeStore(const FakeStore&) = delete;
  FakeStore& operator=(const FakeStore&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string origin() const;
  storeclient::BucketUrl bucket() const;

  // Clears faults, objects and the request log.
  [[nodiscard]] base::Status Reset();
  // Merges a JSON fault setting, e.g. R"({"no_etag": true})".
  [[nodiscard]] base::Status Configure(const std::string& json);
  // The stored bytes of `key`; fails when absent.
  [[nodiscard]] base::Result<std::string> Object(const std::string& key);
  // One JSON object per line for every signed request the store saw.
  [[nodiscard]] base::Result<std::string> Log();

 private:
  FakeStore() = default;
  [[nodiscard]] base::Result<storeclient::HttpReply> Control(const std::string& method,
                                                             const std::string& path_and_query,
                                                             std::string body);
  ChildProcess process_;
  std::string directory_;
  int port_ = 0;
  std::shared_ptr<storeclient::Transport> transport_;
};

class Tinyproxy {
 public:
  // Starts tinyproxy in the foreground on a free loopback port, allowing 127.0.0.1.
  [[nodiscard]] static base::Result<std::unique_ptr<Tinyproxy>> Start();
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;
  // "http://127.0.0.1:PORT"
  std::string url() const;

 private:
  Tinyproxy() = default;
  ChildProcess process_;
  std::string config_path_;
  int port_ = 0;
};

// Counts the non-overlapping occurrences of `needle` in `text`.
int CountOf(const std::string& text, const std::string& needle);

// Writes `size` bytes of a fixed pseudo-random pattern to a new temporary file; gives its
// path. The caller removes it.
[[nodiscard]] base::Result<std::string> MakeTempFile(std::size_t size);

// The whole content of a file.
[[nodiscard]] base::Result<std::string> ReadFile(const std::string& path);

}  // namespace storeclient_test
