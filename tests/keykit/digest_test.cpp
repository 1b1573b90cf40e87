// The toolkit's digest operations: SM3 as hex text and the API credential's nonce.
#include "keykit/digest.h"

#include <gtest/gtest.h>

#include <string_view>

#include "base/bytes.h"

namespace keykit {
namespace {

TEST(Sm3HexDigestTest, IsLowerCaseHex) {
  EXPECT_EQ(Sm3HexDigest(base::AsBytes("abc")),
            "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
  EXPECT_EQ(Sm3HexDigest({}), "1ab21d8355cfa17f8e61194831e81a8f22bec8c728fefb747ed035eb5082aa2b");
}

TEST(GenerateNonceTest, HasSixDigitsAndCoversTheLowAndHighEnds) {
  bool low = false;   // 100000..199999: the folded range
  bool high = false;  // 900000..999999
  for (int i = 0; i < 2000; ++i) {
    auto nonce = detail::GenerateNonce();
    ASSERT_TRUE(nonce.has_value());
    ASSERT_GE(*nonce, 100000);
    ASSERT_LE(*nonce, 999999);
    low = low || *nonce < 200000;
    high = high || *nonce >= 900000;
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

}  // namespace
}  // namespace keykit
