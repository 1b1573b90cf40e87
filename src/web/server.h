// The HTTP/1.1 server: a listener for the routes and, optionally, one for the admin routes,
// one I/O thread per core, a coroutine for a request only while it suspends, and the drain of
// a shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "web/limits.h"
#include "web/router.h"
#include "web/tls.h"

namespace web {

class Metrics;

class Server {
 public:
  // `router` must outlive the server and must not change once serving starts. `metrics`,
  // when given, counts the routes' requests and connections and must outlive the server.
  // `limits` are the time limits of the routes' connections and `pools` the sizes of the
  // pools the handlers run on (web/limits.h); tests make them short and small.
  explicit Server(const Router& router, Metrics* metrics = nullptr, TimeLimits limits = {},
                  PoolLimits pools = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the listener on "host:port": ":30505" means every interface, IPv6 and IPv4
  // (IPv4 alone where IPv6 is unavailable); "127.0.0.1:0" picks a free port. Raises the
  // open-file limit and holds the routes' connections to MaxConnectionsFor it
  // (web/limits.h). Fails with errors::ListenFailed and its kin: "listen tcp :30505: bind:
  // address already in use".
  [[nodiscard]] base::Status Listen(std::string_view address);

  // Opens a second listener, on the same threads, for the routes of `admin` (which must
  // outlive the server): its requests are not counted, and a drain neither closes its
  // connections nor waits for them. Call before Serve; fails as Listen does.
  [[nodiscard]] base::Status ListenAdmin(const Router& admin, std::string_view address);

  // The ports the listeners are bound to; 0 before they are open.
  std::uint16_t port() const;
  std::uint16_t admin_port() const;
  // The listeners' addresses as given, with the port they are bound to: ":30505",
  // "127.0.0.1:41234" for "127.0.0.1:0", "[::1]:9090". Empty before they are open.
  std::string address() const;
  std::string admin_address() const;

  // Serves the routes' listener over TLS with `context` (web/tls.h, MakeTlsContext);
  // `client_certificates`: the context asks every client for one, whose common name goes
  // into the console line and the metrics. The first call comes before Serve; later ones,
  // from any thread, give `context` to new connections while those open keep theirs
  // (`client_certificates` stays as first given). A TLS connection holds
  // kTlsDescriptorsPerConnection descriptors, and the connection limit is divided by it.
  void UseTls(std::shared_ptr<boost::asio::ssl::context> context, bool client_certificates);
  // The same for the admin listener, which never asks for client certificates.
  void UseAdminTls(std::shared_ptr<boost::asio::ssl::context> context);

  // `hook` runs on an I/O thread at every SIGHUP; without one SIGHUP keeps its default
  // action. Call before Serve.
  void OnHangup(std::function<void()> hook);

  // `hook` runs once, on an I/O thread, when a drain begins, with its deadline. Call before
  // Serve.
  void OnDrain(std::function<void(std::chrono::seconds)> hook);

  // Makes the first SIGTERM or SIGINT start Drain(deadline) and the second end the process
  // at once with exit status 0, after `last_words` (may be null) has run. Call before Serve.
  void DrainOnSignals(std::chrono::seconds deadline, void (*last_words)());

  // Begins a drain, from any thread; a second call does nothing. The routes' listener
  // closes at once (new connections are refused), draining() turns true, idle connections
  // are closed and the others close after the reply they are working on. Serve returns
  // kDrained once no connection is left, or kDrainCut at `deadline`.
  void Drain(std::chrono::seconds deadline);
  bool draining() const;

  enum class Ending {
    kStopped,   // Stop() was called
    kDrained,   // every connection ended within the drain deadline
    kDrainCut,  // the deadline came first; handlers on the pools may still be running
  };

  // Serves on one thread per core, the caller's among them, until Stop(), the end of a
  // drain, or until accepting fails for good (errors::AcceptFailed).
  [[nodiscard]] base::Result<Ending> Serve();

  // Ends Serve() from any thread; open connections are dropped.
  void Stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
