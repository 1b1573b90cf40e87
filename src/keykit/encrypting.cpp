/*
 * Turns the text-level encrypt and decrypt requests into calls on the binary SM2 layer. Both
 * directions run the same sequence: the options are checked, the PEM key is parsed, the input is
 * decoded, the cipher runs and the result is encoded. The first step that fails ends the call with
 * its own error, so a bad option is reported even when the key is bad too. No state is kept
 * between calls.
 */
#include "keykit/encrypting.h"

#include "encoding/base64.h"
#include "encoding/hex.h"
#include "encoding/utf8_check.h"
#include "keykit/data_encoding.h"
#include "keykit/encryption/sm2_encryption.h"
#include "keykit/errors.h"
#include "keykit/keytext/key_text.h"

namespace keykit {
namespace {

using encryption::CipherFormat;

struct CheckedOptions {
  CipherFormat format = CipherFormat::kC1C3C2;
  DataEncoding encoding = DataEncoding::kText;
};

// An empty cipher_format or "c1c3c2" matches no branch and keeps the default set in
// CheckedOptions. Names are compared exactly, so "C1C3C2" is refused.
[[nodiscard]] base::Result<CheckedOptions> Check(const EncryptionOptions& options) {
  CheckedOptions checked;
  if (options.cipher_format == "c1c2c3") {
    checked.format = CipherFormat::kC1C2C3;
  } else if (options.cipher_format == "asn1") {
    checked.format = CipherFormat::kAsn1;
  } else if (!options.cipher_format.empty() && options.cipher_format != "c1c3c2") {
    return base::Fail(errors::UnknownCipherFormat(options.cipher_format));
  }
  BASE_ASSIGN_OR_RETURN(checked.encoding, ParseDataEncoding(options.data_encoding));
  return checked;
}

}  // namespace

base::Result<std::string> EncryptByPubKey(std::string_view pub_key, std::string_view data,
                                          const EncryptionOptions& options) {
  BASE_ASSIGN_OR_RETURN(const CheckedOptions checked, Check(options));
  BASE_ASSIGN_OR_RETURN(const hdkey::PublicKey key,
                        keytext::ParsePublicKey(base::AsBytes(pub_key)));
  // Owns the decoded bytes that plaintext then views, so it must live until Encrypt returns. For
  // kText nothing is copied and the view stays on the caller's data.
  base::Bytes decoded;
  base::ByteView plaintext = base::AsBytes(data);
  if (checked.encoding != DataEncoding::kText) {
    base::Result<base::Bytes> bytes = checked.encoding == DataEncoding::kBase64
                                          ? encoding::Base64Decode(data)
                                          : encoding::HexDecode(data);
    if (!bytes.has_value()) return base::Fail(errors::DataNotDecoded(std::move(bytes).error()));
    decoded = std::move(*bytes);
    plaintext = decoded;
  }
  // Empty data reaches this call and is refused there. One plaintext byte in c1c3c2 gives 1 + 64 +
  // 32 + 1 = 98 bytes, hence 196 hex digits.
  BASE_ASSIGN_OR_RETURN(const base::Bytes cipher,
                        encryption::Encrypt(key.point(), plaintext, checked.format));
  return encoding::HexEncode(cipher);
}

base::Result<base::SecretText> DecryptByPriKey(std::string_view pri_key,
                                               std::string_view cipher_text,
                                               const EncryptionOptions& options) {
  BASE_ASSIGN_OR_RETURN(const CheckedOptions checked, Check(options));
  BASE_ASSIGN_OR_RETURN(const hdkey::PrivateKey key,
                        keytext::ParsePrivateKey(base::AsBytes(pri_key), std::nullopt));
  base::Result<base::Bytes> cipher = encoding::HexDecode(cipher_text);
  if (!cipher.has_value()) return base::Fail(errors::CipherTextNotHex(std::move(cipher).error()));
  BASE_ASSIGN_OR_RETURN(const base::SecretBytes plaintext,
                        encryption::Decrypt(key, *cipher, checked.format));
  base::SecretText out;
  switch (checked.encoding) {
    case DataEncoding::kText:
      // Runs after Decrypt has matched C3, so this error means that decryption worked and just the
      // requested form does not fit.
      if (!encoding::IsValidUtf8(plaintext.bytes())) return base::Fail(errors::PlaintextNotUtf8());
      out.value().assign(plaintext.text());
      break;
    case DataEncoding::kBase64:
      // Reserving the encoded size first keeps the append from reallocating and leaving part of
      // the plaintext in a freed buffer.
      out.value().reserve(encoding::Base64Size(plaintext.size()));
      encoding::AppendBase64(out.value(), plaintext.bytes());
      break;
    case DataEncoding::kHex:
      // Moved in whole: no shorter buffer of the text is left behind.
      out.value() = encoding::HexEncode(plaintext.bytes());
      break;
  }
  return out;
}

}  // namespace keykit
