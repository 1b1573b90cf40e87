#!/usr/bin/python3
"""The Botan side of the interoperability tests (Debian's python3-botan, Botan 2): SM2
signatures with an explicit user id, and SM2 encryption, every value in hex.

  botan_peer.py sign    PRIVATE_HEX DATA_HEX USER_ID_HEX
  botan_peer.py verify  PUBLIC_HEX  DATA_HEX USER_ID_HEX SIGNATURE_HEX
  botan_peer.py encrypt PUBLIC_HEX  DATA_HEX
  botan_peer.py decrypt PRIVATE_HEX CIPHER_HEX

PUBLIC_HEX is the uncompressed point 04 || x || y. Signatures are DER SEQUENCE {r, s};
ciphertexts the DER SEQUENCE {x, y, C3, C2} that Botan 2 writes and reads. Prints the
signature, "true" / "false", the ciphertext or the plaintext; a refused ciphertext exits 1.
"""
import sys

import botan2

CURVE = "sm2p256v1"


def private_key(hex_d):
    return botan2.PrivateKey.load_sm2(CURVE, int(hex_d, 16))


def public_key(hex_point):
    point = bytes.fromhex(hex_point)
    if len(point) != 65 or point[0] != 4:
        raise SystemExit("PUBLIC_HEX must be 04 || x || y")
    return botan2.PublicKey.load_sm2(CURVE, int.from_bytes(point[1:33], "big"), int.from_bytes(point[33:], "big"))


def padding(user_id_hex):
    # Botan names the user id before the hash; a user id is text to its parser.
    return bytes.fromhex(user_id_hex).decode("utf-8") + ",SM3"


def main(argv):
    rng = botan2.RandomNumberGenerator()
    mode = argv[1]
    # Each key is held for as long as the operation made from it: the binding frees a key
    # whose object is collected, also under an operation still using it.
    if mode == "sign":
        key = private_key(argv[2])
        signer = botan2.PKSign(key, padding(argv[4]), der=True)
        data = bytes.fromhex(argv[3])
        # PKSign.update of Botan 2's binding takes text only; the library itself takes bytes.
        botan2._DLL.botan_pk_op_sign_update(signer._PKSign__obj, data, len(data))
        print(signer.finish(rng).hex())
    elif mode == "verify":
        key = public_key(argv[2])
        verifier = botan2.PKVerify(key, padding(argv[4]), der=True)
        verifier.update(bytes.fromhex(argv[3]))
        print("true" if verifier.check_signature(bytes.fromhex(argv[5])) else "false")
    elif mode == "encrypt":
        key = public_key(argv[2])
        print(botan2.PKEncrypt(key, "SM3").encrypt(bytes.fromhex(argv[3]), rng).hex())
    elif mode == "decrypt":
        key = private_key(argv[2])
        try:
            print(botan2.PKDecrypt(key, "SM3").decrypt(bytes.fromhex(argv[3])).hex())
        except botan2.BotanException as e:
            print(f"refused: {e}")
            return 1
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
