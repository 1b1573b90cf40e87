#include "ctrl/service/existence_check.h"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <fmt/printf.h>

#include "ctrl/service/lenient_url.h"
#include "ctrl/service/reply_dump.h"
#include "storeclient/curl_transport.h"
#include "storeclient/store_client.h"
#include "web/console.h"

namespace service {
namespace {

// The transport of a proxy address that parses but names no usable proxy (such as
// "localhost:8080", read as the scheme "localhost"): every request fails without being sent.
class UnusableProxyTransport : public storeclient::Transport {
 public:
  base::Result<storeclient::HttpReply> RoundTrip(const storeclient::HttpRequest& request) override {
    std::string operation = request.method;
    for (std::size_t i = 1; i < operation.size(); ++i) {
      operation[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(operation[i])));
    }
    storeclient::UrlParts url = storeclient::SplitUrl(request.url);
    return base::Fail(fmt::format("{} \"{}\": proxyconnect: unsupported proxy address",
                                  operation, url.origin + url.path));
  }
};

bool UsableProxy(const ParsedUrl& url) {
  static constexpr std::string_view kSchemes[] = {"http", "https", "socks4", "socks4a",
                                                  "socks5", "socks5h"};
  return url.has_authority && !url.host.empty() &&
         std::find(std::begin(kSchemes), std::end(kSchemes), url.scheme) != std::end(kSchemes);
}

}  // namespace

base::Result<std::shared_ptr<storeclient::Transport>> BuildProTransport(
    std::string_view proxy_addr) {
  auto parsed = ParseUrl(proxy_addr);
  if (!parsed.has_value()) {
    web::PrintOut(fmt::sprintf("url.Parse error %s\n", parsed.error().text()));
    return base::Fail(std::move(parsed).error());
  }
  if (!UsableProxy(*parsed)) return std::make_shared<UnusableProxyTransport>();
  return storeclient::NewProxyTransport(std::string(proxy_addr));
}

base::Status CheckKeyFree(const OstTarget& target, std::string_view secret_id,
                          std::string_view secret_key,
                          const storeclient::QueryOptions& token_options,
                          std::shared_ptr<storeclient::Transport> transport) {
  storeclient::StoreClient presigner(target.bucket, nullptr);
  auto url = presigner.PresignUrl("HEAD", target.key, secret_id, secret_key,
                                  std::chrono::seconds(kPresignValiditySeconds), token_options);
  if (!url.has_value()) {
    return base::Fail(fmt::format("get presigned url failed, [err:{}]", url.error().text()));
  }
  storeclient::HttpRequest head;
  head.method = "HEAD";
  head.url = std::move(*url);
  if (!transport) transport = storeclient::NewDefaultTransport();
  auto reply = transport->RoundTrip(head);
  if (!reply.has_value()) {
    return base::Fail(fmt::format("head file failed, [err:{}]", reply.error().text()));
  }
  if (reply->status == 404) return {};
  if (reply->status == 200) return base::Fail("key already exists");
  return base::Fail(fmt::format("head file failed, resp: {}", DumpReply(*reply, &head)));
}

}  // namespace service
