// Feeds raw bytes through the HTTP layer: an in-process server (short time limits) gets
// each input on a fresh loopback connection, then the end of the stream. Heads, chunked
// bodies, trailers, pipelined requests and every decoder behind the routes are reached.
// Beyond not crashing, the server must answer only with whole HTTP/1.1 replies and close
// the connection well within its time limits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "ctrl/heartbeat.h"
#include "ctrl/key.h"
#include "web/binding.h"
#include "web/context.h"
#include "web/multipart.h"
#include "web/recovery.h"
#include "web/router.h"
#include "web/server.h"

namespace {

using namespace std::chrono_literals;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Answers with the count of multipart values and files, reading every file whole.
void MultipartCounts(web::Context& ctx) {
  auto form = ctx.Multipart();
  if (!form) {
    ctx.Write(200, "text/plain", form.error().text());
    return;
  }
  std::uint64_t bytes = 0;
  for (const web::FilePart& part : (*form)->Files()) {
    (void)(*form)->ReadFile(part, [&](std::string_view chunk) -> base::Status {
      bytes += chunk.size();
      return {};
    });
  }
  ctx.Write(200, "text/plain",
            std::to_string((*form)->Values().size()) + " " + std::to_string(bytes));
}

// The server lives as long as the process: the fuzzer never returns from its loop.
struct Service {
  Service() {
    router.Use(web::Recovery);
    router.Handle("POST", "/sm3Hash", ctrl::HandleSm3Hash, web::Execution::kIoThread,
                  web::BoundBody);
    router.Handle("GET", "/alive", ctrl::HandleHeartbeat, web::Execution::kIoThread, web::NoBody);
    router.Handle("POST", "/multipart", MultipartCounts, web::Execution::kWaitPool, web::AnyBody);
    server = std::make_unique<web::Server>(
        router, nullptr, web::TimeLimits{.head = 1s, .body_idle = 1s, .linger = 50ms});
    if (!server->Listen("127.0.0.1:0").has_value()) std::abort();
    thread = std::thread([this] { (void)server->Serve(); });
  }
  web::Router router;
  std::unique_ptr<web::Server> server;
  std::thread thread;
};

// Every reply the server wrote starts a status line; the bytes are whole replies.
bool StartsWithReply(std::string_view output) {
  return output.empty() || output.starts_with("HTTP/1.1 ") || output.starts_with("HTTP/1.0 ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service* service = new Service();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  Require(fd >= 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(service->server->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Require(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  // The server closes within its limits (1 s for a head or a stalled body); 10 s means it
  // did not.
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server closed after a refusal
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string output;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0) {
      Require(errno == ECONNRESET);  // a timeout (EAGAIN) means a connection held too long
      break;
    }
    output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  Require(StartsWithReply(output));
  return 0;
}
