#include "encoding/der.h"

#include <fmt/format.h>

#include "encoding/errors.h"

namespace encoding::der {
namespace {

// Lengths above this cannot belong to any input we accept; refusing them early keeps
// arithmetic on lengths free of overflow.
constexpr std::size_t kMaxLengthBytes = 4;

}  // namespace

bool Reader::PeekTag(std::uint8_t tag) const { return !data_.empty() && data_[0] == tag; }

base::Result<Element> Reader::ReadAny() {
  if (data_.empty()) return base::Fail(errors::DerTruncated());
  std::uint8_t tag = data_[0];
  if ((tag & 0x1f) == 0x1f) return base::Fail(errors::DerMultiByteTag());
  if (data_.size() < 2) return base::Fail(errors::DerTruncated());
  std::size_t header = 2;
  std::size_t length = data_[1];
  if (length == 0x80) return base::Fail(errors::DerIndefiniteLength());
  if (length > 0x80) {
    std::size_t count = length & 0x7f;
    if (count > kMaxLengthBytes) return base::Fail(errors::DerLengthTooLarge());
    if (data_.size() < 2 + count) return base::Fail(errors::DerTruncated());
    // A leading zero means fewer length bytes would do. The bytes 82 01 00 pass and give 256 with
    // a header of 4, while 81 7f is refused below because 127 fits the short form.
    if (data_[2] == 0) return base::Fail(errors::DerNonMinimalLength());
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | data_[2 + i];
    if (length < 0x80) return base::Fail(errors::DerNonMinimalLength());
    header += count;
  }
  // The header is known to be present by now, so the subtraction cannot wrap.
  if (data_.size() - header < length) return base::Fail(errors::DerTruncated());
  Element element{tag, data_.subspan(header, length), data_.first(header + length)};
  data_ = data_.subspan(header + length);
  return element;
}

base::Result<base::ByteView> Reader::Read(std::uint8_t tag) {
  if (data_.empty()) return base::Fail(errors::DerTruncated());
  if (data_[0] != tag) {
    return base::Fail(errors::DerTagMismatch(tag, data_[0]));
  }
  BASE_ASSIGN_OR_RETURN(Element element, ReadAny());
  return element.content;
}

base::Result<Reader> Reader::ReadConstructed(std::uint8_t tag) {
  BASE_ASSIGN_OR_RETURN(base::ByteView content, Read(tag));
  return Reader(content);
}

base::Result<base::ByteView> Reader::ReadInteger() {
  Reader saved = *this;
  BASE_ASSIGN_OR_RETURN(base::ByteView content, Read(kTagInteger));
  if (content.empty()) {
    *this = saved;
    return base::Fail(errors::DerEmptyInteger());
  }
  if (content.size() > 1 &&
      ((content[0] == 0x00 && content[1] < 0x80) || (content[0] == 0xff && content[1] >= 0x80))) {
    *this = saved;
    return base::Fail(errors::DerNonMinimalInteger());
  }
  return content;
}

base::Result<std::int64_t> Reader::ReadInt64() {
  Reader saved = *this;
  BASE_ASSIGN_OR_RETURN(base::ByteView content, ReadInteger());
  if (content.size() > 8) {
    *this = saved;
    return base::Fail(errors::DerIntegerTooLarge());
  }
  // Starting from all ones extends the sign of a negative number, so ff 7f becomes -129.
  // ReadInteger guarantees that there is a first byte.
  std::uint64_t value = content[0] >= 0x80 ? ~std::uint64_t{0} : 0;
  for (std::uint8_t byte : content) value = value << 8 | byte;
  return static_cast<std::int64_t>(value);
}

base::Result<base::ByteView> Reader::ReadOid() {
  Reader saved = *this;
  BASE_ASSIGN_OR_RETURN(base::ByteView content, Read(kTagOid));
  // Each arc ends with a byte below 0x80 and does not start with the padding byte 0x80.
  bool arc_start = true;
  for (std::uint8_t byte : content) {
    if (arc_start && byte == 0x80) {
      *this = saved;
      return base::Fail(errors::DerInvalidOid());
    }
    arc_start = byte < 0x80;
  }
  if (content.empty() || !arc_start) {
    *this = saved;
    return base::Fail(errors::DerInvalidOid());
  }
  return content;
}

base::Result<Reader::BitString> Reader::ReadBitString() {
  Reader saved = *this;
  BASE_ASSIGN_OR_RETURN(base::ByteView content, Read(kTagBitString));
  // The first byte counts the unused low bits of the last one. With 3, the mask is 7 and those
  // three bits must be zero; without data bytes the count must be 0. The range test has to come
  // before the shift.
  if (content.empty() || content[0] > 7 || (content.size() == 1 && content[0] != 0) ||
      (content.size() > 1 && (content.back() & ((1u << content[0]) - 1)) != 0)) {
    *this = saved;
    return base::Fail(errors::DerInvalidBitString());
  }
  return BitString{content[0], content.subspan(1)};
}

base::Status Reader::ExpectEnd() const {
  if (!data_.empty()) return base::Fail(errors::DerTrailingData());
  return {};
}

namespace {

// The number of bytes of a long-form length, 0 for the short form.
std::size_t LengthBytes(std::size_t length) {
  std::size_t count = 0;
  if (length >= 0x80) {
    for (; length != 0; length >>= 8) ++count;
  }
  return count;
}

}  // namespace

std::size_t ElementSize(std::size_t content_size) {
  return 2 + LengthBytes(content_size) + content_size;
}

void AppendHeader(base::Bytes& out, std::uint8_t tag, std::size_t content_size) {
  out.push_back(tag);
  const std::size_t count = LengthBytes(content_size);
  if (count == 0) {
    out.push_back(static_cast<std::uint8_t>(content_size));
    return;
  }
  out.push_back(static_cast<std::uint8_t>(0x80 | count));
  for (std::size_t i = count; i-- > 0;)
    out.push_back(static_cast<std::uint8_t>(content_size >> (8 * i)));
}

// `content` must not view `out` itself, since appending the header may move the buffer.
void AppendElement(base::Bytes& out, std::uint8_t tag, base::ByteView content) {
  AppendHeader(out, tag, content.size());
  out.insert(out.end(), content.begin(), content.end());
}

base::Bytes EncodeElement(std::uint8_t tag, base::ByteView content) {
  base::Bytes out;
  out.reserve(ElementSize(content.size()));
  AppendElement(out, tag, content);
  return out;
}

void Writer::Add(std::uint8_t tag, base::ByteView content) { AddRaw(EncodeElement(tag, content)); }

void Writer::AddRaw(base::ByteView encoded) {
  bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
}

void Writer::AddUnsignedInteger(base::ByteView magnitude) {
  while (!magnitude.empty() && magnitude[0] == 0) magnitude = magnitude.subspan(1);
  base::Bytes content;
  // The zero byte keeps a magnitude of 80 from reading as -128, and stands for the value zero when
  // nothing is left after stripping.
  if (magnitude.empty() || magnitude[0] >= 0x80) content.push_back(0x00);
  content.insert(content.end(), magnitude.begin(), magnitude.end());
  Add(kTagInteger, content);
}

void Writer::AddInteger(std::int64_t value) {
  base::Bytes content;
  auto bits = static_cast<std::uint64_t>(value);
  for (int i = 7; i >= 0; --i) content.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  // Skips leading bytes that only repeat the sign: 128 keeps 00 80 and -128 keeps 80. Stopping at
  // index 7 leaves one byte for 0 and -1.
  std::size_t start = 0;
  while (start < 7 && ((content[start] == 0x00 && content[start + 1] < 0x80) ||
                       (content[start] == 0xff && content[start + 1] >= 0x80))) {
    ++start;
  }
  Add(kTagInteger, base::ByteView(content).subspan(start));
}

void Writer::AddBitString(base::ByteView bytes) {
  base::Bytes content;
  content.reserve(bytes.size() + 1);
  content.push_back(0x00);
  content.insert(content.end(), bytes.begin(), bytes.end());
  Add(kTagBitString, content);
}

std::string OidToText(base::ByteView content) {
  std::string text;
  std::uint64_t arc = 0;
  bool first = true;
  for (std::size_t i = 0; i < content.size(); ++i) {
    // Checked before the shift by seven, so the arc cannot overflow 64 bits.
    if (arc > (std::uint64_t{1} << 56)) return "";
    arc = arc << 7 | (content[i] & 0x7f);
    if (content[i] & 0x80) continue;
    if (first) {
      // The first value packs two arcs as 40 * top + second: 2a is 42, giving "1.2". Values from
      // 80 up belong to top arc 2, whose second arc may exceed 39.
      std::uint64_t top = arc < 40 ? 0 : arc < 80 ? 1 : 2;
      text = fmt::format("{}.{}", top, arc - 40 * top);
      first = false;
    } else {
      text += fmt::format(".{}", arc);
    }
    arc = 0;
  }
  if (content.empty() || (content.back() & 0x80)) return "";
  return text;
}

}  // namespace encoding::der
