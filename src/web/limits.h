// Every limit of the HTTP layer, with its unit, in one place.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace web {

// Request bodies: this much is held in memory, the rest goes to an anonymous temporary file.
inline constexpr std::size_t kBodyMemoryBytes = 32u << 20;  // 32 MiB, also the multipart budget
// Largest request body accepted at all (multipart uploads spill to disk).
inline constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{64} << 30;  // 64 GiB
// A URL-encoded body above this fails binding with the too-large error.
inline constexpr std::size_t kMaxFormBodyBytes = 10u << 20;  // 10 MiB
// Pairs of one URL-encoded body or query: a full kMaxFormBodyBytes of "Data&", the
// shortest pair that carries a byte, and no more. Empty pairs ("&&") are not counted.
inline constexpr std::size_t kMaxFormPairs = kMaxFormBodyBytes / 5;  // 2,097,152
// A JSON body must fit in memory; a longer one fails binding with the too-large error.
inline constexpr std::size_t kMaxJsonBodyBytes = kBodyMemoryBytes;
// Request line plus header fields; beyond, 431.
inline constexpr std::size_t kMaxHeaderBytes = 1u << 20;  // 1 MiB
// Bytes asked of the socket by one read.
inline constexpr std::size_t kReadBytes = 64u << 10;  // 64 KiB
// Bytes of the read a connection posts while it waits for its next request: most requests
// arrive whole in one such read. A connection quiet for a while gives it back
// (web/warm_waits.h).
inline constexpr std::size_t kWarmReadBytes = 4u << 10;  // 4 KiB
// Connections of one I/O thread beyond which none waits warm (web/warm_waits.h).
inline constexpr std::size_t kMaxConnectionsForWarmWaits = 1024;
// The connection's read buffer: a whole head, plus the read that completes it.
inline constexpr std::size_t kMaxReadBufferBytes = kMaxHeaderBytes + kReadBytes;
// While a chunked body is read, what the parser may hold waiting for the end of a line: a
// chunk-size line with its extensions, or the last chunk's line with the trailer section.
// Beyond, 400.
inline constexpr std::size_t kMaxChunkLineBytes = 16u << 10;  // 16 KiB
// A body its route will not use (no route, GET /alive, an unsupported type) is still read
// and dropped up to this size, so that the connection stays open; a longer one is left
// unread, the reply is made from the head, and the connection closes.
inline constexpr std::uint64_t kMaxUnusedBodyBytes = 256u << 10;  // 256 KiB
// A body above this is decoded on the CPU pool: decoding it may take milliseconds
// that the other connections of an I/O thread would wait.
inline constexpr std::uint64_t kMaxIoThreadBodyBytes = 256u << 10;  // 256 KiB
// After a request with a body of this size or more, the memory freed since is given back
// to the system kTrimDelay later (malloc_trim), so that a burst of large bodies does not
// leave the process large for good.
inline constexpr std::uint64_t kTrimAfterBodyBytes = 64u << 10;  // 64 KiB
// Allocator arenas of the process, one per I/O thread on a 2-core machine: the pools'
// threads share them rather than each keeping freed memory in an arena of its own.
inline constexpr int kMaxAllocatorArenas = 2;
// Threads of the wait pool, for handlers that wait on the network for seconds to minutes
// (uploads). The CPU pool (batches, ranges, large bodies) has one thread per core the
// process may run on (web::UsableCores), so that its work never takes more than the cores.
inline constexpr int kWaitThreads = 64;
// How the CPU pool's threads stand to the I/O threads while a batch keeps every core busy:
// ten nice levels lower, and a time slice longer than the kernel's usual 3 ms, so that the
// kernel gives a core to a waking I/O thread (a single request) at once.
inline constexpr int kCpuThreadNice = 10;
inline constexpr std::chrono::microseconds kCpuThreadSlice{20'000};  // 20 ms
// Requests that may wait for a thread of each pool, beyond those its threads run. Another
// one is answered at once with 503 and Retry-After: a wait behind them would be longer than
// a client can use, and each holds its body meanwhile.
inline constexpr std::size_t kMaxWaitQueuedRequests = 64;
inline constexpr std::size_t kMaxCpuQueuedRequests = 128;
// Requests a pool thread runs inside one another. A thread that shares out the items of a
// batch (web::RunItems) runs the requests that queue meanwhile between two of its items, so
// that they wait for one item per core at most; a request run so does not do the same.
inline constexpr int kMaxNestedRequests = 1;
// The Retry-After of the 503 reply to a request that found its pool's queue full.
inline constexpr std::chrono::seconds kOverloadRetryAfter{1};
// Descriptors kept back from the routes' connections, under the open-file limit: for the
// files of uploads, the store client's sockets, the admin listener's connections (so that
// /healthz answers however many clients wait) and the process's own (the I/O threads'
// epoll, event and timer descriptors, the standard streams).
inline constexpr std::uint64_t kReservedDescriptors = 256;
// The routes' connections kept open at most, from the open-file limit (its soft value, once
// raised): the limit less kReservedDescriptors, but at least half of it. A new client beyond
// it, or one that finds no descriptor left, has the longest-idle keep-alive connections
// closed to make room, as busy web servers do; connections in the middle of a request are
// never closed for it.
constexpr std::uint64_t MaxConnectionsFor(std::uint64_t open_file_limit) {
  std::uint64_t half = open_file_limit / 2;
  if (open_file_limit <= kReservedDescriptors) return half;
  return std::max(open_file_limit - kReservedDescriptors, half);
}
// Idle connections closed to make room at once, at least: one scan of the connections
// serves this many new clients. Also at least a 64th of the open connections.
inline constexpr std::uint64_t kMinConnectionsClosedForRoom = 16;

// A request's head must be complete this long after its first byte arrived.
inline constexpr std::chrono::seconds kHeadTimeLimit{60};
// A body must make progress (any byte) at least this often.
inline constexpr std::chrono::seconds kBodyIdleTimeLimit{60};
// A reply must make progress (any byte taken by the socket) at least this often; a reply
// that nobody reads closes the connection with a reset, which frees it and the kernel's
// send buffer at once.
inline constexpr std::chrono::seconds kSendIdleTimeLimit{60};
// Bytes of a reply the kernel takes ahead of what it has sent (TCP_NOTSENT_LOWAT): the rest
// waits in the service, where the send time limit sees it. Without it the kernel would
// take up to its whole send buffer (megabytes), a large reply would go there whole and a
// client that never reads it would hold that memory for as long as it kept the connection.
inline constexpr int kMaxUnsentBytes = 128 << 10;  // 128 KiB
// After a reply that leaves request bytes unread, the connection reads and drops them for
// at most this long (and kMaxLingerBytes) before it closes, so that the client sees the
// reply rather than a reset.
inline constexpr std::chrono::seconds kLingerTime{2};
inline constexpr std::uint64_t kMaxLingerBytes = 64u << 20;  // 64 MiB
// A TLS handshake must be complete this long after the connection was accepted; a client
// that never completes one is closed then. Until it completes, a connection holds no read
// buffer of the HTTP layer and counts as idle (closed for room, and by a drain).
inline constexpr std::chrono::seconds kTlsHandshakeTimeLimit{10};
// Descriptors a TLS connection holds: the client's socket and the socket pair its plaintext
// crosses. The routes' connection limit (MaxConnectionsFor) is divided by it on a TLS
// listener, so that the limit is reached before descriptors run out.
inline constexpr std::uint64_t kTlsDescriptorsPerConnection = 3;
// After the service closes a TLS connection, the client gets this long to answer its
// close_notify before the socket closes.
inline constexpr std::chrono::seconds kTlsShutdownTimeLimit{1};
// Bytes a TLS connection moves between the client and its HTTP side in one step: one TLS
// record's plaintext.
inline constexpr std::size_t kTlsRelayBytes = 16u << 10;  // 16 KiB
// An idle keep-alive connection, between requests, has no time limit: it closes only to make
// room for new clients when descriptors run short (MaxConnectionsFor).
// How often an I/O thread looks at the reads its idle connections keep posted: one still
// pending after a whole interval gives its kWarmReadBytes back (web/warm_waits.h).
inline constexpr std::chrono::milliseconds kWarmWaitSweep{250};
// How long after a large request (kTrimAfterBodyBytes), or after idle connections gave their
// read buffers back, the freed memory is given back to the system.
inline constexpr std::chrono::seconds kTrimDelay{1};

// The sizes of a server's pools; tests make them small.
struct PoolLimits {
  int cpu_threads = 0;  // 0: one per usable core
  std::size_t cpu_queued = kMaxCpuQueuedRequests;
  int wait_threads = kWaitThreads;
  std::size_t wait_queued = kMaxWaitQueuedRequests;
};

// The time limits a server applies; tests make them short.
struct TimeLimits {
  std::chrono::milliseconds head = kHeadTimeLimit;
  std::chrono::milliseconds body_idle = kBodyIdleTimeLimit;
  std::chrono::milliseconds linger = kLingerTime;
  std::chrono::milliseconds send_idle = kSendIdleTimeLimit;
  std::chrono::milliseconds tls_handshake = kTlsHandshakeTimeLimit;
};

}  // namespace web
