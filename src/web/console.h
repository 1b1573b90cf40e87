// The service's two console streams. Lines never mix inside a line: each text goes out in
// writes that no other thread of the process interleaves with.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace web {

// Writes `text` to standard output exactly as given (no line feed is added); within a
// BatchedOut scope, keeps it in this thread's batch instead (see below).
void PrintOut(std::string_view text);

namespace console_internal {
std::string& OutBuffer();
void OutAppended();
}  // namespace console_internal

// PrintOut for a text composed in place, with no string of its own: `append(out)` appends
// it to `out`, which is this thread's batch within a BatchedOut scope, else a reused buffer
// written at once. A text whose `append` throws leaves nothing behind.
template <typename Append>
void PrintOutAppended(Append&& append) {
  std::string& out = console_internal::OutBuffer();
  std::size_t start = out.size();
  try {
    append(out);
  } catch (...) {
    out.resize(start);
    throw;
  }
  console_internal::OutAppended();
}

// Writes `text` to standard error exactly as given.
void PrintErr(std::string_view text);

// The I/O threads batch what requests print to standard output: a request's lines wait in
// the thread's batch, and one write per turn of the thread's queue carries the lines of
// every request served in that turn, rather than a write per line.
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
