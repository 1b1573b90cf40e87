#!/usr/bin/env python3
"""Writes tests/vectors/wallet_vectors.json from a running service, the OpenSSL command line
and the independent reference in wallet_reference.py, refusing to write when any two
sources disagree.

    record_wallet_vectors.py [--base http://127.0.0.1:30505] [--out FILE]

Every key is derived by the reference and compared with the service's /deriveKeyPair (pruned
texts), /pubKey2Address, and /priKey2PubKey, /priKey2Address, /pubKey2Address read back on the
full texts; with the golden vectors the file already pins (pinnedByGoldenTest: keys that must
never change); and with the public key OpenSSL computes from the private-key text. Every
signature is checked by `openssl pkeyutl -verify` and by the reference before it is written.
"""

import argparse
import base64
import http.client
import json
import pathlib
import re
import sys
import urllib.parse

import wallet_reference as ref

ROOT = pathlib.Path(__file__).resolve().parents[2]
INDEXES = (0, 1, 7, 2147483647, 2147483648, 4294967295)
TWELVE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ability"
README_EXAMPLE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
TWENTY_FOUR = " ".join(["zoo"] * 23 + ["tobacco"])
# Sentences the service's own mnemonic tests pin, by entropy.
PINNED_SENTENCES = {
    "00" * 16: TWELVE,
    "ff" * 16: " ".join(["zoo"] * 11 + ["youth"]),
    "00" * 32: " ".join(["abandon"] * 23 + ["bright"]),
    "ff" * 32: TWENTY_FOUR,
    bytes(range(16)).hex(): "abandon amount liar amount expire adjust cage candy arch gather drum cable",
}
MORE_ENTROPIES = ("80" * 20, "7f" * 24, bytes(range(28)).hex())

DESCRIPTION = [
    "Wallet vectors of walletd: anyone can check another implementation against them.",
    "Hex is lower-case and big-endian; scalars and coordinates are 32 bytes; PEM texts have 64-character lines and LF line ends.",
    "mnemonics: entropy and its sentence, the BIP-39 layout over the BIP-39 English list with the checksum bits taken from SM3 of the entropy (not SHA-256). "
    "Sentences marked pinnedBy are those the service's mnemonic tests pin; all are recomputed by check_wallet_vectors.py.",
    "keys: the master key of a mnemonic text is deriveKeyString(seed = the text's UTF-8 bytes exactly as given, HMAC key = constants.masterHmacKey): "
    "IL = HMAC-SM3(key, seed), re-hashed as HMAC-SM3(key, IL) while IL is not in 1..n-1, chain code = HMAC-SM3(key, IL). "
    "A child at index i uses the parent's chain code as HMAC key over 04||X||Y||i (normal, i < 2^31) or over the scalar's minimal bytes, "
    "with one 0x00 byte in front when they are fewer than 32, ||i (hardened); child scalar = (IL + parent scalar) mod n. "
    "Derived keys sit at 66/0/0/0/index below the master key; POST /deriveKeyPair takes index modulo 2^32.",
    "keys: every sentence length has keys (12, 15, 18, 21 and 24 words derive like any text). Values marked pinnedByGoldenTest were pinned by the "
    "service's golden test before it read this file; they never change, and the recorder refuses to write a file that alters them. "
    "tests/keykit/golden_vectors_test.cpp checks every value of this file. Every child was derived by the independent reference "
    "(wallet_reference.py: Python integers, SM3 and HMAC-SM3 from the OpenSSL command line) and, where routeDerivable, equals the pruned texts of the running "
    "service's /deriveKeyPair; addresses equal its /pubKey2Address; the full texts were built by the reference and read back by the service's "
    "/priKey2PubKey, /priKey2Address and /pubKey2Address to the same public key and address; OpenSSL's `openssl pkey -pubout` of each pruned private text "
    "equals the pruned public text. The empty text is not route-derivable (the route requires a mnemonic); the README's example sentence ending in "
    "'about' is not a valid mnemonic under the SM3 checksum but derives keys like any text.",
    "address: 'YW' and the first 20 bytes of SM3(04||X||Y) in hex. basePoint: the key of scalar 1.",
    "signatures: SM2 (GB/T 32918.2) with Z = SM3(ENTL || userId || a || b || Gx || Gy || X || Y) and e = SM3(Z || message); signatureDer is the DER "
    "SEQUENCE of r and s, signatureRaw the 64 bytes r||s. madeBy 'service' are replies of POST /signByPriKey (with another user id, made with its "
    "userId and signatureFormat raw options); madeBy 'openssl' come from "
    "`openssl pkeyutl -sign -rawin -digest sm3 -pkeyopt distid:<userId>` over the key's pruned private text. Every signature was verified with "
    "`openssl pkeyutl -verify -rawin -digest sm3 -pkeyopt distid:<userId>` and by the reference before it was written; those with the default "
    "user id also by the service's /verifyByPubKey. Signatures are randomised: a new one of the same message differs.",
    "digests: SM3 of the message bytes, from the service's /sm3Hash and `openssl dgst -sm3` alike.",
    "accountKeys: the account key of a mnemonic (POST /deriveAccountKey) is Base58Check (checksum: the first 4 bytes of double SHA-256) of "
    "78 bytes: version ef2ad1e3, depth 4, parentFingerprint (the first 4 bytes of SM3 of 04||X||Y of the key at 66/0/0), childNumber 0, "
    "the chain code and the compressed public key (02 or 03 by the parity of Y, then X) of the key at 66/0/0/0. Its addresses are the "
    "normal children derived from the public key alone: child point = IL*G + P with IL and the chain code as for private children; they "
    "equal the service's /deriveAddresses and the keys of the same indexes. Reference and service agree on every value.",
    "encryptions: SM2 encryption (GB/T 32918.4) of messageHex for publicKeyPem with the given k (never reuse a k: these are vectors): "
    "C1 = k*G, (x2, y2) = k*P, C2 = message xor KDF(x2||y2) where KDF concatenates SM3(x2||y2||counter) for counter 1, 2, ... as 4 "
    "big-endian bytes, C3 = SM3(x2||message||y2). cipherFormat c1c3c2 is 04||x1||y1||C3||C2, c1c2c3 is 04||x1||y1||C2||C3, asn1 the DER "
    "SEQUENCE {x1 INTEGER, y1 INTEGER, C3 OCTET STRING, C2 OCTET STRING}. Made by the reference; the service's /decryptByPriKey and, for "
    "asn1, `openssl pkeyutl -decrypt` give messageHex back.",
]


class Service:
    def __init__(self, base):
        url = urllib.parse.urlsplit(base)
        self.host, self.port = url.hostname, url.port or 80

    def post(self, path, fields):
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        try:
            connection.request("POST", path, body=json.dumps(fields).encode(),
                               headers={"Content-Type": "application/json"})
            reply = json.loads(connection.getresponse().read())
        finally:
            connection.close()
        if reply.get("err"):
            raise RuntimeError(f"{path}: {reply['err']}")
        return reply


def agree(what, **values):
    distinct = {json.dumps(v) for v in values.values()}
    if len(distinct) != 1:
        raise SystemExit(f"disagreement on {what}: " + json.dumps(values, indent=1))


def golden_pins(path):
    """{(mnemonic, index or None): (scalar, chain code, x or None)} of the keys the vectors
    file at `path` pins."""
    if not pathlib.Path(path).exists():
        return {}
    with open(path, encoding="utf-8") as f:
        keys = json.load(f)["keys"]
    pins = {}
    for k in keys:
        if k["master"].get("pinnedByGoldenTest"):
            pins[(k["mnemonic"], None)] = (k["master"]["privateScalar"], k["master"]["chainCode"], None)
        for child in k["children"]:
            if child.get("pinnedByGoldenTest"):
                pins[(k["mnemonic"], child["index"])] = (child["privateScalar"], child["chainCode"],
                                                         child["publicKey"][2:66])
    return pins


def english_list():
    for path in sorted((ROOT / "src").rglob("*.cpp")):
        text = path.read_text(errors="replace")
        match = re.search(r'R"\((abandon\n.*?zoo\n)\)"', text, re.S)
        if match:
            return ref.english_words(match.group(1))
    raise SystemExit("the English word list was not found under src/")


def mnemonic_vectors(words):
    out = []
    for entropy_hex in list(PINNED_SENTENCES) + list(MORE_ENTROPIES):
        indexes = ref.word_indexes(bytes.fromhex(entropy_hex))
        sentence = " ".join(words[i] for i in indexes)
        entry = {"entropy": entropy_hex, "words": len(indexes), "mnemonic": sentence, "wordIndexes": indexes}
        if entropy_hex in PINNED_SENTENCES:
            agree(f"sentence of {entropy_hex}", reference=sentence, pinned=PINNED_SENTENCES[entropy_hex])
            entry["pinnedBy"] = "the service's mnemonic tests"
        out.append(entry)
    return out


def key_vectors(service, pins, longer_sentences):
    out = []
    sentences = [(TWELVE, True), ("", False), (TWENTY_FOUR, True), (README_EXAMPLE, False)]
    sentences += [(sentence, True) for sentence in longer_sentences]
    for mnemonic, valid in sentences:
        route_derivable = mnemonic != ""
        d, code = ref.master_key(mnemonic)
        master = {"privateScalar": format(d, "064x"), "chainCode": code.hex(),
                  "publicKey": ref.point_bytes(ref.multiply(d)).hex()}
        if (mnemonic, None) in pins:
            agree(f"master of {mnemonic!r}", reference=[master["privateScalar"], master["chainCode"]],
                  golden=list(pins[(mnemonic, None)][:2]))
            master["pinnedByGoldenTest"] = True
        parent = ref.derive_path(d, code, ref.INDEX_PATH_PREFIX)
        children = []
        for index in INDEXES:
            cd, ccode = ref.child_key(*parent, index)
            point = ref.multiply(cd)
            child = {"index": index, "path": "66/0/0/0/" + str(index), "hardened": index >= ref.HARDENED,
                     "privateScalar": format(cd, "064x"), "chainCode": ccode.hex(),
                     "publicKey": ref.point_bytes(point).hex(), "address": ref.address(point),
                     **ref.key_texts(cd, ccode)}
            where = f"{mnemonic!r} / {index}"
            if (mnemonic, index) in pins:
                agree(f"golden child {where}", reference=[child["privateScalar"], child["chainCode"], format(point[0], "064x")],
                      golden=list(pins[(mnemonic, index)]))
                child["pinnedByGoldenTest"] = True
            if route_derivable:
                pair = service.post("/deriveKeyPair", {"mnemonic": mnemonic, "index": index})
                agree(f"pruned private text {where}", reference=child["prunedPrivatePem"], service=pair["priKey"])
                agree(f"pruned public text {where}", reference=child["prunedPublicPem"], service=pair["pubKey"])
            agree(f"address {where}", reference=child["address"],
                  service=service.post("/pubKey2Address", {"pubKey": child["prunedPublicPem"]})["address"],
                  service_full=service.post("/pubKey2Address", {"pubKey": child["fullPublicPem"]})["address"],
                  service_private_full=service.post("/priKey2Address", {"priKey": child["fullPrivatePem"]})["address"])
            agree(f"public key of the full private text {where}", reference=child["prunedPublicPem"],
                  service=service.post("/priKey2PubKey", {"pri": child["fullPrivatePem"]})["pub"],
                  openssl=ref.openssl_public_pem(child["prunedPrivatePem"]))
            children.append(child)
        out.append({"mnemonic": mnemonic, "validMnemonic": valid, "routeDerivable": route_derivable,
                    "master": master, "children": children})
    return out


def signature_vectors(service, keys):
    def key(mnemonic, index):
        entry = next(k for k in keys if k["mnemonic"] == mnemonic)
        return next(c for c in entry["children"] if c["index"] == index)

    plan = [
        ("service", TWELVE, 7, "hello", ref.DEFAULT_USER_ID),
        ("service", TWELVE, 0, " ", ref.DEFAULT_USER_ID),
        ("service", TWENTY_FOUR, 2147483648, "签名 test\n", ref.DEFAULT_USER_ID),
        ("openssl", TWELVE, 1, "message digest", ref.DEFAULT_USER_ID),
        ("openssl", TWELVE, 1, "message digest", b"ALICE123@YAHOO.COM"),
        ("service", TWELVE, 1, "message digest", b"ALICE123@YAHOO.COM"),
    ]
    out = []
    for made_by, mnemonic, index, message, user_id in plan:
        child = key(mnemonic, index)
        data = message.encode()
        if made_by == "service" and user_id != ref.DEFAULT_USER_ID:
            raw = bytes.fromhex(service.post("/signByPriKey", {
                "priKey": child["prunedPrivatePem"], "data": message, "userId": user_id.decode(),
                "signatureFormat": "raw"})["signedData"])
            der = ref.rs_to_der(int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big"))
        elif made_by == "service":
            der = bytes.fromhex(service.post("/signByPriKey", {"priKey": child["prunedPrivatePem"], "data": message})["signedData"])
        else:
            der = ref.openssl_sign(child["prunedPrivatePem"], data, user_id)
        point = ref.multiply(int(child["privateScalar"], 16))
        ok, output = ref.openssl_verify(child["prunedPublicPem"], data, der, user_id)
        if not ok or not ref.verify(point, data, der, user_id):
            raise SystemExit(f"signature of {message!r} does not verify: {output}")
        verdict = service.post("/verifyByPubKey", {"pubKey": child["prunedPublicPem"], "signedData": der.hex(),
                                                   "data": message, "userId": user_id.decode()})
        agree(f"service verdict on {message!r}", service=verdict["isValid"], expected=True)
        r, s = ref.der_to_rs(der)
        out.append({"madeBy": made_by, "mnemonic": mnemonic, "index": index,
                    "publicKeyPem": child["prunedPublicPem"], "userId": user_id.decode(),
                    "message": message, "messageHex": data.hex(),
                    "z": ref.z_value(point, user_id).hex(), "e": ref.digest_e(point, data, user_id).hex(),
                    "signatureDer": der.hex(), "signatureRaw": format(r, "064x") + format(s, "064x")})
    return out


def account_key_vectors(service, keys):
    out = []
    for mnemonic in (TWELVE, TWENTY_FOUR):
        text, fingerprint, point, code = ref.account_key(mnemonic)
        agree(f"account key of {mnemonic!r}", reference=text,
              service=service.post("/deriveAccountKey", {"mnemonic": mnemonic})["accountKey"])
        entry = next(k for k in keys if k["mnemonic"] == mnemonic)
        addresses = []
        for child in entry["children"]:
            index = child["index"]
            if index >= ref.HARDENED:
                continue
            child_point, _ = ref.public_child(point, code, index)
            from_service = service.post("/deriveAddresses", {"accountKey": text, "from": index, "count": 1})["addresses"][0]
            agree(f"address {index} of {mnemonic!r}", reference=[ref.point_bytes(child_point).hex(), ref.address(child_point)],
                  keys=[child["publicKey"], child["address"]],
                  service=[child["publicKey"] if from_service["pubKey"] == child["prunedPublicPem"] else "other",
                           from_service["address"]])
            addresses.append({"index": index, "publicKey": child["publicKey"], "address": child["address"]})
        out.append({"mnemonic": mnemonic, "accountKey": text, "depth": len(ref.INDEX_PATH_PREFIX),
                    "parentFingerprint": fingerprint.hex(), "childNumber": ref.INDEX_PATH_PREFIX[-1],
                    "chainCode": code.hex(), "publicKeyCompressed": ref.compressed(point).hex(), "addresses": addresses})
    return out


def encryption_vectors(service, keys):
    entry = next(k for k in keys if k["mnemonic"] == TWELVE)
    child = next(c for c in entry["children"] if c["index"] == 7)
    point = ref.multiply(int(child["privateScalar"], 16))
    plan = [
        ("c1c3c2", "encryption vector 加密".encode(), 0x1f7e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0),
        ("c1c2c3", "encryption vector 加密".encode(), 0x2e6d5c4b3a291807f6e5d4c3b2a1908f00ffeeddccbbaa998877665544332211),
        ("asn1", "encryption vector 加密".encode(), 0x3d5c4b3a29180706f5e4d3c2b1a0988f0123456789abcdef0123456789abcdef),
        ("c1c3c2", bytes([0x00]), 0x4c4b3a2918070605f4e3d2c1b0a09f8e7d6c5b4a39281706f5e4d3c2b1a09f8e),
        ("asn1", bytes(range(70)), 0x5b3a291807060504f3e2d1c0bfaeadacabaaa9a8a7a6a5a4a3a2a1a09f9e9d9c),
    ]
    out = []
    for layout, message, k in plan:
        cipher = ref.sm2_encrypt(point, message, k, layout)
        decrypted = service.post("/decryptByPriKey", {"priKey": child["prunedPrivatePem"], "cipherText": cipher.hex(),
                                                      "cipherFormat": layout, "dataEncoding": "hex"})["data"]
        agree(f"decryption of the {layout} vector", service=decrypted, message=message.hex())
        if layout == "asn1":
            ok, plain = ref.openssl_decrypt(child["prunedPrivatePem"], cipher)
            agree("openssl pkeyutl -decrypt of the asn1 vector", openssl=plain.hex() if ok else "refused",
                  message=message.hex())
        out.append({"mnemonic": TWELVE, "index": 7, "publicKeyPem": child["prunedPublicPem"], "k": format(k, "064x"),
                    "messageHex": message.hex(), "cipherFormat": layout, "cipherText": cipher.hex()})
    return out


def digest_vectors(service):
    out = []
    for message in (b"", b"abc", b"abcd" * 16):
        from_service = service.post("/sm3Hash", {"data": base64.b64encode(message).decode()})["digest"]
        agree(f"SM3 of {message!r}", service=from_service, openssl=ref.sm3(message).hex())
        out.append({"messageHex": message.hex(), "sm3": from_service})
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", default="http://127.0.0.1:30505")
    parser.add_argument("--out", default=str(pathlib.Path(__file__).resolve().parent / "wallet_vectors.json"))
    args = parser.parse_args(argv[1:])
    ref.self_check()
    service = Service(args.base)
    pins = golden_pins(args.out)
    if not pins:
        print(f"note: no golden pins found in {args.out}")
    mnemonics = mnemonic_vectors(english_list())
    keys = key_vectors(service, pins, [m["mnemonic"] for m in mnemonics if m["words"] in (15, 18, 21)])
    base_point = {"privateScalar": format(1, "064x"), "publicKey": ref.point_bytes(ref.G).hex(),
                  "address": ref.address(ref.G)}
    agree("address of G", reference=base_point["address"],
          service=service.post("/pubKey2Address", {"pubKey": ref.pem("PUBLIC KEY", ref.public_key_der(ref.G))})["address"])
    vectors = {
        "description": DESCRIPTION,
        "constants": {
            "curve": {"name": "SM2 (GB/T 32918.5)", "oid": "1.2.156.10197.1.301",
                      "p": format(ref.P, "064x"), "a": format(ref.A, "064x"), "b": format(ref.B, "064x"),
                      "n": format(ref.N, "064x"), "gx": format(ref.G[0], "064x"), "gy": format(ref.G[1], "064x")},
            "masterHmacKey": ref.MASTER_HMAC_KEY.decode(),
            "indexPathPrefix": list(ref.INDEX_PATH_PREFIX),
            "defaultUserId": ref.DEFAULT_USER_ID.decode(),
            "englishWordListCrc32": ref.ENGLISH_CRC32,
        },
        "mnemonics": mnemonics,
        "keys": keys,
        "basePoint": base_point,
        "signatures": signature_vectors(service, keys),
        "digests": digest_vectors(service),
        "accountKeys": account_key_vectors(service, keys),
        "encryptions": encryption_vectors(service, keys),
    }
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(vectors, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print(f"wrote {args.out}: {sum(len(k['children']) for k in keys)} child keys, "
          f"{len(vectors['signatures'])} signatures, {len(pins)} golden pins matched")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
