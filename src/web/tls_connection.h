// A connection of a TLS listener: the handshake, then its plaintext handed to the HTTP
// connection through a socket pair, so that TLS requests are served by the same code, with
// the same limits, as plain ones, and the plain path knows nothing of TLS.
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "web/connection.h"

namespace web {

// Takes the listener's current TLS context and shakes hands within
// TimeLimits::tls_handshake; a handshake that fails (plain HTTP, no or a refused client
// certificate) or runs out of time closes the connection. Until the handshake completes
// the connection counts as idle for the listener's tracker. Then ServeConnection serves
// the decrypted side, with the client certificate's common name when the listener asks for
// one, and the connection relays between the two until either ends; the client gets a
// close_notify (within kTlsShutdownTimeLimit) when the service closes.
void StartTlsConnection(boost::asio::ip::tcp::socket socket, std::string peer,
                        const Listener& listener);

}  // namespace web
