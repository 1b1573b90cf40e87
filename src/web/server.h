// The HTTP/1.1 server: a listener, one I/O thread per core, one coroutine per connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "web/router.h"

namespace web {

class Server {
 public:
  // `router` must outlive the server and must not change once serving starts.
  explicit Server(const Router& router);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener on "host:port": ":30505" means every interface, IPv6 and IPv4
  // (IPv4 alone where IPv6 is unavailable); "127.0.0.1:0" picks a free port. Fails with
  // the listen errors of web/errors.h ("listen tcp :30505: bind: address already in
  // use").
  [[nodiscard]] base::Status Listen(std::string_view address);

  // The port the listener is bound to; 0 before Listen succeeds.
  std::uint16_t port() const;

  // Serves on one thread per core, the caller's among them, until Stop() (gives success)
  // or until accepting fails for good (errors::AcceptFailed).
  [[nodiscard]] base::Status Serve();

  // Ends Serve() from any thread; open connections are dropped.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Listen, then Serve: what the service's entry point runs. Gives the error that ended it.
[[nodiscard]] base::Status ListenAndServe(const Router& router, std::string_view address);

}  // namespace web
