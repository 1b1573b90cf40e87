// Every text of the upload service, each failure with its kind: the service's own texts,
// which wrap those of the layers below, and those of its lenient URL reader. They reach
// callers under "err" byte for byte, so they live here and nowhere else.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "storeclient/http.h"
#include "storeclient/store_xml.h"

namespace ctrl::service::errors {

// "parse url failed, [err:<cause>]": the object URL does not parse (the cause's kind).
[[nodiscard]] base::Error ParseUrlFailed(base::Error cause);
// "invalid ostUrl, [err:the URL names no http or https scheme and host]" (kInvalidInput).
[[nodiscard]] base::Error OstUrlWithoutHost();
// "invalid ostUrl, [err:the URL names no object key]" (kInvalidInput).
[[nodiscard]] base::Error OstUrlWithoutKey();

// "buildProTransport failed, [err:<cause>]": the proxy address does not parse.
[[nodiscard]] base::Error BuildProTransportFailed(base::Error cause);
// "url.Parse error <text>\n": the console line of a proxy address that does not parse.
std::string ProxyParseLine(const base::Error& cause);
// "<Method> \"<url>\": proxyconnect: unsupported proxy address": a request through a proxy
// address that parses but names no usable proxy (kUnsupported).
[[nodiscard]] base::Error UnsupportedProxy(const storeclient::HttpRequest& request);

// "get presigned url failed, [err:<cause>]".
[[nodiscard]] base::Error PresignFailed(base::Error cause);
// "head file failed, [err:<cause>]": the HEAD got no reply.
[[nodiscard]] base::Error HeadFailed(base::Error cause);
// "key already exists": the store answered the HEAD with 200 (kAlreadyExists).
[[nodiscard]] base::Error KeyAlreadyExists();
// "head file failed, resp: <reply dump>": any status but 200 and 404 (kRemoteStatus). When
// the reply brought the store's error body, ", store: <Code>(Message: <Message>)" follows.
[[nodiscard]] base::Error HeadRefused(std::string_view reply_dump,
                                      const storeclient::ErrorBody& store);
// "<field> holds a control character": tempSecretId or sessionToken, which travel in
// request headers and URLs, holds a byte below 0x20 or 0x7f (kInvalidInput).
[[nodiscard]] base::Error CredentialControlCharacter(std::string_view field);
// "upload file to ost failed, [err:<cause>]:" (the colon after the bracket belongs to it).
[[nodiscard]] base::Error UploadFailed(base::Error cause);

// The lenient URL reader. Each is kInvalidInput.

// `parse "<text>": <reason>`, the text with its user information already hidden, cut to
// its first base::kShownPathBytes (then "...").
[[nodiscard]] base::Error UrlParseFailed(std::string_view shown_text, const base::Error& reason);
// `invalid URL escape "<escape>"`.
[[nodiscard]] base::Error UrlInvalidEscape(std::string_view escape);
// `invalid character "<c>" in host name`.
[[nodiscard]] base::Error UrlInvalidHostCharacter(std::string_view character);
// "missing ']' in host".
[[nodiscard]] base::Error UrlMissingBracket();
// `invalid port "<port>" after host`, the port cut to its first base::kShownValueBytes.
[[nodiscard]] base::Error UrlInvalidPort(std::string_view port);
// "net/url: invalid userinfo".
[[nodiscard]] base::Error UrlInvalidUserInfo();
// "missing protocol scheme".
[[nodiscard]] base::Error UrlMissingScheme();
// "net/url: invalid control character in URL".
[[nodiscard]] base::Error UrlControlCharacter();
// "first path segment in URL cannot contain colon".
[[nodiscard]] base::Error UrlColonInFirstSegment();

}  // namespace ctrl::service::errors
