#include "ctrl/service/existence_check.h"

#include <algorithm>
#include <iterator>

#include "ctrl/service/errors.h"
#include "ctrl/service/lenient_url.h"
#include "ctrl/service/reply_dump.h"
#include "storeclient/curl_transport.h"
#include "storeclient/store_client.h"
#include "storeclient/store_xml.h"

namespace ctrl::service {
namespace {

// The transport of a proxy address that parses but names no usable proxy (such as
// "localhost:8080", read as the scheme "localhost"): every request fails without being sent.
class UnusableProxyTransport : public storeclient::Transport {
 public:
  // Failing at this point, not while the transport is built, makes CheckKeyFree report "head file
  // failed" instead of "buildProTransport failed".
  base::Result<storeclient::HttpReply> RoundTrip(const storeclient::HttpRequest& request) override {
    return base::Fail(errors::UnsupportedProxy(request));
  }
};

bool UsableProxy(const ParsedUrl& url) {
  static constexpr std::string_view kSchemes[] = {"http",    "https",  "socks4",
                                                  "socks4a", "socks5", "socks5h"};
  return url.has_authority && !url.host.empty() &&
         std::find(std::begin(kSchemes), std::end(kSchemes), url.scheme) != std::end(kSchemes);
}

}  // namespace

base::Result<std::shared_ptr<storeclient::Transport>> BuildProTransport(
    std::string_view proxy_addr, const web::RequestConsole& console) {
  auto parsed = ParseUrl(proxy_addr);
  if (!parsed.has_value()) {
    // Prints the bare parse error; TransportFor wraps it only afterwards, so the console line
    // lacks the "buildProTransport failed" prefix.
    console.Print(errors::ProxyParseLine(parsed.error()));
    return base::Fail(std::move(parsed).error());
  }
  if (!UsableProxy(*parsed)) return std::make_shared<UnusableProxyTransport>();
  return storeclient::NewProxyTransport(std::string(proxy_addr));
}

base::Result<std::shared_ptr<storeclient::Transport>> TransportFor(
    std::optional<std::string_view> proxy_addr, const web::RequestConsole& console) {
  // Null here is a success meaning no proxy. An empty address is not the same as an absent one: it
  // still goes to the parser.
  if (!proxy_addr.has_value()) return nullptr;
  auto transport = BuildProTransport(*proxy_addr, console);
  if (!transport.has_value()) {
    return base::Fail(errors::BuildProTransportFailed(std::move(transport).error()));
  }
  return transport;
}

base::Status CheckKeyFree(const OstTarget& target, const storeclient::Credentials& credentials,
                          std::shared_ptr<storeclient::Transport> transport) {
  storeclient::StoreClient presigner(target.bucket, nullptr);
  auto url = presigner.PresignUrl("HEAD", target.key, credentials, kPresignValidity,
                                  credentials.TokenQuery());
  if (!url.has_value()) return base::Fail(errors::PresignFailed(std::move(url).error()));
  storeclient::HttpRequest head;
  head.method = "HEAD";
  head.url = std::move(*url);
  if (!transport) transport = storeclient::NewDefaultTransport();
  auto reply = transport->RoundTrip(head);
  if (!reply.has_value()) return base::Fail(errors::HeadFailed(std::move(reply).error()));
  if (reply->status == 404) return {};
  if (reply->status == 200) return base::Fail(errors::KeyAlreadyExists());
  return base::Fail(
      errors::HeadRefused(DumpReply(*reply), storeclient::ParseErrorBody(reply->body)));
}

}  // namespace ctrl::service
