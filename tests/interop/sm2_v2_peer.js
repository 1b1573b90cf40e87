// The sm-crypto-v2 side of the interoperability tests (pinned in package.json): SM2
// signatures and encryption, every value in hex.
//
//   node sm2_v2_peer.js sign    PRIVATE_HEX DATA_HEX FORMAT USER_ID_HEX
//   node sm2_v2_peer.js verify  PUBLIC_HEX  DATA_HEX FORMAT USER_ID_HEX SIGNATURE_HEX
//   node sm2_v2_peer.js encrypt PUBLIC_HEX  DATA_HEX LAYOUT
//   node sm2_v2_peer.js decrypt PRIVATE_HEX CIPHER_HEX LAYOUT
//
// FORMAT is "der" or "raw" (r ‖ s); USER_ID_HEX the user id's bytes ("-" for the default).
// LAYOUT is "c1c3c2", "c1c2c3" or "asn1". The library writes and reads a raw C1 as x ‖ y,
// without the 04 in front. Prints the signature, "true" / "false", the ciphertext or the
// plaintext; a refused ciphertext exits 1.
'use strict';
const { sm2 } = require('sm-crypto-v2');

const [mode, keyHex, dataHex, option, userIdHex, signature] = process.argv.slice(2);
const bytes = (hex) => Uint8Array.from(Buffer.from(hex, 'hex'));
const hexOf = (array) => Buffer.from(array).toString('hex');
const cipherMode = (layout) => (layout === 'c1c2c3' ? 0 : 1);

function signOptions() {
  const options = { der: option === 'der', hash: true };
  // The library takes the user id as text and hashes its UTF-8 bytes.
  if (userIdHex !== '-') options.userId = Buffer.from(userIdHex, 'hex').toString('utf8');
  return options;
}

if (mode === 'sign') {
  const options = { ...signOptions(), publicKey: sm2.getPublicKeyFromPrivateKey(keyHex) };
  process.stdout.write(sm2.doSignature(bytes(dataHex), keyHex, options) + '\n');
} else if (mode === 'verify') {
  process.stdout.write(String(sm2.doVerifySignature(bytes(dataHex), signature, keyHex, signOptions())) + '\n');
} else if (mode === 'encrypt') {
  process.stdout.write(sm2.doEncrypt(bytes(dataHex), keyHex, cipherMode(option), { asn1: option === 'asn1' }) + '\n');
} else if (mode === 'decrypt') {
  const plain = sm2.doDecrypt(dataHex, keyHex, cipherMode(option), { asn1: option === 'asn1', output: 'array' });
  // An empty array is how the library refuses (C3 did not match).
  if (plain.length === 0) {
    process.stdout.write('refused\n');
    process.exit(1);
  }
  process.stdout.write(hexOf(plain) + '\n');
} else {
  process.stderr.write('usage: see the head of sm2_v2_peer.js\n');
  process.exit(2);
}
