/*
 * Checks what happens to an exception thrown while a request is served or while a connection takes
 * a step. RunWithRecovery puts Recovery in front of a throwing handler, serves one request and
 * returns the reply, the attached errors and the text sent to stderr. Two outcomes are told apart:
 * a panic gives an empty 500 and a stack trace, a broken connection is attached to the context as
 * an error. The last test covers code outside the handler chain, where the connection ends and its
 * thread goes on.
 */
#include "web/recovery.h"

#include <cerrno>
#include <memory>
#include <new>
#include <regex>
#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "integration/console_capture.h"

namespace web {
namespace {

using testing_support::ConsoleCapture;

// Kept out of line so that it has a frame of its own, whose name the test looks for in the stack
// trace.
[[gnu::noinline]] void ThrowDeepInside() { throw std::runtime_error("boom: index out of range"); }
// Writes a full reply before it throws, so the test can see that Recovery discards what the
// handler had written.
void Throws(Context& ctx) {
  ctx.Write(200, "application/json; charset=utf-8", "{\"err\":\"\"}");
  ThrowDeepInside();
}
void ThrowsBadAlloc(Context&) { throw std::bad_alloc(); }
void ThrowsInt(Context&) { throw 7; }
void ThrowsBrokenPipe(Context&) {
  throw std::system_error(EPIPE, std::system_category(),
                          "write tcp 127.0.0.1:30505->127.0.0.1:5555");
}
// The opposite of ThrowsBrokenPipe: the words are there, but the code is ENOENT.
void ThrowsBrokenPipeWords(Context&) {
  throw std::system_error(ENOENT, std::system_category(), "broken pipe");
}
void ThrowsBoostConnectionReset(Context&) {
  throw boost::system::system_error(ECONNRESET, boost::system::system_category(), "read tcp");
}
void ThrowsOtherSystemError(Context&) {
  throw std::system_error(ENOENT, std::system_category(), "open");
}

struct Outcome {
  Reply reply;
  std::vector<std::string> errors;
  std::string stderr_text;
};

// The request has a header in lower case whose value must not reach the log, and a target with a
// query that the report has to repeat. The query comes from request.target, as Match is given an
// empty one.
Outcome RunWithRecovery(Handler handler) {
  Router router;
  router.Use(Recovery);
  router.Handle("POST", "/t", handler);
  Request request;
  request.method = "POST";
  request.target = "/t?x=1";
  request.version = "HTTP/1.1";
  request.headers.Add("Host", "example.test");
  request.headers.Add("authorization", "Bearer secret");
  Context ctx(request);
  // The capture starts right before Serve and ends after it, so stderr_text holds what serving the
  // request wrote.
  ConsoleCapture capture(2);
  router.Serve(ctx, router.Match("POST", "/t", ""));
  Outcome outcome{ctx.reply(), ctx.errors(), capture.Finish()};
  return outcome;
}

TEST(RecoveryTest, PanicBecomes500WithReportAndStackTrace) {
  Outcome outcome = RunWithRecovery(Throws);
  EXPECT_EQ(outcome.reply.status, 500);
  EXPECT_EQ(outcome.reply.body, "");
  EXPECT_EQ(outcome.reply.content_type, "");
  EXPECT_TRUE(outcome.errors.empty());
  // Two time stamps are expected, one from the log line and one from the recovery text. In this
  // regex syntax [^] matches any character including a line feed, which a dot would not, so [^]+
  // spans the whole trace. The escape codes switch to red and back.
  const std::regex kReport(
      "\n\n\x1b\\[31m\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\[Recovery\\] "
      "\\d{4}/\\d\\d/\\d\\d - \\d\\d:\\d\\d:\\d\\d panic recovered:\n"
      "boom: index out of range\n[^]+\x1b\\[0m\n");
  EXPECT_TRUE(std::regex_match(outcome.stderr_text, kReport)) << outcome.stderr_text;
  // The trace is taken where the exception was thrown, not in the catch block.
  EXPECT_NE(outcome.stderr_text.find("ThrowDeepInside"), std::string::npos) << outcome.stderr_text;
}

TEST(RecoveryTest, AnyExceptionKindIsCaught) {
  struct Case {
    Handler handler;
    const char* text;
  };
  // An int has no what(), so a fixed text stands in for it. A system_error that is no broken
  // connection takes the same path as any other exception.
  const Case kCases[] = {
      {ThrowsBadAlloc, "std::bad_alloc"},
      {ThrowsInt, "unknown exception"},
      {ThrowsOtherSystemError, "open: No such file or directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Outcome outcome = RunWithRecovery(c.handler);
    EXPECT_EQ(outcome.reply.status, 500);
    // The line feed after the text makes sure that nothing follows it on its line.
    EXPECT_NE(outcome.stderr_text.find(std::string("panic recovered:\n") + c.text + "\n"),
              std::string::npos)
        << outcome.stderr_text;
  }
}

TEST(RecoveryTest, BrokenConnectionIsAttachedNotAPanic) {
  Outcome outcome = RunWithRecovery(ThrowsBrokenPipe);
  const std::string kText = "write tcp 127.0.0.1:30505->127.0.0.1:5555: Broken pipe";
  // The handler wrote nothing, so the reply keeps its default status and is not turned into a 500.
  EXPECT_EQ(outcome.reply.status, 200);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{kText});
  const std::regex kReport("\n\n\x1b\\[31m\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ([^]*)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(outcome.stderr_text, match, kReport)) << outcome.stderr_text;
  // The whole rest of the report is compared: the error, the request line and the headers, with
  // the authorization value shown as * and no stack trace.
  EXPECT_EQ(match[1].str(),
            kText +
                "\nPOST /t?x=1 HTTP/1.1\r\nHost: example.test\r\nauthorization: *\r\n"
                "\r\n\x1b[0m\n");
}

TEST(RecoveryTest, BrokenConnectionIsTheErrorCodeNotTheText) {
  EXPECT_TRUE(IsBrokenConnection(std::error_code(EPIPE, std::system_category())));
  EXPECT_TRUE(IsBrokenConnection(std::error_code(ECONNRESET, std::system_category())));
  EXPECT_TRUE(
      IsBrokenConnection(boost::system::error_code(EPIPE, boost::system::system_category())));
  // A refused connection was never established, so it does not count as broken, and neither does
  // an empty error code.
  EXPECT_FALSE(IsBrokenConnection(std::error_code(ECONNREFUSED, std::system_category())));
  EXPECT_FALSE(IsBrokenConnection(std::error_code()));

  // A text that merely mentions a broken pipe is a panic; Boost's errors count like the
  // standard ones.
  Outcome worded = RunWithRecovery(ThrowsBrokenPipeWords);
  EXPECT_EQ(worded.reply.status, 500);
  EXPECT_TRUE(worded.errors.empty());
  Outcome boost_reset = RunWithRecovery(ThrowsBoostConnectionReset);
  EXPECT_EQ(boost_reset.reply.status, 200);
  ASSERT_EQ(boost_reset.errors.size(), 1u);
  // Checks just the prefix, since the wording after it comes from the error category.
  EXPECT_TRUE(boost_reset.errors[0].starts_with("read tcp: ")) << boost_reset.errors[0];
}

// Stands for a connection: it records its end.
struct Owned {
  explicit Owned(int& ended_in) : ended(ended_in) {}
  ~Owned() { ++ended; }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  int& ended;
};

// The co_return is never reached, but it makes this a coroutine. Without it the exception would
// leave the call itself, before co_spawn had anything to run.
boost::asio::awaitable<void> StepThatThrows(std::unique_ptr<Owned> owned) {
  [[maybe_unused]] std::unique_ptr<Owned> mine = std::move(owned);
  throw std::bad_alloc();
  co_return;
}

// A step of a connection that throws outside any request's chain ends the connection it
// owns, and the caller and the I/O thread go on.
TEST(ConnectionRecoveryTest, AThrowingStepEndsItsConnectionAndTheThreadGoesOn) {
  int ended = 0;
  auto first = std::make_unique<Owned>(ended);
  // The lambda takes ownership before it throws, so unwinding destroys the object.
  // RecoverConnection must return normally, or the exception would end the test here.
  RecoverConnection([&] {
    std::unique_ptr<Owned> mine = std::move(first);
    throw std::runtime_error("a step failed");
  });
  EXPECT_EQ(ended, 1);

  // The same for a coroutine of a connection: its failure ends with its frame, and the
  // I/O context runs on to the next handler.
  boost::asio::io_context context;
  // The coroutine body does not run until context.run(). Asio then hands its exception to the
  // completion handler, here ConnectionRecovery, which must not let it out of run().
  boost::asio::co_spawn(context, StepThatThrows(std::make_unique<Owned>(ended)),
                        ConnectionRecovery{});
  bool ran_on = false;
  boost::asio::post(context, [&] { ran_on = true; });
  EXPECT_NO_THROW(context.run());
  // One end from the lambda above and one from the coroutine's frame.
  EXPECT_EQ(ended, 2);
  EXPECT_TRUE(ran_on);
}

}  // namespace
}  // namespace web
