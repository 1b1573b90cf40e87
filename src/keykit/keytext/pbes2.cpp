/*
 * Encrypts a private-key structure under a password and decrypts it again: PBKDF2 turns the
 * password into an AES key, AES-CBC covers the structure, and the DER around it records the
 * parameters. Writing uses one fixed set of algorithms, while reading accepts several. Decryption
 * first reads the whole structure into views, then checks identifiers and limits, and only then
 * spends time on key derivation. Its output still carries the padding, and the caller finds out by
 * parsing whether the password was right.
 */
#include "keykit/keytext/pbes2.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <memory>

#include "encoding/der.h"
#include "keykit/keytext/errors.h"
#include "keykit/random/random_bytes.h"

namespace keykit::keytext {
namespace {

namespace der = encoding::der;

using Oid = std::span<const std::uint8_t>;

// These arrays hold OID contents without tag and length, the form in which ReadOid returns them,
// so they compare directly.
constexpr std::uint8_t kOidPbes2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
constexpr std::uint8_t kOidPbkdf2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};
constexpr std::uint8_t kOidHmacMd5[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05};
constexpr std::uint8_t kOidHmacSha1[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x07};
constexpr std::uint8_t kOidHmacSha256[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x09};
constexpr std::uint8_t kOidHmacSha512[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x0b};
constexpr std::uint8_t kOidAes128Cbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02};
constexpr std::uint8_t kOidAes256Cbc[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a};

// The count is stored in each text and read back from there, so changing it affects new texts
// only. It must not exceed kMaxPbkdf2Iterations, or DecryptPrivateKeyInfo would refuse what is
// written here.
constexpr int kEncryptIterations = 2048;
constexpr std::size_t kSaltBytes = 8;
constexpr std::size_t kAesBlockBytes = 16;

bool Equal(base::ByteView a, Oid b) { return std::ranges::equal(a, b); }

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// OpenSSL wants real pointers even for empty inputs.
const char* PasswordPointer(base::ByteView password) {
  return password.empty() ? "" : reinterpret_cast<const char*>(password.data());
}
const unsigned char* SaltPointer(base::ByteView salt) {
  // Static, so the pointer outlives this call; the byte itself is not used as salt, since the
  // length passed along is 0.
  static constexpr unsigned char kNothing[1] = {0};
  return salt.empty() ? kNothing : salt.data();
}

// AES-CBC over `in`; PKCS #7 padding when `pad`, none otherwise (input then a multiple of
// the block size). The output is a private structure when decrypting.
[[nodiscard]] base::Result<base::SecretBytes> AesCbc(const EVP_CIPHER* cipher, base::ByteView key,
                                                     base::ByteView iv, base::ByteView in,
                                                     bool encrypt, bool pad) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  // EVP takes no lengths for key and IV: it reads as many bytes as the cipher prescribes, so
  // callers must supply 16 or 32 key bytes and a 16-byte IV. Padding is set after the cipher, once
  // the context is initialised.
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) != 1) {
    return base::Fail(errors::CipherSetupFailed());
  }
  // One spare block leaves room for the padding, which adds 1 to 16 bytes.
  base::SecretBytes out(base::Bytes(in.size() + kAesBlockBytes));
  int written = 0;
  int final_written = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &written, in.data(), static_cast<int>(in.size())) !=
          1 ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written) != 1) {
    return base::Fail(errors::CipherFailed());
  }
  // Cuts the buffer to what was produced. Encrypting 150 bytes with padding allocates 166, of
  // which the update fills 144 and the final call 16, leaving 160.
  out.value().resize(static_cast<std::size_t>(written + final_written));
  return out;
}

// The parsed fields of an EncryptedPrivateKeyInfo, views into the input.
struct EncryptedInfo {
  // The OID fields are unchecked at this stage; DecryptPrivateKeyInfo compares them with the known
  // ones.
  base::ByteView scheme;
  base::ByteView kdf;
  base::ByteView salt;
  std::int64_t iterations = 0;
  base::ByteView prf;
  base::ByteView cipher;
  base::ByteView iv;
  base::ByteView data;
};

// Each nested reader moves forward only, so the reads must follow the order of the elements. The
// PRF must come directly after the iteration count: leaving it out, or putting a key length before
// it, fails the read.
[[nodiscard]] base::Result<EncryptedInfo> ReadStructure(base::ByteView input) {
  EncryptedInfo info;
  der::Reader top(input);
  BASE_ASSIGN_OR_RETURN(der::Reader outer, top.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(der::Reader algorithm, outer.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(info.scheme, algorithm.ReadOid());
  BASE_ASSIGN_OR_RETURN(der::Reader params, algorithm.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(der::Reader kdf, params.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(info.kdf, kdf.ReadOid());
  BASE_ASSIGN_OR_RETURN(der::Reader kdf_params, kdf.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(info.salt, kdf_params.Read(der::kTagOctetString));
  BASE_ASSIGN_OR_RETURN(info.iterations, kdf_params.ReadInt64());
  BASE_ASSIGN_OR_RETURN(der::Reader prf, kdf_params.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(info.prf, prf.ReadOid());
  BASE_ASSIGN_OR_RETURN(der::Reader scheme, params.ReadConstructed());
  BASE_ASSIGN_OR_RETURN(info.cipher, scheme.ReadOid());
  BASE_ASSIGN_OR_RETURN(info.iv, scheme.Read(der::kTagOctetString));
  BASE_ASSIGN_OR_RETURN(info.data, outer.Read(der::kTagOctetString));
  return info;
}

}  // namespace

base::Result<base::Bytes> EncryptPrivateKeyInfo(base::ByteView plain, base::ByteView password) {
  std::array<std::uint8_t, kSaltBytes> salt{};
  std::array<std::uint8_t, kAesBlockBytes> iv{};
  // Stops before the zero-filled arrays could be used as salt or IV.
  if (!random::FillRandom(salt) || !random::FillRandom(iv)) {
    return base::Fail(errors::RandomSourceFailed());
  }
  base::SecretArray<32> key;
  if (PKCS5_PBKDF2_HMAC(PasswordPointer(password), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), kEncryptIterations, EVP_sha1(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    return base::Fail(errors::KeyDerivationFailed());
  }
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes encrypted,
                        AesCbc(EVP_aes_256_cbc(), key.bytes(), iv, plain, true, true));

  // Built from the inside out, because each enclosing header needs the length of its finished
  // content. The identifiers must name what was used above, HMAC-SHA-1 and AES-256-CBC, and the
  // nesting must match ReadStructure, or the text could not be decrypted again.
  der::Writer prf;
  prf.AddOid(kOidHmacSha1);
  prf.AddNull();
  der::Writer kdf_params;
  kdf_params.AddOctetString(salt);
  kdf_params.AddInteger(kEncryptIterations);
  kdf_params.Add(der::kTagSequence, prf);
  der::Writer kdf;
  kdf.AddOid(kOidPbkdf2);
  kdf.Add(der::kTagSequence, kdf_params);
  der::Writer scheme;
  scheme.AddOid(kOidAes256Cbc);
  scheme.AddOctetString(iv);
  der::Writer params;
  params.Add(der::kTagSequence, kdf);
  params.Add(der::kTagSequence, scheme);
  der::Writer algorithm;
  algorithm.AddOid(kOidPbes2);
  algorithm.Add(der::kTagSequence, params);
  der::Writer info;
  info.Add(der::kTagSequence, algorithm);
  info.AddOctetString(encrypted.bytes());
  return der::EncodeElement(der::kTagSequence, info.bytes());
}

base::Result<base::SecretBytes> DecryptPrivateKeyInfo(base::ByteView der, base::ByteView password) {
  auto parsed = ReadStructure(der);
  if (!parsed.has_value()) return base::Fail(errors::UnknownFormat());
  const EncryptedInfo& info = *parsed;

  if (!Equal(info.scheme, kOidPbes2)) return base::Fail(errors::NotPbes2());
  if (!Equal(info.kdf, kOidPbkdf2)) return base::Fail(errors::NotPbkdf2());
  const EVP_CIPHER* cipher = nullptr;
  std::size_t key_bytes = 0;
  if (Equal(info.cipher, kOidAes128Cbc)) {
    cipher = EVP_aes_128_cbc();
    // Sets both the length to derive and the part of the key buffer given to the cipher.
    key_bytes = 16;
  } else if (Equal(info.cipher, kOidAes256Cbc)) {
    cipher = EVP_aes_256_cbc();
    key_bytes = 32;
  } else {
    return base::Fail(errors::UnknownCipher());
  }
  const EVP_MD* md = nullptr;
  if (Equal(info.prf, kOidHmacMd5)) {
    md = EVP_md5();
  } else if (Equal(info.prf, kOidHmacSha1)) {
    md = EVP_sha1();
  } else if (Equal(info.prf, kOidHmacSha256)) {
    md = EVP_sha256();
  } else if (Equal(info.prf, kOidHmacSha512)) {
    md = EVP_sha512();
  } else {
    return base::Fail(errors::UnknownPrf());
  }
  // Both limits are tested on the 64-bit value, before it is narrowed to int for OpenSSL.
  if (info.iterations < 1) return base::Fail(errors::InvalidIterationCount());
  if (info.iterations > kMaxPbkdf2Iterations) return base::Fail(errors::IterationCountTooLarge());
  // The cipher reads 16 IV bytes whatever the view's size, so a shorter one would be read past its
  // end.
  if (info.iv.size() != kAesBlockBytes) return base::Fail(errors::InvalidIvLength());
  if (info.data.size() % kAesBlockBytes != 0) return base::Fail(errors::NotBlockMultiple());

  // Sized for AES-256; with AES-128 only the first 16 bytes are filled and used.
  base::SecretArray<32> key;
  if (PKCS5_PBKDF2_HMAC(PasswordPointer(password), static_cast<int>(password.size()),
                        SaltPointer(info.salt), static_cast<int>(info.salt.size()),
                        static_cast<int>(info.iterations), md, static_cast<int>(key_bytes),
                        key.data()) != 1) {
    return base::Fail(errors::KeyDerivationFailed());
  }
  // Padding is neither checked nor removed. A 150-byte structure comes back as 160 bytes, the last
  // ten being 0x0a, and ReadPrivateKeyInfo ignores what follows the outer SEQUENCE. A wrong
  // password therefore normally surfaces as a parse failure in ParsePrivateKey and not as a cipher
  // error.
  return AesCbc(cipher, key.bytes().first(key_bytes), info.iv, info.data, false, false);
}

}  // namespace keykit::keytext
