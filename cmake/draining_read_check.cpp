// Compiled at configure time (cmake/CheckDrainingRead.cmake): the assumptions on Asio's
// internals that src/web/draining_read.h makes, each a compile error when it no longer holds.
#include <cstddef>
#include <type_traits>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>

#include "web/draining_read.h"

// Sockets are served by the epoll reactor, whose read operation the header replaces; an
// io_uring backend would pass over the specialisation without a word.
#if defined(BOOST_ASIO_HAS_IO_URING_AS_DEFAULT) || !defined(BOOST_ASIO_HAS_EPOLL)
#error "sockets are not served by the epoll reactor: src/web/draining_read.h would go unused"
#endif

namespace {

using boost::asio::detail::reactive_socket_recv_op;
using boost::asio::detail::reactive_socket_recv_op_base;
using boost::asio::detail::reactor_op;

struct Handler {
  void operator()(const boost::system::error_code&, std::size_t) const {}
};
using Executor = boost::asio::io_context::executor_type;

// The operation a socket's read builds for the buffer runs the specialised base.
static_assert(
    std::is_base_of_v<reactive_socket_recv_op_base<web::DrainingReadBuffer>,
                      reactive_socket_recv_op<web::DrainingReadBuffer, Handler, Executor>>);
static_assert(std::is_base_of_v<reactor_op, reactive_socket_recv_op_base<web::DrainingReadBuffer>>);
// The reactor's answers the read gives: not there yet, done, and done with the socket drained.
static_assert(reactor_op::not_done != reactor_op::done &&
              reactor_op::done != reactor_op::done_and_exhausted);

}  // namespace

// A read posted with the buffer: instantiates the operation with the specialised base.
void PostRead(boost::asio::ip::tcp::socket& socket, char* data, std::size_t size) {
  socket.async_read_some(web::DrainingReadBuffer(boost::asio::buffer(data, size)), Handler{});
}
