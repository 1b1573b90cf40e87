#include "encoding/base58.h"

#include <openssl/sha.h>

#include <algorithm>
#include <array>

#include "encoding/errors.h"

namespace encoding {
namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::size_t kChecksumBytes = 4;

constexpr std::array<int, 256> kDigitOf = [] {
  std::array<int, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int>(i);
  return table;
}();

std::array<std::uint8_t, kChecksumBytes> Checksum(base::ByteView payload) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> once{};
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> twice{};
  SHA256(payload.data(), payload.size(), once.data());
  SHA256(once.data(), once.size(), twice.data());
  std::array<std::uint8_t, kChecksumBytes> out{};
  std::copy_n(twice.begin(), kChecksumBytes, out.begin());
  return out;
}

}  // namespace

std::string Base58Encode(base::ByteView bytes) {
  const auto zeros = static_cast<std::size_t>(
      std::ranges::find_if(bytes, [](std::uint8_t b) { return b != 0; }) - bytes.begin());
  // Base-58 digits, least significant first; log(256) / log(58) < 1.37.
  std::vector<std::uint8_t> digits;
  digits.reserve((bytes.size() - zeros) * 137 / 100 + 1);
  for (std::size_t i = zeros; i < bytes.size(); ++i) {
    unsigned carry = bytes[i];
    for (std::uint8_t& digit : digits) {
      carry += static_cast<unsigned>(digit) << 8;
      digit = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    while (carry > 0) {
      digits.push_back(static_cast<std::uint8_t>(carry % 58));
      carry /= 58;
    }
  }
  std::string out(zeros, '1');
  out.reserve(zeros + digits.size());
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) out += kAlphabet[*it];
  return out;
}

base::Result<base::Bytes> Base58Decode(std::string_view text) {
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  // Bytes, least significant first; log(58) / log(256) < 0.733.
  base::Bytes value;
  value.reserve((text.size() - zeros) * 733 / 1000 + 1);
  for (std::size_t i = zeros; i < text.size(); ++i) {
    const int digit = kDigitOf[static_cast<unsigned char>(text[i])];
    if (digit < 0) return base::Fail(errors::Base58IllegalAt(i));
    auto carry = static_cast<unsigned>(digit);
    for (std::uint8_t& byte : value) {
      carry += static_cast<unsigned>(byte) * 58;
      byte = static_cast<std::uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      value.push_back(static_cast<std::uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  base::Bytes out(zeros, 0);
  out.insert(out.end(), value.rbegin(), value.rend());
  return out;
}

std::string Base58CheckEncode(base::ByteView payload) {
  base::Bytes data(payload.begin(), payload.end());
  const auto checksum = Checksum(payload);
  data.insert(data.end(), checksum.begin(), checksum.end());
  return Base58Encode(data);
}

base::Result<base::Bytes> Base58CheckDecode(std::string_view text) {
  BASE_ASSIGN_OR_RETURN(base::Bytes data, Base58Decode(text));
  if (data.size() < kChecksumBytes) return base::Fail(errors::Base58CheckTooShort());
  const base::ByteView payload = base::ByteView(data).first(data.size() - kChecksumBytes);
  const auto want = Checksum(payload);
  if (!std::equal(want.begin(), want.end(), data.end() - kChecksumBytes)) {
    return base::Fail(errors::Base58CheckMismatch());
  }
  data.resize(payload.size());
  return data;
}

}  // namespace encoding
