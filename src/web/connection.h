// One HTTP/1.1 connection of the server. Internal to src/web: only server.cpp and
// connection.cpp include this header, which keeps Asio out of everything else.
#pragma once

#include <memory>
#include <mutex>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "web/router.h"

namespace web {

// The threads on which kBlocking handlers run, started on first use so that a server
// that never blocks does not pay for them.
class BlockingPool {
 public:
  BlockingPool() = default;
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  boost::asio::thread_pool::executor_type executor();

 private:
  std::once_flag started_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

// Serves requests on `socket`, on the socket's own I/O context, one after another until the
// client closes, a request is malformed, or a write fails.
void StartConnection(boost::asio::ip::tcp::socket socket, const Router& router, BlockingPool& pool);

}  // namespace web
