"""An independent reference of the wallet's key arithmetic, for the vectors file.

Python's standard library for the integers and texts, the OpenSSL command line for SM3
(`openssl dgst -sm3`), HMAC-SM3 and the signature checks. Nothing here shares code with the
service: agreeing with it is the point.
"""

import base64
import hashlib
import os
import subprocess
import tempfile
import zlib

# The SM2 recommended curve (GB/T 32918.5).
P = 0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFF
A = P - 3
B = 0x28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93
N = 0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123
G = (0x32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7,
     0xBC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0)

MASTER_HMAC_KEY = b"YW seed"
INDEX_PATH_PREFIX = (66, 0, 0, 0)
DEFAULT_USER_ID = b"1234567812345678"
HARDENED = 0x80000000
ENGLISH_CRC32 = "c1dbd296"


# ----- SM3 and HMAC-SM3 through the OpenSSL command line -----

def _openssl(args, data):
    return subprocess.run(["openssl", *args], input=data, capture_output=True, check=True).stdout


def sm3(data):
    return _openssl(["dgst", "-sm3", "-binary"], data)


def hmac_sm3(key, data):
    return _openssl(["dgst", "-sm3", "-mac", "HMAC", "-macopt", "hexkey:" + key.hex(), "-binary"], data)


# ----- Curve arithmetic (affine points, None for infinity) -----

def _add(p1, p2):
    if p1 is None:
        return p2
    if p2 is None:
        return p1
    (x1, y1), (x2, y2) = p1, p2
    if x1 == x2 and (y1 + y2) % P == 0:
        return None
    if p1 == p2:
        slope = (3 * x1 * x1 + A) * pow(2 * y1, -1, P) % P
    else:
        slope = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (slope * slope - x1 - x2) % P
    return x3, (slope * (x1 - x3) - y1) % P


def multiply(k, point=G):
    result = None
    for bit in bin(k)[2:]:
        result = _add(result, result)
        if bit == "1":
            result = _add(result, point)
    return result


def on_curve(point):
    x, y = point
    return (y * y - (x * x * x + A * x + B)) % P == 0


def point_bytes(point):
    return b"\x04" + point[0].to_bytes(32, "big") + point[1].to_bytes(32, "big")


def address(point):
    return "YW" + sm3(point_bytes(point))[:20].hex()


# ----- Master and child keys -----

def _key_string(seed, code):
    left = hmac_sm3(code, seed)
    while not 1 <= int.from_bytes(left, "big") < N:
        left = hmac_sm3(code, left)
    return left, hmac_sm3(code, left)


def master_key(mnemonic):
    """(scalar, chain code) of a mnemonic text, taken byte for byte."""
    left, right = _key_string(mnemonic.encode("utf-8"), MASTER_HMAC_KEY)
    return int.from_bytes(left, "big"), right


def child_key(d, code, index):
    if index >= HARDENED:
        scalar = d.to_bytes((d.bit_length() + 7) // 8, "big")
        if len(scalar) < 32:
            scalar = b"\x00" + scalar  # one zero byte, not a pad to 32
        seed = scalar + index.to_bytes(4, "big")
    else:
        seed = point_bytes(multiply(d)) + index.to_bytes(4, "big")
    left, right = _key_string(seed, code)
    return (int.from_bytes(left, "big") + d) % N, right


def derive_path(d, code, path):
    for index in path:
        d, code = child_key(d, code, index)
    return d, code


# ----- Account keys (extended public keys) and public child keys -----

ACCOUNT_KEY_VERSION = bytes.fromhex("ef2ad1e3")
_BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58check(payload):
    data = payload + hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    n = int.from_bytes(data, "big")
    text = ""
    while n:
        n, digit = divmod(n, 58)
        text = _BASE58[digit] + text
    return "1" * (len(data) - len(data.lstrip(b"\x00"))) + text


def compressed(point):
    return bytes([2 + (point[1] & 1)]) + point[0].to_bytes(32, "big")


def account_key(mnemonic):
    """The account key text of the key at INDEX_PATH_PREFIX, and its fields."""
    d, code = master_key(mnemonic)
    parent_d, parent_code = derive_path(d, code, INDEX_PATH_PREFIX[:-1])
    account_d, account_code = child_key(parent_d, parent_code, INDEX_PATH_PREFIX[-1])
    point = multiply(account_d)
    fingerprint = sm3(point_bytes(multiply(parent_d)))[:4]
    payload = (ACCOUNT_KEY_VERSION + bytes([len(INDEX_PATH_PREFIX)]) + fingerprint +
               INDEX_PATH_PREFIX[-1].to_bytes(4, "big") + account_code + compressed(point))
    return base58check(payload), fingerprint, point, account_code


def public_child(point, code, index):
    """(point, chain code) of a normal child from the parent's public key alone."""
    left, right = _key_string(point_bytes(point) + index.to_bytes(4, "big"), code)
    return _add(multiply(int.from_bytes(left, "big")), point), right


# ----- SM2 encryption (GB/T 32918.4) -----

def kdf(z, size):
    out = b""
    counter = 1
    while len(out) < size:
        out += sm3(z + counter.to_bytes(4, "big"))
        counter += 1
    return out[:size]


def _der_unsigned(value):
    # Minimal bytes, with a 0x00 in front when the top bit is set.
    return _der(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big"))


def sm2_encrypt(point, message, k, layout):
    """The ciphertext of `message` for `point` with the given k, in layout c1c3c2, c1c2c3 or asn1."""
    c1 = multiply(k)
    x2, y2 = multiply(k, point)
    x2b, y2b = x2.to_bytes(32, "big"), y2.to_bytes(32, "big")
    stream = kdf(x2b + y2b, len(message))
    assert any(stream), "k gives an all-zero key stream"
    c2 = bytes(a ^ b for a, b in zip(message, stream))
    c3 = sm3(x2b + message + y2b)
    if layout == "asn1":
        return _der(0x30, _der_unsigned(c1[0]) + _der_unsigned(c1[1]) + _der(0x04, c3) + _der(0x04, c2))
    return point_bytes(c1) + (c3 + c2 if layout == "c1c3c2" else c2 + c3)


def openssl_decrypt(private_pem, ciphertext_der):
    with tempfile.TemporaryDirectory() as tmp:
        key = os.path.join(tmp, "key.pem")
        with open(key, "w", encoding="utf-8") as f:
            f.write(private_pem)
        done = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", key], input=ciphertext_der,
                              capture_output=True)
        return done.returncode == 0, done.stdout


# ----- Mnemonic sentences (the BIP-39 layout with an SM3 checksum) -----

def word_indexes(entropy):
    ent = len(entropy) * 8
    if ent not in (128, 160, 192, 224, 256):
        raise ValueError("invalid entropy length")
    cs = ent // 32
    bits = (int.from_bytes(entropy, "big") << cs) | (sm3(entropy)[0] >> (8 - cs))
    count = (ent + cs) // 11
    return [(bits >> (11 * (count - 1 - i))) & 0x7FF for i in range(count)]


def english_words(text):
    """The list from its stored text, after checking that text's CRC-32."""
    crc = format(zlib.crc32(text.encode()), "x")
    if crc != ENGLISH_CRC32:
        raise ValueError(f"word list CRC-32 is {crc}, not {ENGLISH_CRC32}")
    return text.strip().split("\n")


# ----- Key texts -----

_EC_ALGORITHM = bytes.fromhex("301306072a8648ce3d020106082a811ccf5501822d")
_SM2_OID = bytes.fromhex("06082a811ccf5501822d")


def _der(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + length + content


def private_key_der(d, point):
    ec_private = _der(0x30, _der(0x02, b"\x01") + _der(0x04, d.to_bytes(32, "big")) +
                      _der(0xA0, _SM2_OID) + _der(0xA1, _der(0x03, b"\x00" + point_bytes(point))))
    return _der(0x30, _der(0x02, b"\x00") + _EC_ALGORITHM + _der(0x04, ec_private))


def public_key_der(point):
    return _der(0x30, _EC_ALGORITHM + _der(0x03, b"\x00" + point_bytes(point)))


def full_form_der(key_der, code):
    return _der(0x30, _der(0x04, key_der) + _der(0x04, code))


def pem(label, der):
    body = base64.b64encode(der).decode()
    lines = [body[i:i + 64] for i in range(0, len(body), 64)]
    return f"-----BEGIN {label}-----\n" + "".join(line + "\n" for line in lines) + f"-----END {label}-----\n"


def key_texts(d, code):
    point = multiply(d)
    return {
        "prunedPrivatePem": pem("PRIVATE KEY", private_key_der(d, point)),
        "prunedPublicPem": pem("PUBLIC KEY", public_key_der(point)),
        "fullPrivatePem": pem("YW PRIVATE KEY", full_form_der(private_key_der(d, point), code)),
        "fullPublicPem": pem("YW PUBLIC KEY", full_form_der(public_key_der(point), code)),
    }


# ----- Signatures -----

def z_value(point, user_id=DEFAULT_USER_ID):
    entl = (len(user_id) * 8).to_bytes(2, "big")
    fields = b"".join(v.to_bytes(32, "big") for v in (A, B, G[0], G[1], point[0], point[1]))
    return sm3(entl + user_id + fields)


def digest_e(point, message, user_id=DEFAULT_USER_ID):
    return sm3(z_value(point, user_id) + message)


def der_to_rs(signature):
    """(r, s) of a DER SEQUENCE of two INTEGERs with short lengths."""
    if signature[0] != 0x30 or signature[1] + 2 > len(signature):
        raise ValueError("not a DER SEQUENCE")
    values, at = [], 2
    for _ in range(2):
        if signature[at] != 0x02:
            raise ValueError("not a DER INTEGER")
        length = signature[at + 1]
        values.append(int.from_bytes(signature[at + 2:at + 2 + length], "big"))
        at += 2 + length
    return tuple(values)


def rs_to_der(r, s):
    """The DER SEQUENCE of the INTEGERs r and s (minimal, non-negative)."""
    def integer(value):
        raw = value.to_bytes(value.bit_length() // 8 + 1, "big")
        return _der(0x02, raw[1:] if len(raw) > 1 and raw[0] == 0 and raw[1] < 0x80 else raw)
    return _der(0x30, integer(r) + integer(s))


def verify(point, message, signature_der, user_id=DEFAULT_USER_ID):
    r, s = der_to_rs(signature_der)
    if not (1 <= r < N and 1 <= s < N):
        return False
    t = (r + s) % N
    if t == 0:
        return False
    x1 = _add(multiply(s), multiply(t, point))[0]
    e = int.from_bytes(digest_e(point, message, user_id), "big")
    return (e + x1) % N == r


def openssl_verify(public_pem, message, signature_der, user_id=DEFAULT_USER_ID):
    """Whether `openssl pkeyutl -verify` accepts the signature; with its output."""
    with tempfile.TemporaryDirectory(prefix="wallet-vectors-") as tmp:
        paths = {name: os.path.join(tmp, name) for name in ("pub.pem", "msg", "sig")}
        for name, data in (("pub.pem", public_pem.encode()), ("msg", message), ("sig", signature_der)):
            with open(paths[name], "wb") as f:
                f.write(data)
        run = subprocess.run(
            ["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", paths["pub.pem"], "-rawin",
             "-digest", "sm3", "-pkeyopt", "distid:" + user_id.decode(), "-in", paths["msg"],
             "-sigfile", paths["sig"]], capture_output=True, text=True)
        return run.returncode == 0 and "Signature Verified Successfully" in run.stdout, run.stdout + run.stderr


def openssl_sign(private_pem, message, user_id=DEFAULT_USER_ID):
    with tempfile.TemporaryDirectory(prefix="wallet-vectors-") as tmp:
        key, msg = os.path.join(tmp, "key.pem"), os.path.join(tmp, "msg")
        with open(key, "w") as f:
            f.write(private_pem)
        with open(msg, "wb") as f:
            f.write(message)
        return subprocess.run(
            ["openssl", "pkeyutl", "-sign", "-inkey", key, "-rawin", "-digest", "sm3",
             "-pkeyopt", "distid:" + user_id.decode(), "-in", msg],
            capture_output=True, check=True).stdout


def openssl_public_pem(private_pem):
    """The public key OpenSSL computes from a private-key text (its own curve arithmetic)."""
    return subprocess.run(["openssl", "pkey", "-pubout"], input=private_pem.encode(),
                          capture_output=True, check=True).stdout.decode()


def self_check():
    """The curve constants and the SM3 of the command line, against published values."""
    assert on_curve(G) and multiply(N) is None, "SM2 constants are wrong"
    assert sm3(b"abc").hex() == "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0", \
        "openssl dgst -sm3 gives a wrong digest"
