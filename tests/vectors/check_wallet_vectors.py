#!/usr/bin/env python3
"""Proves tests/vectors/wallet_vectors.json without the service: recomputes every value it
can with the independent reference (Python integers, SM3 and HMAC-SM3 of the OpenSSL command
line) and re-verifies every signature with `openssl pkeyutl -verify`.

    check_wallet_vectors.py [VECTORS.json] [--wordlist FILE]

The English word list (one word per line, CRC-32 c1dbd296 over the 2048 lines) comes from
--wordlist, or else from the service's sources under src/; without one the sentences are
checked through their word indexes only. Exit status 1 on any mismatch.
"""

import argparse
import json
import pathlib
import re
import sys

import wallet_reference as ref

HERE = pathlib.Path(__file__).resolve().parent


class Checker:
    def __init__(self):
        self.problems = []
        self.checked = 0

    def equal(self, what, got, want):
        self.checked += 1
        if got != want:
            self.problems.append(f"{what}: file has {got!r}, recomputed {want!r}")

    def true(self, what, condition, detail=""):
        self.checked += 1
        if not condition:
            self.problems.append(f"{what} {detail}".strip())


def find_word_list(path):
    if path:
        return ref.english_words(pathlib.Path(path).read_text())
    for source in sorted((HERE.parents[1] / "src").rglob("*.cpp")):
        match = re.search(r'R"\((abandon\n.*?zoo\n)\)"', source.read_text(errors="replace"), re.S)
        if match:
            return ref.english_words(match.group(1))
    return None


def check_constants(c, constants):
    curve = constants["curve"]
    for name, value in (("p", ref.P), ("a", ref.A), ("b", ref.B), ("n", ref.N), ("gx", ref.G[0]), ("gy", ref.G[1])):
        c.equal(f"curve {name}", curve[name], format(value, "064x"))
    c.equal("master HMAC key", constants["masterHmacKey"], ref.MASTER_HMAC_KEY.decode())
    c.equal("index path prefix", constants["indexPathPrefix"], list(ref.INDEX_PATH_PREFIX))
    c.equal("default user id", constants["defaultUserId"], ref.DEFAULT_USER_ID.decode())


def check_mnemonics(c, mnemonics, words):
    for m in mnemonics:
        indexes = ref.word_indexes(bytes.fromhex(m["entropy"]))
        c.equal(f"word indexes of {m['entropy']}", m["wordIndexes"], indexes)
        c.equal(f"word count of {m['entropy']}", m["words"], len(indexes))
        if words:
            c.equal(f"sentence of {m['entropy']}", m["mnemonic"], " ".join(words[i] for i in indexes))


def check_key(c, where, entry, d, code):
    point = ref.multiply(d)
    c.equal(f"{where} scalar", entry["privateScalar"], format(d, "064x"))
    c.equal(f"{where} chain code", entry["chainCode"], code.hex())
    c.equal(f"{where} public key", entry["publicKey"], ref.point_bytes(point).hex())
    return point


def check_keys(c, keys):
    for k in keys:
        d, code = ref.master_key(k["mnemonic"])
        check_key(c, f"master of {k['mnemonic']!r}", k["master"], d, code)
        parent = ref.derive_path(d, code, ref.INDEX_PATH_PREFIX)
        for child in k["children"]:
            where = f"{k['mnemonic']!r} / {child['path']}"
            cd, ccode = ref.child_key(*parent, child["index"])
            point = check_key(c, where, child, cd, ccode)
            c.equal(f"{where} hardened", child["hardened"], child["index"] >= ref.HARDENED)
            c.equal(f"{where} address", child["address"], ref.address(point))
            for name, text in ref.key_texts(cd, ccode).items():
                c.equal(f"{where} {name}", child[name], text)
            c.equal(f"{where} public key by OpenSSL", ref.openssl_public_pem(child["prunedPrivatePem"]),
                    child["prunedPublicPem"])


def check_signatures(c, signatures, keys):
    for sig in signatures:
        where = f"signature of {sig['message']!r} by {sig['madeBy']} (user id {sig['userId']})"
        key = next(k for k in keys if k["mnemonic"] == sig["mnemonic"])
        child = next(ch for ch in key["children"] if ch["index"] == sig["index"])
        c.equal(f"{where}: public key", sig["publicKeyPem"], child["prunedPublicPem"])
        point = ref.multiply(int(child["privateScalar"], 16))
        message = bytes.fromhex(sig["messageHex"])
        user_id = sig["userId"].encode()
        der = bytes.fromhex(sig["signatureDer"])
        c.equal(f"{where}: message text", sig["message"].encode(), message)
        c.equal(f"{where}: Z", sig["z"], ref.z_value(point, user_id).hex())
        c.equal(f"{where}: e", sig["e"], ref.digest_e(point, message, user_id).hex())
        r, s = ref.der_to_rs(der)
        c.equal(f"{where}: raw form", sig["signatureRaw"], format(r, "064x") + format(s, "064x"))
        ok, output = ref.openssl_verify(sig["publicKeyPem"], message, der, user_id)
        c.true(f"{where}: openssl pkeyutl -verify", ok, output.strip())
        c.true(f"{where}: reference verification", ref.verify(point, message, der, user_id))
        # The checks must be able to say no: another message or user id fails both.
        altered = message + b"!"
        refused, _ = ref.openssl_verify(sig["publicKeyPem"], altered, der, user_id)
        c.true(f"{where}: openssl refuses an altered message", not refused)
        c.true(f"{where}: reference refuses another user id", not ref.verify(point, message, der, user_id + b"x"))


def check_account_keys(c, account_keys, keys):
    for a in account_keys:
        where = f"account key of {a['mnemonic']!r}"
        text, fingerprint, point, code = ref.account_key(a["mnemonic"])
        c.equal(where, a["accountKey"], text)
        c.equal(f"{where}: depth", a["depth"], len(ref.INDEX_PATH_PREFIX))
        c.equal(f"{where}: parent fingerprint", a["parentFingerprint"], fingerprint.hex())
        c.equal(f"{where}: child number", a["childNumber"], ref.INDEX_PATH_PREFIX[-1])
        c.equal(f"{where}: chain code", a["chainCode"], code.hex())
        c.equal(f"{where}: public key", a["publicKeyCompressed"], ref.compressed(point).hex())
        children = {ch["index"]: ch for k in keys if k["mnemonic"] == a["mnemonic"] for ch in k["children"]}
        c.true(f"{where}: has addresses", len(a["addresses"]) > 0)
        for entry in a["addresses"]:
            child_point, _ = ref.public_child(point, code, entry["index"])
            c.equal(f"{where} / {entry['index']}: public key", entry["publicKey"], ref.point_bytes(child_point).hex())
            c.equal(f"{where} / {entry['index']}: address", entry["address"], ref.address(child_point))
            child = children.get(entry["index"])
            c.true(f"{where} / {entry['index']}: the key pair of the same index", child is not None and
                   child["publicKey"] == entry["publicKey"] and child["address"] == entry["address"])


def check_encryptions(c, encryptions, keys):
    for e in encryptions:
        where = f"{e['cipherFormat']} encryption of {e['messageHex'][:16]}"
        key = next(k for k in keys if k["mnemonic"] == e["mnemonic"])
        child = next(ch for ch in key["children"] if ch["index"] == e["index"])
        c.equal(f"{where}: public key", e["publicKeyPem"], child["prunedPublicPem"])
        point = ref.multiply(int(child["privateScalar"], 16))
        message = bytes.fromhex(e["messageHex"])
        c.equal(where, e["cipherText"], ref.sm2_encrypt(point, message, int(e["k"], 16), e["cipherFormat"]).hex())
        if e["cipherFormat"] == "asn1":
            ok, plain = ref.openssl_decrypt(child["prunedPrivatePem"], bytes.fromhex(e["cipherText"]))
            c.true(f"{where}: openssl pkeyutl -decrypt", ok and plain == message, plain.hex())


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("vectors", nargs="?", default=str(HERE / "wallet_vectors.json"))
    parser.add_argument("--wordlist")
    args = parser.parse_args(argv[1:])
    with open(args.vectors, encoding="utf-8") as f:
        vectors = json.load(f)
    ref.self_check()
    c = Checker()
    words = find_word_list(args.wordlist)
    if words is None:
        print("note: no English word list; sentences are checked through their word indexes")
    check_constants(c, vectors["constants"])
    check_mnemonics(c, vectors["mnemonics"], words)
    check_keys(c, vectors["keys"])
    base = vectors["basePoint"]
    check_key(c, "base point", {**base, "chainCode": ""}, 1, b"")
    c.equal("base point address", base["address"], ref.address(ref.G))
    check_signatures(c, vectors["signatures"], vectors["keys"])
    for digest in vectors["digests"]:
        c.equal(f"SM3 of {digest['messageHex'][:16]}", digest["sm3"], ref.sm3(bytes.fromhex(digest["messageHex"])).hex())
    check_account_keys(c, vectors["accountKeys"], vectors["keys"])
    check_encryptions(c, vectors["encryptions"], vectors["keys"])
    for problem in c.problems:
        print(f"FAIL: {problem}", file=sys.stderr)
    if c.problems:
        return 1
    print(f"ok: {c.checked} values recomputed or verified in {args.vectors}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
