// A read buffer whose read, when it takes less than the buffer holds, tells the reactor that
// the socket is drained. Internal to src/web, like connection.h.
//
// Asio tries every read on a socket at once before it waits for readiness, unless the last
// read it made there was marked exhausted, and it marks one so only at end of stream. A
// connection that waits for its next request with a read posted would therefore pay a read
// that finds nothing right after each reply: a third system call per request beside the
// read that brings it and the write that answers it. A read of a stream socket that returns fewer
// bytes than asked has emptied it, and the socket's edge-triggered registration reports any
// byte that arrives after, so such a read is marked exhausted too, and the next read waits
// for readiness without trying first.
//
// Written for Boost 1.81's reactive_socket_recv_op_base: cmake/CheckDrainingRead.cmake
// stops a configuration with another Boost, and compiles what this header assumes.
#pragma once

#include <cstddef>

#include <boost/asio/buffer.hpp>
#include <boost/asio/detail/reactive_socket_recv_op.hpp>

namespace web {

// Posted as the buffer of async_read_some: DrainingReadBuffer(buffer.prepare(n)).
struct DrainingReadBuffer : boost::asio::mutable_buffer {
  explicit DrainingReadBuffer(boost::asio::mutable_buffer buffer)
      : boost::asio::mutable_buffer(buffer) {}
};

}  // namespace web

namespace boost::asio::detail {

// Asio's read operation for this buffer type: as its own, but a short read is exhausted.
template <>
class reactive_socket_recv_op_base<web::DrainingReadBuffer> : public reactor_op {
 public:
  reactive_socket_recv_op_base(const boost::system::error_code& success_ec, socket_type socket,
                               socket_ops::state_type state, const web::DrainingReadBuffer& buffer,
                               socket_base::message_flags flags, func_type complete_func)
      : reactor_op(success_ec, &reactive_socket_recv_op_base::do_perform, complete_func),
        socket_(socket), state_(state), buffer_(buffer), flags_(flags) {}

  static status do_perform(reactor_op* base) {
    auto* self = static_cast<reactive_socket_recv_op_base*>(base);
    const bool stream = (self->state_ & socket_ops::stream_oriented) != 0;
    if (!socket_ops::non_blocking_recv1(self->socket_, self->buffer_.data(), self->buffer_.size(),
                                        self->flags_, stream, self->ec_,
                                        self->bytes_transferred_)) {
      return not_done;  // nothing there yet: wait for readiness
    }
    // End of stream, an error, or fewer bytes than asked: nothing is left to read now.
    if (stream && self->bytes_transferred_ < self->buffer_.size()) return done_and_exhausted;
    return done;
  }

 private:
  socket_type socket_;
  socket_ops::state_type state_;
  web::DrainingReadBuffer buffer_;
  socket_base::message_flags flags_;
};

}  // namespace boost::asio::detail
