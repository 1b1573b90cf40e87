/*
 * Checks the XML that an upload writes and reads, using plain strings and no transport. One side
 * builds the completion body with its escaping; the other parses the open, completion and error
 * replies. The result parsers report a wrong root or broken XML as an error, while ParseErrorBody
 * has no failure result and leaves its fields empty.
 */
#include "storeclient/store_xml.h"

#include <gtest/gtest.h>

namespace storeclient {
namespace {

TEST(StoreXmlTest, CompletionBody) {
  EXPECT_EQ(CompleteMultipartUploadXml({}), "<CompleteMultipartUpload></CompleteMultipartUpload>");
  // Part 2 has an empty ETag, so its element is left out rather than written empty. Quotes become
  // numeric references, while '&', '<' and '>' use the named ones.
  EXPECT_EQ(CompleteMultipartUploadXml({{1, "\"9e107d9d\""}, {2, ""}, {3, "a&b<c>'"}}),
            "<CompleteMultipartUpload>"
            "<Part><ETag>&#34;9e107d9d&#34;</ETag><PartNumber>1</PartNumber></Part>"
            "<Part><PartNumber>2</PartNumber></Part>"
            "<Part><ETag>a&amp;b&lt;c&gt;&#39;</ETag><PartNumber>3</PartNumber></Part>"
            "</CompleteMultipartUpload>");
  // XML 1.0 cannot carry the byte 0x01 at all; U+FFFD takes its place, here as its three UTF-8
  // bytes.
  EXPECT_EQ(EscapeXmlText("\t\n\r\x01"), "&#x9;&#xA;&#xD;\xEF\xBF\xBD");
}

TEST(StoreXmlTest, ResultBodies) {
  auto initiated = ParseInitiateResult(
      "<?xml version='1.0'?><InitiateMultipartUploadResult><Bucket>b</Bucket><Key>dir/a</Key>"
      "<UploadId>u-1</UploadId></InitiateMultipartUploadResult>");
  ASSERT_TRUE(initiated.has_value()) << initiated.error().text();
  EXPECT_EQ(initiated->bucket, "b");
  EXPECT_EQ(initiated->key, "dir/a");
  EXPECT_EQ(initiated->upload_id, "u-1");

  // An empty body is no error: it parses to an empty upload id, so callers have to check the id
  // themselves.
  auto empty = ParseInitiateResult("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->upload_id, "");

  auto completed = ParseCompleteResult(
      "<CompleteMultipartUploadResult><Location>l</Location><Bucket>b</Bucket><Key>k</Key>"
      "<ETag>&quot;e&quot;</ETag></CompleteMultipartUploadResult>");
  ASSERT_TRUE(completed.has_value()) << completed.error().text();
  EXPECT_EQ(completed->etag, "\"e\"");
  EXPECT_EQ(completed->location, "l");
}

TEST(StoreXmlTest, ResultErrors) {
  auto wrong_root = ParseInitiateResult("<Error><Code>X</Code></Error>");
  ASSERT_FALSE(wrong_root.has_value());
  EXPECT_EQ(wrong_root.error().text(),
            "expected element type <InitiateMultipartUploadResult> but have <Error>");
  auto broken = ParseCompleteResult("<CompleteMultipartUploadResult><ETag>");
  ASSERT_FALSE(broken.has_value());
  // Only the start is compared, because the byte position follows it.
  EXPECT_TRUE(broken.error().text().starts_with("XML syntax error at byte"))
      << broken.error().text();
}

TEST(StoreXmlTest, ErrorBody) {
  ErrorBody error = ParseErrorBody(
      "<Error><Code>AccessDenied</Code><Message>no</Message><Resource>/k</Resource>"
      "<RequestId>r1</RequestId><TraceId>t1</TraceId></Error>");
  EXPECT_EQ(error.code, "AccessDenied");
  EXPECT_EQ(error.message, "no");
  EXPECT_EQ(error.resource, "/k");
  EXPECT_EQ(error.request_id, "r1");
  EXPECT_EQ(error.trace_id, "t1");
  // Error replies may have no body or one that is not XML, so each of these must give an empty
  // code and not a failure.
  for (const char* body : {"", "not xml", "<Other><Code>x</Code></Other>"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(ParseErrorBody(body).code, "");
  }
}

}  // namespace
}  // namespace storeclient
