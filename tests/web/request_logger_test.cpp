/*
 * Pins down the exact text of a request's log line and the choice of whether a console gets
 * colours. The fixture builds one standard line with a fixed time, each test changes the fields it
 * is about, and FormatLogLine must return the expected text byte for byte or contain it. Columns
 * have minimum widths: 3 for the status, 13 for the elapsed time, 15 for the address and 7 for the
 * method, and longer content pushes the rest along. The final test asks ColourConsole about a
 * plain file and a pseudo-terminal.
 */
#include "web/request_logger.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <gtest/gtest.h>

#include "web/local_time.h"

namespace web {
namespace {

using namespace std::chrono_literals;

class FormatLogLineTest : public ::testing::Test {
 protected:
  // The line a test starts from. 1234567 ns shows as 1.234567ms, 10 characters that get 3 spaces
  // in front to fill the column of 13.
  LogLine Line() const {
    LogLine line;
    line.completed = completed_;
    line.status = 200;
    line.elapsed = 1234567ns;
    line.client_address = "127.0.0.1";
    line.method = "GET";
    line.path = "/alive";
    return line;
  }
  std::string Stamp() const { return LocalTimeText(completed_, " - "); }

  // Taken once per test, so that Stamp and the formatted line show the same time even if the clock
  // moves on in between.
  std::chrono::system_clock::time_point completed_ = std::chrono::system_clock::now();
};

TEST_F(FormatLogLineTest, PlainLineLayout) {
  EXPECT_EQ(
      FormatLogLine(Line(), false),
      "[WALLETD] " + Stamp() + " | 200 |    1.234567ms |       127.0.0.1 | GET      \"/alive\"\n");
}

// A TLS client's certificate name goes after the target, quoted and escaped as the path,
// so that the columns before it stay those of the plain line.
TEST_F(FormatLogLineTest, ClientNameFollowsTheTargetQuoted) {
  struct Case {
    std::string cn;
    std::string shown;
  } cases[] = {
      {"alice", " | cn=\"alice\""},
      {"", " | cn=\"\""},
      {"a \"b\" | c\n", " | cn=\"a \\\"b\\\" | c\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cn);
    LogLine line = Line();
    line.raw_query = "x=1";
    // The line holds a pointer, so the name must live until the line has been formatted.
    line.client_cn = &c.cn;
    EXPECT_EQ(FormatLogLine(line, false),
              "[WALLETD] " + Stamp() +
                  " | 200 |    1.234567ms |       127.0.0.1 | GET      \"/alive?x=1\"" + c.shown +
                  "\n");
  }
}

TEST_F(FormatLogLineTest, WidthsCountCharactersNotBytes) {
  LogLine line = Line();
  line.elapsed = 512300ns;  // "512.3µs": 7 characters, 8 bytes
  line.status = 404;
  line.method = "OPTIONS";
  line.client_address = "2001:db8:1234:5678::1";  // wider than its column
  // The time gets 6 spaces of padding for its 7 characters, where counting bytes would give 5. The
  // address is 21 characters long and is printed whole, not cut to its column.
  EXPECT_EQ(FormatLogLine(line, false), "[WALLETD] " + Stamp() +
                                            " | 404 |       512.3\u00b5s | 2001:db8:1234:5678::1 |"
                                            " OPTIONS  \"/alive\"\n");
}

TEST_F(FormatLogLineTest, QueryGoesInsideTheQuotesAndErrorsFollow) {
  LogLine line = Line();
  line.path = "/a \"b\"";
  line.raw_query = "x=1&y=%20";
  std::vector<std::string> errors{"write: broken pipe", "second"};
  line.errors = &errors;
  // Errors come after the end of the main line, each on a line of its own and numbered from 01.
  EXPECT_EQ(FormatLogLine(line, false),
            "[WALLETD] " + Stamp() +
                " | 200 |    1.234567ms |       127.0.0.1 | GET      \"/a \\\"b\\\"?x=1&y=%20\"\n"
                "Error #01: write: broken pipe\nError #02: second\n");
}

// Targets with and without escapes: text that needs none is copied as it is, the rest is
// quoted path and query together.
TEST_F(FormatLogLineTest, TargetIsQuotedWithItsQuery) {
  struct Case {
    const char* path;
    const char* query;
    const char* quoted;
  };
  const Case kCases[] = {
      {"/alive", "", R"("/alive")"},
      {"/a b~", "x=1&y=%20", R"("/a b~?x=1&y=%20")"},
      {"/caf\u00e9", "", "\"/caf\u00e9\""},  // printable UTF-8 stays
      {"/a", "q=\"\\", R"("/a?q=\"\\")"},
      {"/tab\there", "", R"("/tab\there")"},
      {"/x\x7f", "k=\xff", R"("/x\x7f?k=\xff")"},
      {"/x\xc3", "y", R"("/x\xc3?y")"},  // a cut sequence does not take the "?" along
      {"/zw\u200b", "", R"("/zw\u200b")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.quoted);
    LogLine line = Line();
    line.path = c.path;
    line.raw_query = c.query;
    EXPECT_EQ(FormatLogLine(line, false),
              "[WALLETD] " + Stamp() + " | 200 |    1.234567ms |       127.0.0.1 | GET      " +
                  c.quoted + "\n");
  }
}

// Values of the named query fields show as the mask; every other byte of the target, its
// quoting and escapes included, stays as it came.
TEST_F(FormatLogLineTest, SecretQueryValuesAreMasked) {
  constexpr std::string_view kKeys[] = {"priKey", "mnemonic"};
  struct Case {
    const char* query;
    const char* quoted;
  };
  // %4B is K, so pri%4Bey decodes to priKey and its value is masked, while the key is logged as it
  // was sent. A value ends at the next "&", and everything after the first "=" belongs to it:
  // priKey== has the value "=" and shows as priKey=***. An empty value stays empty.
  const Case kCases[] = {
      {"priKey=MHcCAQ&x=1", R"("/a?priKey=***&x=1")"},
      {"x=1&PRIKEY=abc", R"("/a?x=1&PRIKEY=***")"},                  // any letter case
      {"pri%4Bey=abc&Mnemonic=a+b+c", R"("/a?pri%4Bey=***&Mnemonic=***")"},  // decoded key
      {"priKey=a%22b\\&mnemonic=\x01",
       R"("/a?priKey=***&mnemonic=***")"},   // escapes go with the value
      {"priKey=a;b=c&y=\"", R"("/a?priKey=***&y=\"")"},           // a ";" stays in the value
      {"priKey=&priKey&x=priKey", R"("/a?priKey=&priKey&x=priKey")"},  // no value, or a value
      {"prikeys=1&pri%zzKey=2&&", R"("/a?prikeys=1&pri%zzKey=2&&")"},  // other keys, bad escape
      {"=abc&priKey==", R"("/a?=abc&priKey=***")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    LogLine line = Line();
    line.path = "/a";
    line.raw_query = c.query;
    line.masked_keys = kKeys;
    EXPECT_EQ(FormatLogLine(line, false),
              "[WALLETD] " + Stamp() + " | 200 |    1.234567ms |       127.0.0.1 | GET      " +
                  c.quoted + "\n");
  }
}

TEST_F(FormatLogLineTest, ColumnsAtTheirEdges) {
  struct Case {
    int status;
    std::chrono::nanoseconds elapsed;
    const char* method;
    const char* middle;
  };
  // The unit changes exactly at 1000 of the smaller one: 999999 ns is still 999.999µs, and one
  // more is 1ms. Zero is written as 0s. Status 0 is padded to three places, while 1000 and the
  // eight letters of PROPFIND exceed their columns and are not cut.
  const Case kCases[] = {
      {200, 999ns, "GET", " 200 |         999ns |       127.0.0.1 | GET     "},
      {200, 1us, "GET", " 200 |           1\u00b5s |       127.0.0.1 | GET     "},
      {200, 999999ns, "GET", " 200 |     999.999\u00b5s |       127.0.0.1 | GET     "},
      {200, 1ms, "GET", " 200 |           1ms |       127.0.0.1 | GET     "},
      {200, 0ns, "GET", " 200 |            0s |       127.0.0.1 | GET     "},
      {0, 1s, "PROPFIND", "   0 |            1s |       127.0.0.1 | PROPFIND "},
      {1000, 1s, "M", " 1000 |            1s |       127.0.0.1 | M       "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.middle);
    LogLine line = Line();
    line.status = c.status;
    line.elapsed = c.elapsed;
    line.method = c.method;
    EXPECT_EQ(FormatLogLine(line, false),
              "[WALLETD] " + Stamp() + " |" + c.middle + " \"/alive\"\n");
  }
}

// Numbers are padded with a zero to two digits, so #09 is followed by #10 and #99 by #100.
TEST_F(FormatLogLineTest, ErrorNumbersGrowPastTwoDigits) {
  std::vector<std::string> errors(100, "e");
  LogLine line = Line();
  line.errors = &errors;
  std::string text = FormatLogLine(line, false);
  EXPECT_NE(text.find("\nError #09: e\nError #10: e\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nError #99: e\nError #100: e\n"));
}

TEST_F(FormatLogLineTest, AppendsAfterWhatTheBufferHolds) {
  std::string out = "earlier\n";
  // The buffer's earlier text must stay, and the part added must equal what FormatLogLine returns
  // for the same line.
  AppendLogLine(out, Line(), false);
  EXPECT_EQ(out, "earlier\n" + FormatLogLine(Line(), false));
}

TEST_F(FormatLogLineTest, ElapsedAboveOneMinuteIsCutToWholeSeconds) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    const char* column;
  };
  // Below a minute the fraction stays. From 60 s on it is dropped, not rounded: 90.999 s is 1m30s.
  // 3723 s is 3600 + 120 + 3, so 1h2m3s.
  const Case kCases[] = {
      {59s + 999ms, " 59.999s"},
      {60s, "    1m0s"},
      {90s + 999ms, "   1m30s"},
      {3723s + 1ns, " 1h2m3s"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.column);
    LogLine line = Line();
    line.elapsed = c.elapsed;
    std::string text = FormatLogLine(line, false);
    // Fills up to 14 characters, one space after the bar and the column of 13. " 59.999s" has 8,
    // so 6 spaces go in front. The count is unsigned, so a table entry must not be longer than 14.
    std::string column = std::string(13 - std::string_view(c.column).size() + 1, ' ') + c.column;
    EXPECT_NE(text.find("|" + column + " |"), std::string::npos) << text;
  }
}

TEST_F(FormatLogLineTest, ColoursByStatusAndMethod) {
  struct Case {
    int status;
    const char* method;
    const char* status_colour;
    const char* method_colour;
  };
  // 200 and 299 share one colour, and 100 gets the same one as 500. A method without a colour of
  // its own, such as BREW, gets just the reset code.
  const Case kCases[] = {
      {200, "GET", "\x1b[97;42m", "\x1b[97;44m"},     {299, "POST", "\x1b[97;42m", "\x1b[97;46m"},
      {301, "PUT", "\x1b[90;47m", "\x1b[90;43m"},     {404, "DELETE", "\x1b[90;43m", "\x1b[97;41m"},
      {500, "PATCH", "\x1b[97;41m", "\x1b[97;42m"},   {100, "HEAD", "\x1b[97;41m", "\x1b[97;45m"},
      {200, "OPTIONS", "\x1b[97;42m", "\x1b[90;47m"}, {200, "BREW", "\x1b[97;42m", "\x1b[0m"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    LogLine line = Line();
    line.status = c.status;
    line.method = c.method;
    // OPTIONS fills the 7 places exactly. A longer method in the table would make this unsigned
    // count wrap around.
    std::string method_column = std::string(c.method) + std::string(7 - std::strlen(c.method), ' ');
    EXPECT_EQ(FormatLogLine(line, true),
              "[WALLETD] " + Stamp() + " |" + c.status_colour + " " + std::to_string(c.status) +
                  " \x1b[0m|    1.234567ms |       127.0.0.1 |" + c.method_colour + " " +
                  method_column + " \x1b[0m \"/alive\"\n");
  }
}

TEST(ColourConsoleTest, OnlyOnATerminalThatIsNotDumb) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // A regular file gets no colours, even when the terminal type would allow them.
  EXPECT_FALSE(ColourConsole(::fileno(file), "xterm"));
  std::fclose(file);

  // The terminal side can be opened after grantpt and unlockpt have succeeded. O_NOCTTY keeps it
  // from becoming the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    // Every Linux with /dev/pts has one: under CI its absence is a fault of the machine.
    const char* ci = std::getenv("CI");
    // FAIL returns from the test, so on a CI machine the skip below is not reached.
    if (ci != nullptr && std::string_view(ci) == "true") FAIL() << "no pseudo-terminal (CI=true)";
    GTEST_SKIP() << "no pseudo-terminal here";
  }
  std::array<char, 64> name{};
  ASSERT_EQ(::ptsname_r(master, name.data(), name.size()), 0);
  int terminal = ::open(name.data(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  EXPECT_TRUE(ColourConsole(terminal, "xterm-256color"));
  // A missing terminal type does not rule colours out; "dumb" does.
  EXPECT_TRUE(ColourConsole(terminal, nullptr));
  EXPECT_FALSE(ColourConsole(terminal, "dumb"));
  ::close(terminal);
  ::close(master);
}

}  // namespace
}  // namespace web
