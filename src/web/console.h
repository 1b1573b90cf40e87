// The service's two console streams. Lines never mix inside a line: each text goes out in
// writes that no other thread of the process interleaves with.
#pragma once

#include <string_view>

namespace web {

// Writes `text` to standard output exactly as given (no line feed is added); within a
// BatchedOut scope, keeps it in this thread's batch instead (see below).
void PrintOut(std::string_view text);

// Writes `text` to standard error exactly as given.
void PrintErr(std::string_view text);

// The I/O threads batch what requests print to standard output: a request's lines wait in
// the thread's batch, and one write per turn of the thread's queue carries the lines of
// every request served in that turn, where each line used to cost a write of its own.
// The connection writes the batch before the request's reply, so a line still appears
// before its reply is sent.
class BatchedOut {
 public:
  BatchedOut();
  ~BatchedOut();
  BatchedOut(const BatchedOut&) = delete;
  BatchedOut& operator=(const BatchedOut&) = delete;
};

// True once for each batch that has text: the caller then schedules FlushBatchedOut.
[[nodiscard]] bool ClaimBatchedOutFlush();
// This thread's batch holds text not yet written.
bool BatchedOutPending();
// Writes this thread's batch, if any.
void FlushBatchedOut();

}  // namespace web
