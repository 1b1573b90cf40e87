/*
 * Checks how reply text is built. AppendJsonString quotes and escapes one string, RenderJson
 * writes an envelope as one object with sorted keys, and Render puts that text into a Context's
 * reply with status 200.
 */
#include "web/envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace web {
namespace {

TEST(EnvelopeTest, EscapesTextsLikeTheReplies) {
  struct Case {
    std::string in;
    std::string want;  // without the quotes
  };
  const Case cases[] = {
      {"plain ASCII 123 ~!@#$%^*()_+`-=[]{}|;':,./?",
       "plain ASCII 123 ~!@#$%^*()_+`-=[]{}|;':,./?"},
      {"\"\\", "\\\"\\\\"},
      {"\n\r\t", "\\n\\r\\t"},
      {std::string("\0\x01\b\f\x1f", 5), "\\u0000\\u0001\\u0008\\u000c\\u001f"},
      {"<a href='x'>&amp;</a>", "\\u003ca href='x'\\u003e\\u0026amp;\\u003c/a\\u003e"},
      {"\x7f", "\x7f"},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\\u2028|\\u2029"},
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // a real U+FFFD stays as it is
      {"a\xff"
       "b",
       "a\\ufffdb"},
      {"\xC3", "\\ufffd"},
      {"\xE4\xB8", "\\ufffd\\ufffd"},
      {"\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"\xC0\xAF", "\\ufffd\\ufffd"},
      {"\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, "\"" + c.want + "\"");
  }
}

TEST(EnvelopeTest, SortsKeysByBytesAndRendersNestedObjectsInOrder) {
  // Setting "address" twice leaves one key with the later value. "signData" sorts before
  // "signedData" because 'D' (0x44) is below 'e' (0x65).
  ReplyEnvelope envelope;
  envelope.SetText("signedData", "s");
  envelope.Set("isValid", true);
  envelope.SetErr("");
  envelope.SetText("address", "replaced below");
  envelope.SetText("address", "YW");
  envelope.SetText("Zed", "upper case sorts first");
  // A nested object keeps the order given here; sorting applies to the envelope's own keys.
  envelope.Set("signData", JsonObject{{{"Signature", std::string("ab")},
                                       {"SignatureTime", std::string("1700000000000")},
                                       {"Nonce", std::int64_t{123456}}}});
  EXPECT_EQ(
      RenderJson(envelope),
      R"({"Zed":"upper case sorts first","address":"YW","err":"","isValid":true,)"
      R"("signData":{"Signature":"ab","SignatureTime":"1700000000000","Nonce":123456},"signedData":"s"})");

  ReplyEnvelope only_err;
  only_err.SetErr("a <b> & c\n");
  EXPECT_EQ(RenderJson(only_err), R"({"err":"a \u003cb\u003e \u0026 c\n"})");
}

TEST(EnvelopeTest, RenderWritesStatus200AndKeepsAPresetContentType) {
  Request request;
  Context ctx(request);
  ReplyEnvelope envelope;
  envelope.SetErr("");
  Render(ctx, envelope);
  EXPECT_TRUE(ctx.written());
  EXPECT_EQ(ctx.reply().status, 200);
  EXPECT_EQ(ctx.reply().content_type, "application/json; charset=utf-8");
  EXPECT_EQ(ctx.reply().body, R"({"err":""})");

  // A content type set beforehand stays, but the status is overwritten: 500 becomes 200.
  Context preset(request);
  preset.reply().content_type = "text/custom";
  preset.reply().status = 500;
  Render(preset, envelope);
  EXPECT_EQ(preset.reply().status, 200);
  EXPECT_EQ(preset.reply().content_type, "text/custom");
}

}  // namespace
}  // namespace web
