#include "web/console.h"

#include <unistd.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "integration/console_capture.h"

namespace web {
namespace {

TEST(BatchedOutTest, LinesWaitForTheFlushAndKeepTheirOrder) {
  testing_support::ConsoleCapture out(STDOUT_FILENO);
  {
    BatchedOut batched;
    PrintOut("one\n");
    PrintOut("two\n");
  }
  EXPECT_EQ(out.Text(), "");
  EXPECT_TRUE(BatchedOutPending());
  EXPECT_TRUE(ClaimBatchedOutFlush());
  EXPECT_FALSE(ClaimBatchedOutFlush());  // one flush per batch is scheduled
  // A line printed outside a batch writes what waits first.
  PrintOut("three\n");
  EXPECT_EQ(out.Text(), "one\ntwo\nthree\n");
  EXPECT_FALSE(BatchedOutPending());

  {
    BatchedOut batched;
    PrintOut("four\n");
  }
  EXPECT_TRUE(ClaimBatchedOutFlush());
  FlushBatchedOut();
  FlushBatchedOut();
  EXPECT_EQ(out.Finish(), "one\ntwo\nthree\nfour\n");
}

TEST(BatchedOutTest, AppendedTextsFollowTheSameRules) {
  testing_support::ConsoleCapture out(STDOUT_FILENO);
  {
    BatchedOut batched;
    PrintOut("one\n");
    PrintOutAppended([](std::string& text) { text += "two\n"; });
    EXPECT_THROW(PrintOutAppended([](std::string& text) {
                   text += "half";
                   throw std::runtime_error("no room");
                 }),
                 std::runtime_error);
  }
  EXPECT_EQ(out.Text(), "");
  // Outside a batch the text goes out at once, after what waits.
  PrintOutAppended([](std::string& text) { text += "three\n"; });
  EXPECT_EQ(out.Text(), "one\ntwo\nthree\n");
  EXPECT_FALSE(BatchedOutPending());
  EXPECT_THROW(PrintOutAppended([](std::string& text) {
                 text += "half";
                 throw std::runtime_error("no room");
               }),
               std::runtime_error);
  FlushBatchedOut();
  EXPECT_EQ(out.Finish(), "one\ntwo\nthree\n");
}

TEST(BatchedOutTest, ALargeBatchIsWrittenAtOnce) {
  testing_support::ConsoleCapture out(STDOUT_FILENO);
  const std::string line(1000, 'x');
  {
    BatchedOut batched;
    for (int i = 0; i < 100; ++i) PrintOut(line);
  }
  // Whole batches went out while the rest waits; nothing is lost or split.
  std::string written = out.Text();
  EXPECT_GE(written.size(), 16u * 1024);
  EXPECT_LT(written.size(), 100 * line.size());
  EXPECT_EQ(written.size() % line.size(), 0u);
  FlushBatchedOut();
  EXPECT_EQ(out.Finish().size(), 100 * line.size());
}

}  // namespace
}  // namespace web
