/*
 * Signs a store request with HMAC-SHA1. BuildAuthorization derives a key from the secret key and
 * the time window, has BuildSignedContent reduce the request to a normalized text, and signs the
 * hash of that text with the derived key. Query parameters and signable headers both pass through
 * FormatPairs, so their order and the case of their names do not change the signature. The request
 * must be complete before it is signed, since the name lists and the hash reflect only what it
 * holds at that moment.
 */
#include "storeclient/authorization.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <cctype>

#include "base/secret.h"
#include "encoding/hex.h"
#include "storeclient/url_encoding.h"

namespace storeclient {
namespace {

constexpr std::array<std::string_view, 27> kSignableHeaders = {
    "host",
    "range",
    "x-ost-acl",
    "x-ost-grant-read",
    "x-ost-grant-write",
    "x-ost-grant-full-control",
    "response-content-type",
    "response-content-language",
    "response-expires",
    "response-cache-control",
    "response-content-disposition",
    "response-content-encoding",
    "cache-control",
    "content-disposition",
    "content-encoding",
    "content-type",
    "content-length",
    "content-md5",
    "expect",
    "expires",
    "x-ost-content-sha1",
    "x-ost-storage-class",
    "if-modified-since",
    "origin",
    "access-control-request-method",
    "access-control-request-headers",
    "x-ost-object-type",
};

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string HmacSha1Hex(std::string_view key, std::string_view data) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_size = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &mac_size);
  // The buffer has room for the largest digest; only the bytes HMAC reported are encoded, 20 for
  // SHA-1, giving 40 hex digits.
  return encoding::HexEncode(base::ByteView(mac, mac_size));
}

std::string Sha1Hex(std::string_view data) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return encoding::HexEncode(base::ByteView(digest, sizeof digest));
}

// Lower-cases the names, sorts by name then value, and gives "n=v&..." (strict-encoded)
// and "n;n;..." (plain).
std::pair<std::string, std::string> FormatPairs(
    std::vector<std::pair<std::string, std::string>> pairs) {
  for (auto& pair : pairs) pair.first = Lower(pair.first);
  // Sorting has to follow the lower-casing: "B=1&a=2" becomes "a=2&b=1" with the names "a;b",
  // whereas sorting first would leave B in front. A repeated name is listed once per value.
  std::sort(pairs.begin(), pairs.end());
  std::string formatted;
  std::string names;
  for (const auto& [name, value] : pairs) {
    if (!formatted.empty()) formatted += '&';
    formatted += StrictEncode(name);
    formatted += '=';
    formatted += StrictEncode(value);
    if (!names.empty()) names += ';';
    names += name;
  }
  return {std::move(formatted), std::move(names)};
}

}  // namespace

std::string TimeWindow::Text() const { return fmt::format("{};{}", start, end); }

TimeWindow WindowFromNow(std::chrono::seconds validity) {
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  return {now, now + validity.count()};
}

bool IsSignableHeader(std::string_view name) {
  std::string lower = Lower(name);
  if (lower.starts_with("x-ost-")) return true;
  return std::find(kSignableHeaders.begin(), kSignableHeaders.end(), lower) !=
         kSignableHeaders.end();
}

SignedContent BuildSignedContent(const HttpRequest& request) {
  UrlParts url = SplitUrl(request.url);
  auto [params, param_list] = FormatPairs(ParseQuery(url.raw_query));
  std::vector<std::pair<std::string, std::string>> header_pairs;
  for (const auto& [name, value] : request.headers.fields()) {
    // A header that is not signable is left out of both the text and the name list, so it can
    // change without affecting the signature.
    if (IsSignableHeader(name)) header_pairs.emplace_back(name, value);
  }
  auto [headers, header_list] = FormatPairs(std::move(header_pairs));
  SignedContent content;
  // Each part keeps its line feed even when empty. A GET of "/a%20b" without parameters or
  // signable headers gives "get\n/a b\n\n\n".
  content.format_text = fmt::format("{}\n{}\n{}\n{}\n", Lower(request.method),
                                    PathUnescape(url.path), params, headers);
  content.param_list = std::move(param_list);
  content.header_list = std::move(header_list);
  return content;
}

std::string BuildAuthorization(std::string_view secret_id, std::string_view secret_key,
                               const HttpRequest& request, const TimeWindow& window) {
  std::string key_time = window.Text();
  // The key for the second HMAC is the hex text of the first, not its raw bytes.
  const base::SecretText sign_key(HmacSha1Hex(secret_key, key_time));
  SignedContent content = BuildSignedContent(request);
  std::string string_to_sign =
      fmt::format("sha1\n{}\n{}\n", key_time, Sha1Hex(content.format_text));
  std::string signature = HmacSha1Hex(sign_key.text(), string_to_sign);
  // One window serves as sign time and key time, and its text must be the same one that went into
  // the derived key and the string to sign.
  return fmt::format(
      "q-sign-algorithm=sha1&q-ak={}&q-sign-time={}&q-key-time={}&q-header-list={}"
      "&q-url-param-list={}&q-signature={}",
      secret_id, key_time, key_time, content.header_list, content.param_list, signature);
}

}  // namespace storeclient
