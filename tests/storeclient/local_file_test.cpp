/*
 * Pins down which paths LocalFile::Open takes and which it turns away. A fixture keeps one
 * six-byte file open, so the tests can reach that same file by its plain name, through a link to
 * the name, and through descriptor paths under /dev and /proc. Refusals of those aliases are
 * compared by kind and full text. The last test goes the other way: a file with no name fails by
 * path but is accepted once its descriptor is handed to LocalFile::Adopt.
 */
#include "storeclient/local_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fake_store.h"

namespace storeclient {
namespace {

// A named file of this process, open as the service holds one for a request, and links
// that lead to its descriptor.
class LocalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char directory[] = "/tmp/local-file-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    dir_ = directory;
    auto made = storeclient_test::MakeTempFile(6);
    ASSERT_TRUE(made.has_value());
    path_ = dir_ + "/held";
    std::filesystem::rename(*made, path_);
    fd_ = ::open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    // SetUp may stop at a failed assertion before the open; fd_ is then still -1 and there is
    // nothing to close.
    if (fd_ >= 0) ::close(fd_);
    std::filesystem::remove_all(dir_);
  }

  std::string dir_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(LocalFileTest, TheFileItselfOpensWithItsSize) {
  auto file = LocalFile::Open(path_);
  ASSERT_TRUE(file.has_value()) << file.error().text();
  EXPECT_EQ(file->size(), 6u);
  char byte = 0;
  // Offset 5 is the last of the six bytes, so this read shows that the descriptor covers the
  // reported size.
  EXPECT_EQ(::pread(file->fd(), &byte, 1, 5), 1);
  // A plain link to it is no alias: it names the file, not a descriptor.
  std::filesystem::create_symlink(path_, dir_ + "/plain-link");
  EXPECT_TRUE(LocalFile::Open(dir_ + "/plain-link").has_value());
}

TEST_F(LocalFileTest, EveryDescriptorAliasIsRefused) {
  const std::string n = std::to_string(fd_);
  std::filesystem::create_symlink("/dev/fd/" + n, dir_ + "/to-fd");
  std::filesystem::create_symlink("/proc/self", dir_ + "/to-self");
  // A relative link, resolved inside dir_: two links must be followed before /dev/fd appears.
  std::filesystem::create_symlink("to-fd", dir_ + "/to-to-fd");
  std::filesystem::create_symlink("/dev/stdin", dir_ + "/to-stdin");
  // The held file as standard input: /dev/stdin and its links lead to it.
  int saved_stdin = ::dup(0);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(::dup2(fd_, 0), 0);
  // Doubled slashes, dot segments and links hide the prefix, so comparing the start of the path
  // text would miss several of these.
  const std::vector<std::string> aliases = {
      "/dev/fd/" + n,
      "//dev//fd/" + n,
      "/dev/./fd/./" + n,
      "/tmp/../dev/fd/" + n,
      "/dev/stdin",
      "/dev/fd/0",
      "/proc/self/fd/" + n,
      "/proc/thread-self/fd/" + n,
      fmt::format("/proc/{}/fd/{}", ::getpid(), n),
      "/proc/self/root" + path_,
      dir_ + "/to-fd",
      dir_ + "/to-to-fd",
      dir_ + "/to-self/fd/" + n,
      dir_ + "/to-stdin",
  };
  for (const std::string& alias : aliases) {
    SCOPED_TRACE(alias);
    auto file = LocalFile::Open(alias);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().kind(), base::ErrorKind::kInvalidInput);
    // The message shows the path as the caller gave it, even where a link led to /proc.
    EXPECT_EQ(file.error().text(), "filePath " + alias + ": under /proc or /sys");
  }
  // Standard input belongs to the whole process, so later tests need it back.
  ASSERT_EQ(::dup2(saved_stdin, 0), 0);
  ::close(saved_stdin);
}

TEST_F(LocalFileTest, AnUnnamedFileIsOnlyReachedByItsDescriptor) {
  int unnamed = ::open(dir_.c_str(), O_TMPFILE | O_RDWR, 0600);
  ASSERT_GE(unnamed, 0);
  ASSERT_EQ(::write(unnamed, "abc", 3), 3);
  const std::string alias = fmt::format("/dev/fd/{}", unnamed);
  auto by_path = LocalFile::Open(alias);
  ASSERT_FALSE(by_path.has_value());
  EXPECT_EQ(by_path.error().text(), "filePath " + alias + ": no name left on disk");
  auto adopted = LocalFile::Adopt(unnamed, "unnamed");
  ASSERT_TRUE(adopted.has_value()) << adopted.error().text();
  EXPECT_EQ(adopted->size(), 3u);
  // The directory holds the held file alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

}  // namespace
}  // namespace storeclient
