#include "web/reply_head.h"

#include <chrono>
#include <ctime>
#include <iterator>

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

namespace web {
namespace {

std::string_view ReasonPhrase(int status) {
  auto text = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  return {text.data(), text.size()};
}

// "Mon, 02 Jan 2006 15:04:05 GMT", formatted once per second per thread.
std::string_view DateText() {
  thread_local std::time_t cached_second = -1;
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

}  // namespace

void AppendReplyHead(std::string& out, const Reply& reply, ConnectionMode mode) {
  auto it = std::back_inserter(out);
  std::string_view version = mode == ConnectionMode::kKeepAliveHttp10 ? "HTTP/1.0" : "HTTP/1.1";
  fmt::format_to(it, "{} {} {}\r\n", version, reply.status, ReasonPhrase(reply.status));
  std::string_view content_type = reply.content_type;
  if (content_type.empty() && !reply.body.empty()) content_type = "text/plain; charset=utf-8";
  if (!content_type.empty()) fmt::format_to(it, "Content-Type: {}\r\n", content_type);
  for (const Header& field : reply.headers) {
    fmt::format_to(it, "{}: {}\r\n", field.name, field.value);
  }
  fmt::format_to(it, "Date: {}\r\nContent-Length: {}\r\n", DateText(), reply.body.size());
  if (mode == ConnectionMode::kClose) out += "Connection: close\r\n";
  if (mode == ConnectionMode::kKeepAliveHttp10) out += "Connection: keep-alive\r\n";
  out += "\r\n";
}

std::string ErrorReplyText(int status) {
  return fmt::format(
      "HTTP/1.1 {0} {1}\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n"
      "{0} {1}",
      status, ReasonPhrase(status));
}

}  // namespace web
