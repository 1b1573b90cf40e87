/*
 * Checks signed URLs that carry their authorization in the query. With a fixed time window the
 * whole URL can be compared byte for byte; with a fresh window the test decodes the "sign"
 * parameter and compares its parts instead.
 */
#include "storeclient/presign.h"

#include <gtest/gtest.h>

#include "storeclient/url_encoding.h"

namespace storeclient {
namespace {

// The times enter the signature, so a fixed window of 3600 seconds makes the expected URLs
// repeatable.
const TimeWindow kWindow{1700000000, 1700003600};

TEST(PresignTest, UrlWithSessionToken) {
  // Signature computed outside this code base over "head\n/dir/a.png\n"
  // "x-ost-security-token=a%2Bb%2Fc%3Dd\n\n" with the secret key "secret".
  auto url = PresignUrlInWindow({"https", "bucket.example:8443"}, "HEAD", "dir/a.png",
                                "AKIDexample", "secret", kWindow,
                                {{"x-ost-security-token", "a+b/c=d"}}, "walletd-storeclient/1.0");
  ASSERT_TRUE(url.has_value()) << url.error().text();
  // The authorization text is one query value, so its own separators are encoded: "=" as %3D, "&"
  // as %26 and ";" as %3B. The slash in the key becomes %2F in the path.
  EXPECT_EQ(*url,
            "https://bucket.example:8443/dir%2Fa.png?x-ost-security-token=a%2Bb%2Fc%3Dd"
            "&sign=q-sign-algorithm%3Dsha1%26q-ak%3DAKIDexample%26q-sign-time%3D1700000000%3B"
            "1700003600%26q-key-time%3D1700000000%3B1700003600%26q-header-list%3D"
            "%26q-url-param-list%3Dx-ost-security-token%26q-signature%3D"
            "6ae53bdff4d88b063d607d0141af1d927722ee18");
}

TEST(PresignTest, UrlWithoutTokenKeepsUserInformation) {
  auto url = PresignUrlInWindow({"http", "user:pw@127.0.0.1:9000"}, "HEAD", "dir/a.png",
                                "AKIDexample", "secret", kWindow, {}, "walletd-storeclient/1.0");
  ASSERT_TRUE(url.has_value()) << url.error().text();
  // User information stays in the authority as given. With no extra parameters, q-url-param-list
  // is present but empty.
  EXPECT_EQ(*url,
            "http://user:pw@127.0.0.1:9000/dir%2Fa.png?sign=q-sign-algorithm%3Dsha1%26q-ak%3D"
            "AKIDexample%26q-sign-time%3D1700000000%3B1700003600%26q-key-time%3D1700000000%3B"
            "1700003600%26q-header-list%3D%26q-url-param-list%3D%26q-signature%3D"
            "12a5523bc717ba67eae1c0e9d58a8b65f360ed81");
}

TEST(PresignTest, KeyCharactersAndFreshWindow) {
  auto url = PresignUrl({"https", "b.example"}, "HEAD", "a b/c!*'().png?v=1", "id", "key",
                        std::chrono::seconds(3600), {}, "ua");
  ASSERT_TRUE(url.has_value()) << url.error().text();
  // The key's "?" is encoded as %3F, so "?v=1" remains part of the object name and the first plain
  // "?" starts the real query. The characters !*'() stay as they are.
  EXPECT_TRUE(url->starts_with("https://b.example/a%20b%2Fc!*'().png%3Fv%3D1?sign=")) << *url;
  // The sign and key times are one text whose end is 3600 after its start.
  auto pairs = ParseQuery(url->substr(url->find('?') + 1));
  // The encoded "&" signs do not split the value, so decoding gives one pair.
  ASSERT_EQ(pairs.size(), 1u);
  const std::string& sign = pairs[0].second;
  // Reads up to the next "&". For a last field find gives npos, and substr then stops at the end
  // of the text.
  auto field = [&](const std::string& name) {
    auto start = sign.find(name + "=") + name.size() + 1;
    return sign.substr(start, sign.find('&', start) - start);
  };
  std::string window = field("q-sign-time");
  EXPECT_EQ(field("q-key-time"), window);
  long long begin = std::stoll(window.substr(0, window.find(';')));
  long long end = std::stoll(window.substr(window.find(';') + 1));
  EXPECT_EQ(end - begin, 3600);
}

TEST(PresignTest, BucketWithoutHostFails) {
  // An empty authority is reported as an error instead of giving a URL without a host.
  auto url = PresignUrl({"https", ""}, "HEAD", "k", "id", "key", std::chrono::seconds(1), {}, "ua");
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error().text(), "presign: bucket URL has no scheme or host");
}

}  // namespace
}  // namespace storeclient
