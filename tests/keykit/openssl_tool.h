// A fixture for the tests that run the openssl command-line tool on our texts: a fresh
// directory for each test's files, removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace keykit_test {

class OpenSslToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keykit-openssl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(std::string_view name, std::string_view content) const {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  std::string Read(std::string_view name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Runs `command` in the directory: whether it exited 0, and its output and error text.
  std::pair<bool, std::string> Run(const std::string& command) const {
    std::string full = "cd '" + dir_.string() + "' && " + command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) return {false, "popen failed"};
    std::string output;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
    return {pclose(pipe) == 0, output};
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace keykit_test
