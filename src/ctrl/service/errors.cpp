#include "ctrl/service/errors.h"

#include <fmt/format.h>

#include "encoding/quoted_text.h"
#include "storeclient/errors.h"

namespace ctrl::service::errors {
namespace {

using base::ErrorKind;

base::Error Invalid(std::string text) { return {ErrorKind::kInvalidInput, std::move(text)}; }

}  // namespace

base::Error ParseUrlFailed(base::Error cause) {
  return std::move(cause).Wrapped("parse url failed, [err:", "]");
}

base::Error OstUrlWithoutHost() {
  return Invalid("invalid ostUrl, [err:the URL names no http or https scheme and host]");
}

base::Error OstUrlWithoutKey() {
  return Invalid("invalid ostUrl, [err:the URL names no object key]");
}

base::Error BuildProTransportFailed(base::Error cause) {
  return std::move(cause).Wrapped("buildProTransport failed, [err:", "]");
}

// Borrows the cause, unlike the wrappers, because BuildProTransport prints this line and then
// still returns the same error.
std::string ProxyParseLine(const base::Error& cause) {
  return fmt::format("url.Parse error {}\n", cause.text());
}

base::Error UnsupportedProxy(const storeclient::HttpRequest& request) {
  return storeclient::errors::ExchangeFailed(ErrorKind::kUnsupported, request,
                                             "proxyconnect: unsupported proxy address");
}

base::Error PresignFailed(base::Error cause) {
  return std::move(cause).Wrapped("get presigned url failed, [err:", "]");
}

base::Error HeadFailed(base::Error cause) {
  return std::move(cause).Wrapped("head file failed, [err:", "]");
}

base::Error KeyAlreadyExists() { return {ErrorKind::kAlreadyExists, "key already exists"}; }

base::Error HeadRefused(std::string_view reply_dump, const storeclient::ErrorBody& store) {
  std::string text = fmt::format("head file failed, resp: {}", reply_dump);
  if (!store.code.empty() || !store.message.empty()) {
    text += fmt::format(", store: {}(Message: {})", store.code, store.message);
  }
  return {ErrorKind::kRemoteStatus, std::move(text)};
}

// Names the field but not its value, so the credential stays out of replies and console lines.
base::Error CredentialControlCharacter(std::string_view field) {
  return {ErrorKind::kInvalidInput, fmt::format("{} holds a control character", field)};
}

base::Error UploadFailed(base::Error cause) {
  return std::move(cause).Wrapped("upload file to ost failed, [err:", "]:");
}

base::Error UrlParseFailed(std::string_view shown_text, const base::Error& reason) {
  return Invalid(fmt::format(
      "parse {}: {}", encoding::QuotedPrefix(shown_text, base::kShownPathBytes), reason.text()));
}

base::Error UrlInvalidEscape(std::string_view escape) {
  return Invalid("invalid URL escape " + encoding::QuotedText(escape));
}

base::Error UrlInvalidHostCharacter(std::string_view character) {
  return Invalid("invalid character " + encoding::QuotedText(character) + " in host name");
}

base::Error UrlMissingBracket() { return Invalid("missing ']' in host"); }

base::Error UrlInvalidPort(std::string_view port) {
  return Invalid("invalid port " + encoding::QuotedPrefix(port) + " after host");
}

base::Error UrlInvalidUserInfo() { return Invalid("net/url: invalid userinfo"); }

base::Error UrlMissingScheme() { return Invalid("missing protocol scheme"); }

base::Error UrlControlCharacter() { return Invalid("net/url: invalid control character in URL"); }

base::Error UrlColonInFirstSegment() {
  return Invalid("first path segment in URL cannot contain colon");
}

}  // namespace ctrl::service::errors
