// The DER reader and writer: encodings checked byte for byte, and one mutation per row
// for the reader's refusals.
#include "encoding/der.h"

#include <gtest/gtest.h>

#include "encoding/hex.h"

namespace encoding::der {
namespace {

base::Bytes Hex(std::string_view text) {
  auto bytes = HexDecode(text);
  EXPECT_TRUE(bytes.has_value()) << text;
  return bytes.value_or(base::Bytes{});
}

TEST(DerWriterTest, EncodesIntegersMinimally) {
  struct Case {
    std::int64_t value;
    std::string_view want;
  };
  const Case kCases[] = {
      {0, "020100"},
      {1, "020101"},
      {127, "02017f"},
      {128, "02020080"},
      {255, "020200ff"},
      {256, "02020100"},
      {2048, "02020800"},
      {-1, "0201ff"},
      {-128, "020180"},
      {-129, "0202ff7f"},
      {INT64_MIN, "02088000000000000000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    Writer w;
    w.AddInteger(c.value);
    EXPECT_EQ(HexEncode(w.bytes()), c.want);
    Reader r(w.bytes());
    auto back = r.ReadInt64();
    ASSERT_TRUE(back.has_value()) << back.error().text();
    EXPECT_EQ(*back, c.value);
  }
}

TEST(DerWriterTest, EncodesUnsignedMagnitudesAndLengths) {
  Writer w;
  w.AddUnsignedInteger(Hex(""));
  w.AddUnsignedInteger(Hex("0000ff"));
  w.AddUnsignedInteger(Hex("7f01"));
  EXPECT_EQ(HexEncode(w.bytes()), "020100020200ff02027f01");

  // Length forms: short below 128, then 81 xx, then 82 xx xx.
  EXPECT_EQ(HexEncode(EncodeElement(kTagOctetString, base::Bytes(127))).substr(0, 4), "047f");
  EXPECT_EQ(HexEncode(EncodeElement(kTagOctetString, base::Bytes(128))).substr(0, 6), "048180");
  EXPECT_EQ(HexEncode(EncodeElement(kTagOctetString, base::Bytes(256))).substr(0, 8), "04820100");

  Writer seq;
  seq.AddOid(Hex("2a864886f70d010105"));
  seq.AddNull();
  seq.AddBitString(Hex("04"));
  Writer outer;
  outer.Add(kTagSequence, seq);
  EXPECT_EQ(HexEncode(outer.bytes()),
            "3011"
            "06092a864886f70d010105"
            "0500"
            "03020004");
}

TEST(DerReaderTest, ReadsNestedStructures) {
  // SEQUENCE { INTEGER 5, [0] { OID 1.2.840.10045.2.1 }, BIT STRING 0x04 } then trailing.
  base::Bytes data =
      Hex("3012"
          "020105"
          "a009"
          "06072a8648ce3d0201"
          "03020004"
          "ff");
  Reader top(data);
  auto seq = top.ReadConstructed();
  ASSERT_TRUE(seq.has_value()) << seq.error().text();
  EXPECT_FALSE(top.ExpectEnd().has_value());
  EXPECT_EQ(top.ExpectEnd().error().text(), "asn1: syntax error: trailing data");

  auto version = seq->ReadInt64();
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(*version, 5);
  EXPECT_TRUE(seq->PeekTag(ContextTag(0, true)));
  auto params = seq->ReadConstructed(ContextTag(0, true));
  ASSERT_TRUE(params.has_value());
  auto oid = params->ReadOid();
  ASSERT_TRUE(oid.has_value());
  EXPECT_EQ(OidToText(*oid), "1.2.840.10045.2.1");
  auto bits = seq->ReadBitString();
  ASSERT_TRUE(bits.has_value());
  EXPECT_EQ(bits->unused_bits, 0);
  EXPECT_EQ(HexEncode(bits->bytes), "04");
  EXPECT_TRUE(seq->ExpectEnd().has_value());
}

TEST(DerReaderTest, RefusesMalformedInputWithClearTexts) {
  enum Op { kAny, kSequence, kInteger, kOid, kBitString };
  struct Case {
    std::string_view name;
    std::string_view hex;
    Op op;
    std::string_view want;
  };
  const Case kCases[] = {
      {"empty input", "", kSequence, "asn1: syntax error: data truncated"},
      {"tag only", "30", kSequence, "asn1: syntax error: data truncated"},
      {"content shorter than length", "300301", kSequence, "asn1: syntax error: data truncated"},
      {"huge length, few bytes", "3084ffffffff00", kSequence, "asn1: syntax error: data truncated"},
      {"length of five bytes", "30850100000000", kSequence,
       "asn1: structure error: length too large"},
      {"long length truncated", "3082", kSequence, "asn1: syntax error: data truncated"},
      {"indefinite length", "30800000", kSequence,
       "asn1: structure error: indefinite length found (not DER)"},
      {"long form for a short length", "30810100", kSequence,
       "asn1: structure error: non-minimal length"},
      {"length with a leading zero", "3082000100", kSequence,
       "asn1: structure error: non-minimal length"},
      {"multi-byte tag", "1f0100", kAny,
       "asn1: structure error: multi-byte tags are not supported"},
      {"wrong tag", "020100", kSequence,
       "asn1: structure error: tags don't match (expected 0x30, got 0x02)"},
      {"empty integer", "0200", kInteger, "asn1: structure error: empty integer"},
      {"integer with a needless zero", "02020001", kInteger,
       "asn1: structure error: integer not minimally-encoded"},
      {"integer with a needless ff", "0202ff80", kInteger,
       "asn1: structure error: integer not minimally-encoded"},
      {"empty oid", "0600", kOid, "asn1: structure error: invalid object identifier"},
      {"oid arc with padding", "06028001", kOid,
       "asn1: structure error: invalid object identifier"},
      {"oid ending mid-arc", "06022a86", kOid, "asn1: structure error: invalid object identifier"},
      {"empty bit string", "0300", kBitString, "asn1: structure error: invalid bit string"},
      {"unused bits above 7", "03020800", kBitString, "asn1: structure error: invalid bit string"},
      {"unused bits set", "030201ff", kBitString, "asn1: structure error: invalid bit string"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::Bytes data = Hex(c.hex);
    Reader r(data);
    std::optional<base::Error> error;
    switch (c.op) {
      case kAny:
        if (auto got = r.ReadAny(); !got) error = got.error();
        break;
      case kSequence:
        if (auto got = r.ReadConstructed(); !got) error = got.error();
        break;
      case kInteger:
        if (auto got = r.ReadInteger(); !got) error = got.error();
        break;
      case kOid:
        if (auto got = r.ReadOid(); !got) error = got.error();
        break;
      case kBitString:
        if (auto got = r.ReadBitString(); !got) error = got.error();
        break;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text(), c.want);
    EXPECT_EQ(r.remaining().size(), data.size()) << "a failed read must not move the reader";
  }
}

TEST(DerReaderTest, IntegerTooLargeForInt64) {
  base::Bytes data = Hex("0209010000000000000000");
  Reader r(data);
  auto got = r.ReadInt64();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "asn1: structure error: integer too large");
}

}  // namespace
}  // namespace encoding::der
