#include "ctrl/service/reply_dump.h"

#include <fmt/format.h>

#include <cctype>
#include <map>
#include <vector>

namespace ctrl::service {
namespace {

// "x-ost-request-id" -> "X-Ost-Request-Id"; names with bytes outside a token stay as sent.
std::string CanonicalName(std::string_view name) {
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    unsigned char byte = static_cast<unsigned char>(c);
    // Gives back the untouched name, dropping the letters already recased in `out`.
    if (byte <= ' ' || byte >= 0x7f) return std::string(name);
    c = static_cast<char>(upper ? std::toupper(byte) : std::tolower(byte));
    upper = c == '-';
  }
  return out;
}

}  // namespace

std::string DumpReply(const storeclient::HttpReply& reply) {
  std::map<std::string, std::vector<std::string>> headers;
  std::vector<std::string> transfer_encoding;
  bool close = false;
  for (const auto& [name, value] : reply.headers.fields()) {
    std::string canonical = CanonicalName(name);
    if (canonical == "Transfer-Encoding") {
      transfer_encoding.push_back(value);
      continue;
    }
    if (canonical == "Connection" && value == "close") close = true;
    headers[canonical].push_back(value);
  }
  std::string header_text;
  for (const auto& [name, values] : headers) {
    if (!header_text.empty()) header_text += ' ';
    header_text += fmt::format("{}:[{}]", name, fmt::join(values, " "));
  }
  std::string_view tls = reply.tls ? kReferenceMarker : "<nil>";
  return fmt::format(
      "&{{Status:{} StatusCode:{} Proto:{} ProtoMajor:{} ProtoMinor:{} Header:map[{}] Body:{} "
      "ContentLength:{} TransferEncoding:[{}] Close:{} Uncompressed:false Trailer:map[] "
      "Request:{} TLS:{}}}",
      reply.status_text, reply.status, reply.proto, reply.proto_major, reply.proto_minor,
      header_text, kReferenceMarker, reply.content_length, fmt::join(transfer_encoding, " "), close,
      kReferenceMarker, tls);
}

}  // namespace ctrl::service
