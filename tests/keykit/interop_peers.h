// The independent implementations the interoperability tests run, and what a test does when
// one is missing: under CI (CI=true) it fails, since a skipped comparison proves nothing;
// elsewhere it is skipped with the command that installs the peer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace keykit_test {

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

inline std::filesystem::path InteropDir() { return WALLETD_INTEROP_DIR; }

// Debian's interpreter, which python3-botan installs into (a python3 earlier on PATH may
// be another one).
inline constexpr std::string_view kDebianPython = "/usr/bin/python3";

// Why the named peer cannot run here, or "" when it can.
inline std::string MissingPeer(std::string_view peer) {
  if (peer == "sm-crypto" || peer == "sm-crypto-v2") {
    if (std::system("node --version >/dev/null 2>&1") != 0) return "node is not installed";
    if (!std::filesystem::exists(InteropDir() / "node_modules" / peer)) {
      return std::string(peer) + " is not installed: scripts/setup.sh runs npm ci in tests/interop";
    }
    return "";
  }
  if (peer == "botan") {
    const std::string probe = std::string(kDebianPython) + " -c 'import botan2' >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0)
      return "python3-botan is not installed: scripts/setup.sh installs it";
    return "";
  }
  return "unknown peer " + std::string(peer);
}

}  // namespace keykit_test

// Skips the test when `peer` cannot run, or fails it under CI.
#define REQUIRE_INTEROP_PEER(peer)                                                   \
  do {                                                                               \
    const std::string missing_peer = ::keykit_test::MissingPeer(peer);               \
    if (!missing_peer.empty()) {                                                     \
      if (::keykit_test::UnderCi()) FAIL() << missing_peer << " (CI=true: no skip)"; \
      GTEST_SKIP() << missing_peer;                                                  \
    }                                                                                \
  } while (false)
