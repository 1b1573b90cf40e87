// The independent SM2 side of the interoperability tests (sm-crypto, pinned in
// package.json): signs and verifies what the tests hand it, every value in hex.
//
//   node sm2_peer.js sign   PRIVATE_HEX DATA_HEX FORMAT USER_ID_HEX PREHASHED
//   node sm2_peer.js verify PUBLIC_HEX  DATA_HEX FORMAT USER_ID_HEX PREHASHED SIGNATURE_HEX
//
// FORMAT is "der" or "raw" (r ‖ s); USER_ID_HEX the user id's bytes ("-" for the default);
// PREHASHED "1" when DATA_HEX is the digest e itself, "0" when it is the message. Prints the
// signature, or "true" / "false".
'use strict';
const sm2 = require('sm-crypto').sm2;

const [mode, keyHex, dataHex, format, userIdHex, prehashed, signature] = process.argv.slice(2);
const bytes = (hex) => Array.from(Buffer.from(hex, 'hex'));
const options = { der: format === 'der', hash: prehashed !== '1' };
if (userIdHex !== '-') {
  // sm-crypto takes the user id as text and hashes its UTF-8 bytes.
  options.userId = Buffer.from(userIdHex, 'hex').toString('utf8');
}
if (mode === 'sign') {
  options.publicKey = sm2.getPublicKeyFromPrivateKey(keyHex);
  process.stdout.write(sm2.doSignature(bytes(dataHex), keyHex, options) + '\n');
} else if (mode === 'verify') {
  process.stdout.write(String(sm2.doVerifySignature(bytes(dataHex), signature, keyHex, options)) + '\n');
} else {
  process.stderr.write('usage: see the head of sm2_peer.js\n');
  process.exit(2);
}
