/*
 * Builds the bytes that precede a reply's body, and a complete fixed reply for requests that could
 * not be read. AppendReplyHead adds to the caller's buffer and takes the date from a per-thread
 * cache. The connection mode picks both the version in the status line and the "Connection" field.
 */
#include "web/reply_head.h"

#include <chrono>
#include <ctime>

#include <fmt/format.h>
#include <boost/beast/http/status.hpp>

#include "web/append_numbers.h"
#include "web/request_id.h"

namespace web {
namespace {

std::string_view ReasonPhrase(int status) {
  auto text = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return {text.data(), text.size()};
}

// "Mon, 02 Jan 2006 15:04:05 GMT", formatted once per second per thread.
std::string_view DateText() {
  thread_local std::time_t cached_second = -1;
  // The text takes 29 characters and a terminating null, so 32 bytes hold it. The view returned
  // below points here and stays good until the same thread formats a later second.
  thread_local char text[32];
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (now != cached_second) {
    std::tm fields{};
    ::gmtime_r(&now, &fields);
    std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &fields);
    cached_second = now;
  }
  return text;
}

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

// Plain appends: this runs for every reply, and a runtime format string costs more than
// the few bytes it writes.
void AppendReplyHead(std::string& out, const Reply& reply, std::string_view request_id,
                     ConnectionMode mode) {
  out.append(mode == ConnectionMode::kKeepAliveHttp10 ? "HTTP/1.0 " : "HTTP/1.1 ");
  AppendNumbers(out, FMT_COMPILE("{}"), reply.status);
  out.append(" ").append(ReasonPhrase(reply.status)).append("\r\n");
  std::string_view content_type = reply.content_type;
  if (content_type.empty() && !reply.body.empty()) content_type = "text/plain; charset=utf-8";
  if (!content_type.empty()) AppendField(out, "Content-Type", content_type);
  for (const Header& field : reply.headers) AppendField(out, field.name, field.value);
  AppendField(out, kRequestIdHeader, request_id);
  AppendField(out, "Date", DateText());
  // Written for an empty body too, as 0, since on a connection that stays open the client needs it
  // to find the end of the reply.
  out.append("Content-Length: ");
  AppendNumbers(out, FMT_COMPILE("{}"), reply.body.size());
  out.append("\r\n");
  if (mode == ConnectionMode::kClose) out.append("Connection: close\r\n");
  // HTTP/1.1 connections persist by default, so kKeepAlive adds no field; an HTTP/1.0 client has
  // to be told.
  if (mode == ConnectionMode::kKeepAliveHttp10) out.append("Connection: keep-alive\r\n");
  out.append("\r\n");
}

// There is no "Content-Length" here: the closing of the connection marks the end of the body.
std::string ErrorReplyText(int status) {
  return fmt::format(
      "HTTP/1.1 {0} {1}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
      "{0} {1}",
      status, ReasonPhrase(status));
}

}  // namespace web
