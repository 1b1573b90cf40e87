#include "storeclient/curl_transport.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "storeclient/curl_library.h"
#include "storeclient/errors.h"
#include "storeclient/host_policy.h"

namespace storeclient {
namespace {

// Typed long because curl_easy_setopt is variadic and reads a long for these options; an int would
// be read wrongly where the sizes differ.
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kUploadBufferBytes = 512 * 1024;
// Store replies are short XML; a longer body is refused rather than held.
constexpr std::size_t kMaxReplyBodyBytes = 16u << 20;

// An upper-case variable that is set but empty falls through to the lower-case one.
std::string GetEnvAny(const char* upper, const char* lower) {
  if (const char* value = std::getenv(upper); value != nullptr && *value != '\0') return value;
  if (const char* value = std::getenv(lower); value != nullptr) return value;
  return {};
}

// What kind of failure an exchange that ended with `code` is.
base::ErrorKind KindOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return base::ErrorKind::kConnect;
    case CURLE_OPERATION_TIMEDOUT: return base::ErrorKind::kTimeout;
    default: return base::ErrorKind::kTransport;
  }
}

// The end is trimmed of CR and LF too, since libcurl hands header lines over with their line
// ending.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// The state of one round trip, passed to the callbacks as their user pointer. The body comes from
// `memory` when that is set, else from `fd`, which RoundTrip closes; `position` must stay within
// `size`, as OnRead subtracts the two unsigned values.
struct Exchange {
  HttpReply reply;
  bool body_too_large = false;
  // Body source.
  const std::string* memory = nullptr;
  int fd = -1;
  // Where the body starts in the file, while `position` counts from the start of the body: offset
  // 1048576 and position 4096 read at byte 1052672.
  std::uint64_t base_offset = 0;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  int read_errno = 0;
};

// libcurl calls this once per header line, with text that is not null-terminated. A return value
// other than the line's length would fail the transfer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  std::string_view trimmed = Trim(line);
  if (trimmed.starts_with("HTTP/")) {
    // A new status line (after 1xx replies, for example) starts a new reply.
    HttpReply fresh;
    // The TLS mark comes from RoundTrip, not from any header, so it has to survive the new start.
    fresh.tls = exchange->reply.tls;
    auto space = trimmed.find(' ');
    std::string_view proto = trimmed.substr(0, space);
    // "HTTP/1.1 200 OK" splits into "HTTP/1.1" and "200 OK", giving version 1 and 1, status 200.
    // "HTTP/2" has no minor digit, so that becomes 0 and the name is written out as "HTTP/2.0".
    std::string_view rest = space == std::string_view::npos ? "" : trimmed.substr(space + 1);
    fresh.proto = std::string(proto);
    std::string_view version = proto.substr(5);
    fresh.proto_major = version.empty() ? 0 : version[0] - '0';
    fresh.proto_minor = version.size() >= 3 ? version[2] - '0' : 0;
    if (fresh.proto == "HTTP/2") fresh.proto = "HTTP/2.0";
    fresh.status = std::atoi(std::string(rest.substr(0, 3)).c_str());
    fresh.status_text = std::string(rest);
    exchange->reply = std::move(fresh);
    return line.size();
  }
  // The blank line that ends the headers has no colon and is passed over.
  if (auto colon = trimmed.find(':'); colon != std::string_view::npos) {
    std::string name(Trim(trimmed.substr(0, colon)));
    std::string value(Trim(trimmed.substr(colon + 1)));
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-length") exchange->reply.content_length = std::atoll(value.c_str());
    exchange->reply.headers.Add(std::move(name), std::move(value));
  }
  return line.size();
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t bytes = size * count;
  // The limit is tested before the append, so at most 16777216 bytes are held. Returning 0 for a
  // chunk that has bytes makes libcurl stop with a write error, and the flag lets RoundTrip name
  // the real cause.
  if (exchange->reply.body.size() + bytes > kMaxReplyBodyBytes) {
    exchange->body_too_large = true;
    return 0;
  }
  exchange->reply.body.append(data, bytes);
  return bytes;
}

std::size_t OnRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::uint64_t want = std::min<std::uint64_t>(size * count, exchange->size - exchange->position);
  if (want == 0) return 0;
  if (exchange->memory != nullptr) {
    std::memcpy(buffer, exchange->memory->data() + exchange->position, want);
    exchange->position += want;
    return want;
  }
  ssize_t got = 0;
  do {
    got = ::pread(exchange->fd, buffer, want,
                  static_cast<off_t>(exchange->base_offset + exchange->position));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    // A file that shrank or failed mid-part: stop the exchange rather than send less.
    exchange->read_errno = got < 0 ? errno : EIO;
    return CURL_READFUNC_ABORT;
  }
  exchange->position += static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* exchange = static_cast<Exchange*>(user);
  // libcurl seeks to rewind a body it has to send again. Offsets count from the start of the body,
  // and one equal to `size` is allowed, after which OnRead reports the end.
  if (origin != SEEK_SET || offset < 0 || static_cast<std::uint64_t>(offset) > exchange->size) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  exchange->position = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

// The host and port of `url` as libcurl itself reads it (the flags it parses a request's
// URL with), so that the policy judges the host libcurl will connect to; empty when it does
// not parse, port 0 when it has none (the scheme's own is filled in).
struct CurlHost {
  std::string host;
  std::uint16_t port = 0;
};

CurlHost CurlHostOf(const CurlLibrary& curl, const std::string& url) {
  CURLU* parsed = curl.url();
  if (parsed == nullptr) return {};
  CurlHost host;
  char* text = nullptr;
  if (curl.url_set(parsed, CURLUPART_URL, url.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) == CURLUE_OK &&
      curl.url_get(parsed, CURLUPART_HOST, &text, 0) == CURLUE_OK) {
    host.host = text;
    curl.free(text);
    if (curl.url_get(parsed, CURLUPART_PORT, &text, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      host.port = static_cast<std::uint16_t>(std::atoi(text));
      curl.free(text);
    }
  }
  curl.url_cleanup(parsed);
  return host;
}

// What the connect check of one exchange needs and found.
struct ConnectCheck {
  const HostPolicy* policy = nullptr;
  bool by_range = false;  // the address must lie inside a range (HostPolicy::Admit)
  std::string refused;    // the address refused, when one was
};

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                sizeof text);
  } else if (address->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                sizeof text);
  }
  return text;
}

// Opens the socket of a connection only to an address the policy allows: the check is on
// the address actually connected to, so a name that resolves differently a moment later
// (DNS rebinding) gains nothing.
curl_socket_t OnOpenSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* check = static_cast<ConnectCheck*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN &&
      !check->policy->AllowsConnection(&address->addr, check->by_range)) {
    check->refused = AddressText(&address->addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

struct SlistDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The request's fields as libcurl sends them, less the two it writes itself.
HeaderList HeaderListOf(const CurlLibrary& curl, const HttpRequest& request) {
  HeaderList headers(nullptr, SlistDeleter{&curl});
  auto add = [&](const std::string& line) {
    curl_slist* next = curl.slist_append(headers.get(), line.c_str());
    if (next != nullptr) {
      headers.release();
      headers.reset(next);
    }
  };
  for (const auto& [name, value] : request.headers.fields()) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "content-length" || lower == "host") continue;  // libcurl writes these
    // "Name;" is libcurl's way of sending a field with an empty value.
    add(value.empty() ? name + ";" : name + ": " + value);
  }
  // No "Expect: 100-continue": parts are 1 MiB and more, and waiting for the interim reply
  // would cost a round trip per part; the store answers a refused part after reading it.
  add("Expect:");
  add("Accept:");
  return headers;
}

// The exchange's state for libcurl's callbacks, with the request's body as its source.
Exchange ExchangeFor(const HttpRequest& request, std::string_view scheme) {
  Exchange exchange;
  exchange.reply.tls = scheme == "https";
  exchange.size = BodySize(request.body);
  if (const auto* memory = std::get_if<std::string>(&request.body)) exchange.memory = memory;
  if (const auto* range = std::get_if<FileRange>(&request.body)) {
    exchange.fd = range->fd;
    exchange.base_offset = range->offset;
  }
  return exchange;
}

// The method, and for a request with a body how libcurl reads it (and rewinds it to retry).
void SetMethod(const CurlLibrary& curl, CURL* handle, const HttpRequest& request,
               Exchange& exchange) {
  if (request.method == "HEAD") {
    curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (request.method == "GET" && exchange.size == 0) {
    curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  } else {
    curl.easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    curl.easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(exchange.size));
    curl.easy_setopt(handle, CURLOPT_READFUNCTION, OnRead);
    curl.easy_setopt(handle, CURLOPT_READDATA, &exchange);
    curl.easy_setopt(handle, CURLOPT_SEEKFUNCTION, OnSeek);
    curl.easy_setopt(handle, CURLOPT_SEEKDATA, &exchange);
    curl.easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
  }
}

// Runs the exchange. A kept-alive connection that the peer (often a proxy) closed while
// idle never carried the request, so it goes once more on a fresh connection.
CURLcode Perform(const CurlLibrary& curl, CURL* handle, Exchange& exchange, char* error_buffer) {
  CURLcode code = curl.easy_perform(handle);
  long new_connections = 0;
  curl.easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &new_connections);
  if (new_connections == 0 && exchange.read_errno == 0 &&
      (code == CURLE_SEND_ERROR || code == CURLE_GOT_NOTHING)) {
    HttpReply fresh;
    fresh.tls = exchange.reply.tls;
    exchange.reply = std::move(fresh);
    exchange.position = 0;
    error_buffer[0] = '\0';
    curl.easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    code = curl.easy_perform(handle);
  }
  return code;
}

// The failure of an exchange that libcurl ended with `code`, by its cause.
base::Error FailureOf(const CurlLibrary& curl, CURLcode code, const HttpRequest& request,
                      const Exchange& exchange, const ConnectCheck& check,
                      const char* error_buffer) {
  if (!check.refused.empty()) {
    base::Error refused = errors::HostNotAllowed(check.refused);
    return errors::ExchangeFailed(refused.kind(), request, refused.text());
  }
  if (exchange.body_too_large) return errors::ReplyTooLarge(request);
  if (exchange.read_errno != 0) return errors::BodyFileReadFailed(request, exchange.read_errno);
  return errors::ExchangeFailed(KindOf(code), request,
                                error_buffer[0] != '\0' ? error_buffer : curl.easy_strerror(code));
}

class CurlTransport : public Transport {
 public:
  CurlTransport(std::optional<std::string> fixed_proxy, std::chrono::seconds stall_limit)
      : fixed_proxy_(std::move(fixed_proxy)), stall_limit_(stall_limit) {}
  // One owner of the pooled handles, which the destructor cleans up.
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;
  ~CurlTransport() override {
    // Pooled handles exist only if libcurl loaded, so this finds it loaded.
    if (idle_.empty()) return;
    if (auto curl = LoadCurlLibrary()) {
      for (CURL* handle : idle_) (*curl)->easy_cleanup(handle);
    }
  }

  base::Result<HttpReply> RoundTrip(const HttpRequest& request) override;

 private:
  // A handle taken from the pool for one exchange. Going back, it keeps no pointer into
  // the exchange's frame.
  class PooledHandle {
   public:
    PooledHandle(CurlTransport& owner, const CurlLibrary& curl)
        : owner_(owner), curl_(curl), handle_(owner.Acquire(curl)) {}
    ~PooledHandle() {
      if (handle_ == nullptr) return;
      curl_.easy_setopt(handle_, CURLOPT_ERRORBUFFER, nullptr);
      curl_.easy_setopt(handle_, CURLOPT_HTTPHEADER, nullptr);
      curl_.easy_setopt(handle_, CURLOPT_OPENSOCKETDATA, nullptr);
      owner_.Release(handle_);
    }
    PooledHandle(const PooledHandle&) = delete;
    PooledHandle& operator=(const PooledHandle&) = delete;

    CURL* get() const { return handle_; }

   private:
    CurlTransport& owner_;
    const CurlLibrary& curl_;
    CURL* handle_;
  };

  CURL* Acquire(const CurlLibrary& curl) {
    std::lock_guard lock(mutex_);
    if (idle_.empty()) return curl.easy_init();
    // The handle used last is taken first. The reset clears the options of the previous request
    // but keeps the open connections, which is what the pool is for.
    CURL* handle = idle_.back();
    idle_.pop_back();
    curl.easy_reset(handle);
    return handle;
  }
  void Release(CURL* handle) {
    std::lock_guard lock(mutex_);
    idle_.push_back(handle);
  }

  // Sets the proxy of an exchange to `scheme`://`host` and gives it, empty for none: the
  // caller's own, or the process environment's.
  std::string SetProxy(const CurlLibrary& curl, CURL* handle, std::string_view scheme,
                       std::string_view host) const;

  const std::optional<std::string> fixed_proxy_;
  const std::chrono::seconds stall_limit_;
  std::mutex mutex_;  // guards idle_: handles keep their connections between requests
  std::vector<CURL*> idle_;
};

// Read once, at the first request that needs it; later changes to the variables have no effect.
const ProxyEnvironment& ProcessProxyEnvironment() {
  static const ProxyEnvironment env = ProxyEnvironment::FromProcess();
  return env;
}

std::string CurlTransport::SetProxy(const CurlLibrary& curl, CURL* handle, std::string_view scheme,
                                    std::string_view host) const {
  std::string proxy;
  if (fixed_proxy_) {
    proxy = *fixed_proxy_;
    curl.easy_setopt(handle, CURLOPT_NOPROXY, "");
  } else {
    const ProxyEnvironment& env = ProcessProxyEnvironment();
    proxy = ProxyForTarget(env, scheme, host);
    curl.easy_setopt(handle, CURLOPT_NOPROXY, env.no_proxy.c_str());
  }
  // An https target behind either proxy is tunnelled.
  curl.easy_setopt(handle, CURLOPT_HTTPPROXYTUNNEL, scheme == "https" ? 1L : 0L);
  // An empty string keeps libcurl from reading proxy variables on its own.
  curl.easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  return proxy;
}

base::Result<HttpReply> CurlTransport::RoundTrip(const HttpRequest& request) {
  UrlParts url = SplitUrl(request.url);
  std::string scheme(url.origin.substr(0, url.origin.find("://")));
  auto loaded = LoadCurlLibrary();
  if (!loaded) {
    return base::Fail(
        errors::ExchangeFailed(loaded.error().kind(), request, loaded.error().text()));
  }
  const CurlLibrary& curl = **loaded;
  Exchange exchange = ExchangeFor(request, scheme);
  HeaderList headers = HeaderListOf(curl, request);

  PooledHandle pooled(*this, curl);
  CURL* handle = pooled.get();
  if (handle == nullptr) return base::Fail(errors::NoExchangeHandle(request));
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl.easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(stall_limit_.count()));
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
  curl.easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  const std::string proxy = SetProxy(curl, handle, scheme, HostOfOrigin(url.origin));

  // Every exchange is judged, the default policy too: none may reach the service's own
  // listeners, and under "*" none an address that is never a store.
  const HostPolicy& policy = ProcessHostPolicy();
  HostPolicy::Via via = fixed_proxy_    ? HostPolicy::Via::kCallerProxy
                        : proxy.empty() ? HostPolicy::Via::kDirect
                                        : HostPolicy::Via::kTrustedProxy;
  CurlHost target = CurlHostOf(curl, request.url);
  CurlHost caller_proxy = fixed_proxy_ ? CurlHostOf(curl, *fixed_proxy_) : CurlHost();
  auto admitted =
      policy.Admit({target.host, target.port}, via, {caller_proxy.host, caller_proxy.port});
  if (!admitted.has_value()) {
    return base::Fail(
        errors::ExchangeFailed(admitted.error().kind(), request, admitted.error().text()));
  }
  ConnectCheck check{&policy, *admitted, {}};
  curl.easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
  curl.easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &check);
  SetMethod(curl, handle, request, exchange);

  if (CURLcode code = Perform(curl, handle, exchange, error_buffer); code != CURLE_OK) {
    return base::Fail(FailureOf(curl, code, request, exchange, check, error_buffer));
  }
  return std::move(exchange.reply);
}

}  // namespace

ProxyEnvironment ProxyEnvironment::FromProcess() {
  return {GetEnvAny("HTTP_PROXY", "http_proxy"), GetEnvAny("HTTPS_PROXY", "https_proxy"),
          GetEnvAny("NO_PROXY", "no_proxy")};
}

std::string HostOfOrigin(std::string_view origin) {
  if (auto scheme_end = origin.find("://"); scheme_end != std::string_view::npos) {
    origin.remove_prefix(scheme_end + 3);
  }
  if (auto at = origin.rfind('@'); at != std::string_view::npos) origin.remove_prefix(at + 1);
  if (origin.starts_with('[')) {
    auto close = origin.find(']');
    // IPv6 hosts lose their brackets, as inet_pton in ProxyForTarget expects: in "[::1]:9000" the
    // bracket closes at index 4, and three characters from index 1 are "::1".
    return std::string(origin.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(origin.substr(0, origin.rfind(':')));
}

std::string ProxyForTarget(const ProxyEnvironment& env, std::string_view scheme,
                           std::string_view host) {
  std::string lower(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "localhost") return {};
  unsigned char address[16];
  if (inet_pton(AF_INET, lower.c_str(), address) == 1 && address[0] == 127) return {};
  if (inet_pton(AF_INET6, lower.c_str(), address) == 1) {
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(address, kLoopback, 16) == 0) return {};
  }
  if (scheme == "https") return env.https_proxy;
  if (scheme == "http") return env.http_proxy;
  return {};
}

// Each call makes a transport with an empty pool, so connections are reused only by callers that
// share the one returned.
std::shared_ptr<Transport> NewDefaultTransport(std::chrono::seconds stall_limit) {
  return std::make_shared<CurlTransport>(std::nullopt, stall_limit);
}

std::shared_ptr<Transport> NewProxyTransport(std::string proxy_url) {
  return std::make_shared<CurlTransport>(std::move(proxy_url), kStoreStallLimit);
}

}  // namespace storeclient
