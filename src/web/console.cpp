#include "web/console.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>

namespace web {
namespace {

// A batch this large is written at once rather than at the end of the turn.
constexpr std::size_t kMaxBatchBytes = 16 * 1024;
// What an empty batch keeps of its memory: a turn's lines are seldom more.
constexpr std::size_t kKeptBatchBytes = 4 * 1024;

std::mutex out_mutex;  // one writer at a time: a batch may exceed the pipe's atomic size

struct OutBatch {
  int scopes = 0;
  bool flush_claimed = false;
  std::string text;
};

thread_local OutBatch batch;

void WriteAll(int fd, std::string_view text) {
  // One write normally carries the whole text; loop only for partial writes.
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console must not take the service down
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void WriteOut(std::string_view text) {
  std::lock_guard lock(out_mutex);
  WriteAll(STDOUT_FILENO, text);
}

}  // namespace

void PrintOut(std::string_view text) {
  if (batch.scopes == 0) {
    FlushBatchedOut();  // what this thread batched earlier goes first
    WriteOut(text);
    return;
  }
  batch.text.append(text);
  if (batch.text.size() >= kMaxBatchBytes) FlushBatchedOut();
}

namespace console_internal {

// Outside a BatchedOut scope the batch serves as the buffer: what the thread batched
// earlier then goes out first, in the same write.
std::string& OutBuffer() { return batch.text; }

void OutAppended() {
  if (batch.scopes == 0 || batch.text.size() >= kMaxBatchBytes) FlushBatchedOut();
}

}  // namespace console_internal

void PrintErr(std::string_view text) { WriteAll(STDERR_FILENO, text); }

BatchedOut::BatchedOut() { ++batch.scopes; }

BatchedOut::~BatchedOut() { --batch.scopes; }

bool ClaimBatchedOutFlush() {
  if (batch.text.empty() || batch.flush_claimed) return false;
  batch.flush_claimed = true;
  return true;
}

bool BatchedOutPending() { return !batch.text.empty(); }

void FlushBatchedOut() {
  batch.flush_claimed = false;
  if (batch.text.empty()) return;
  WriteOut(batch.text);
  batch.text.clear();
  if (batch.text.capacity() > kKeptBatchBytes) std::string().swap(batch.text);
}

}  // namespace web
