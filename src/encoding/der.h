// A small DER (X.690) reader and writer for the fixed key, signature and certificate
// request structures: SEQUENCE, SET, INTEGER, OCTET STRING, BIT STRING, OID, NULL and
// context tags with single-byte tags and definite lengths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/bytes.h"
#include "base/result.h"

namespace encoding::der {

inline constexpr std::uint8_t kTagInteger = 0x02;
inline constexpr std::uint8_t kTagBitString = 0x03;
inline constexpr std::uint8_t kTagOctetString = 0x04;
inline constexpr std::uint8_t kTagNull = 0x05;
inline constexpr std::uint8_t kTagOid = 0x06;
inline constexpr std::uint8_t kTagUtf8String = 0x0c;
inline constexpr std::uint8_t kTagPrintableString = 0x13;
inline constexpr std::uint8_t kTagSequence = 0x30;
inline constexpr std::uint8_t kTagSet = 0x31;

// The tag byte of context-specific [number] (number below 31), constructed or primitive.
constexpr std::uint8_t ContextTag(int number, bool constructed) {
  return static_cast<std::uint8_t>(0x80 | (constructed ? 0x20 : 0x00) | number);
}

// One element as read: its tag, its content and the whole encoding (tag + length + content).
struct Element {
  std::uint8_t tag = 0;
  base::ByteView content;
  base::ByteView encoding;
};

// Reads the elements of one level in order. Lengths are checked against the bytes that are
// there before anything is taken, so a hostile length costs nothing. Errors are short
// texts starting "asn1: ". A failed read leaves the reader where it was.
class Reader {
 public:
  explicit Reader(base::ByteView data) : data_(data) {}

  bool empty() const { return data_.empty(); }
  base::ByteView remaining() const { return data_; }

  // True when the next element exists and carries `tag`.
  bool PeekTag(std::uint8_t tag) const;

  // Next element, any tag. Fails on truncation, indefinite or non-minimal lengths and
  // multi-byte tags.
  [[nodiscard]] base::Result<Element> ReadAny();
  // Next element's content; fails with "asn1: structure error: tags don't match ..." when
  // the tag differs, and on everything ReadAny fails on.
  [[nodiscard]] base::Result<base::ByteView> Read(std::uint8_t tag);
  // Next element as a reader over its content (SEQUENCE by default).
  [[nodiscard]] base::Result<Reader> ReadConstructed(std::uint8_t tag = kTagSequence);
  // Content of an INTEGER: non-empty, minimal two's complement (sign kept).
  [[nodiscard]] base::Result<base::ByteView> ReadInteger();
  // An INTEGER that fits in int64_t; "asn1: structure error: integer too large" otherwise.
  [[nodiscard]] base::Result<std::int64_t> ReadInt64();
  // Content of an OID with well-formed base-128 arcs.
  [[nodiscard]] base::Result<base::ByteView> ReadOid();
  // A BIT STRING: the number of unused bits (0..7) and the bytes that follow it.
  struct BitString {
    std::uint8_t unused_bits = 0;
    base::ByteView bytes;
  };
  [[nodiscard]] base::Result<BitString> ReadBitString();

  // Succeeds only when nothing is left; "asn1: syntax error: trailing data" otherwise.
  [[nodiscard]] base::Status ExpectEnd() const;

 private:
  base::ByteView data_;
};

// Appends elements of one level; Finish-free: bytes() is always a complete encoding.
class Writer {
 public:
  // An element with `tag` around `content`.
  void Add(std::uint8_t tag, base::ByteView content);
  // A constructed element whose content is what `inner` holds.
  void Add(std::uint8_t tag, const Writer& inner) { Add(tag, base::ByteView(inner.bytes_)); }
  // Bytes that already are complete encodings.
  void AddRaw(base::ByteView encoded);
  // INTEGER of the non-negative big-endian value `magnitude` (leading zeros dropped, a 0x00
  // put in front when the top bit is set; empty means zero).
  void AddUnsignedInteger(base::ByteView magnitude);
  void AddInteger(std::int64_t value);
  void AddOctetString(base::ByteView bytes) { Add(kTagOctetString, bytes); }
  // BIT STRING with no unused bits.
  void AddBitString(base::ByteView bytes);
  // OID from its content bytes (see the k...Oid constants of the users).
  void AddOid(base::ByteView content) { Add(kTagOid, content); }
  void AddNull() { Add(kTagNull, base::ByteView()); }

  const base::Bytes& bytes() const { return bytes_; }
  base::Bytes Take() && { return std::move(bytes_); }

 private:
  base::Bytes bytes_;
};

// The encoding of one element: `tag`, length, `content`.
base::Bytes EncodeElement(std::uint8_t tag, base::ByteView content);

// The size of the encoding of an element with `content_size` bytes of content.
std::size_t ElementSize(std::size_t content_size);

// Appends the tag and length of an element whose `content_size` bytes of content follow,
// or the whole element: for writing a structure into one buffer sized in advance (with
// ElementSize), as secret structures are written.
void AppendHeader(base::Bytes& out, std::uint8_t tag, std::size_t content_size);
void AppendElement(base::Bytes& out, std::uint8_t tag, base::ByteView content);

// The dotted text of an OID's content bytes ("1.2.840.10045.2.1"); empty when malformed.
std::string OidToText(base::ByteView content);

}  // namespace encoding::der
