#!/usr/bin/env python3
"""Records real exchanges with a running service, for validate_replies.py.

    record_exchanges.py --out FILE [--base http://127.0.0.1:30505]

Sends, for every route of the service, requests that succeed and requests that fail, the
options of the original routes among them, then the router's own replies (404,
trailing-slash redirects) and the HTTP layer's refusals. The upload routes talk to a local
fake object store (tools/fakestore/fakestore.py) that this script starts on a free loopback
port, and the proxy routes go through tinyproxy when it is installed; both are stopped at
the end. Only loopback addresses are contacted.
"""

import argparse
import http.client
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

ROOT = pathlib.Path(__file__).resolve().parents[2]
MNEMONIC = ("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
            "abandon ability")
SECRET_ID, SECRET_KEY, TOKEN = "AKIDrecord", "record-secret", "record-token"
# A certificate request signed by an SM2 key, with a subject and alternative names: the
# template /createCsr copies them from.
CSR_TEMPLATE = (
    "-----BEGIN CERTIFICATE REQUEST-----\n"
    "MIIBfjCCASQCAQAwYDELMAkGA1UEBhMCQ04xEDAOBgNVBAgMB0JlaWppbmcxFDAS\n"
    "BgNVBAoMC0V4YW1wbGUgT3JnMRAwDgYDVQQLDAdXYWxsZXRzMRcwFQYDVQQDDA53\n"
    "YWxsZXQuZXhhbXBsZTBZMBMGByqGSM49AgEGCCqBHM9VAYItA0IABMqftLTzDz7/\n"
    "T/g7iVnzU7RjOB+eThmSnyIXEoyuVEv5Jz5uwlu3sI2PU7FROXkItsZ9FBRj6lXK\n"
    "RPgR7HhrlcygYjBgBgkqhkiG9w0BCQ4xUzBRME8GA1UdEQRIMEaCDndhbGxldC5l\n"
    "eGFtcGxlggthbHQuZXhhbXBsZYEPb3BzQGV4YW1wbGUuY29thwR/AAABhxAAAAAA\n"
    "AAAAAAAAAAAAAAABMAoGCCqBHM9VAYN1A0gAMEUCIHQ4FIjDs/aB0yGGCuLJoBsw\n"
    "u5Ww/0i8n+Uz1HwJ/ml2AiEAlcOJ65vEJTp0yXLVpEy1q5ItRzetd9R3g5DHmMNd\n"
    "f5Q=\n"
    "-----END CERTIFICATE REQUEST-----\n"
)
BOUNDARY = "RecordBoundary7MA4YWxkTrZu0gW"
JSON = "application/json"
FORM = "application/x-www-form-urlencoded"


class Service:
    def __init__(self, base):
        url = urllib.parse.urlsplit(base)
        self.host, self.port = url.hostname, url.port or 80
        self.exchanges = []
        self.wrong = []  # calls whose outcome was not the one they were sent for

    def ok(self, name, *args):
        """A call that must succeed: status 200 and an empty "err"."""
        return self._expect(name, True, self.send(name, *args))

    def fails(self, name, *args):
        """A call that must be refused: status 200 and a non-empty "err"."""
        return self._expect(name, False, self.send(name, *args))

    def _expect(self, name, succeeds, text):
        status = self.exchanges[-1]["status"]
        try:
            err = json.loads(text).get("err")
        except (ValueError, AttributeError):
            err = None
        if status != 200 or not isinstance(err, str) or (err == "") != succeeds:
            self.wrong.append(f"{name}: expected {'success' if succeeds else 'an error'}, "
                              f"got status {status}: {text[:300]}")
        return text

    def send(self, name, method, target, body=None, content_type=None):
        headers = {"Connection": "close"}
        if content_type:
            headers["Content-Type"] = content_type
        data = body.encode() if isinstance(body, str) else body
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        try:
            connection.request(method, target, body=data, headers=headers)
            reply = connection.getresponse()
            raw = reply.read()
            reply_headers = {k.lower(): v for k, v in reply.getheaders() if k.lower() != "date"}
            status = reply.status
        finally:
            connection.close()
        return self._keep(name, method, target, content_type, body, status, reply_headers, raw)

    def send_raw(self, name, request_bytes, method, target):
        """For requests http.client would not send; the reply is read until the server closes."""
        with socket.create_connection((self.host, self.port), timeout=30) as s:
            s.sendall(request_bytes)
            raw = b""
            while chunk := s.recv(65536):
                raw += chunk
        head, _, body = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            key, _, value = line.partition(":")
            if key.lower() != "date":
                headers[key.strip().lower()] = value.strip()
        return self._keep(name, method, target, None, None, status, headers, body)

    def _keep(self, name, method, target, content_type, body, status, headers, raw):
        text = raw.decode("utf-8", errors="replace")
        if isinstance(body, bytes):
            body = f"<{len(body)} bytes>"
        elif body is not None and len(body) > 2000:
            body = body[:2000] + f"... <{len(body)} characters>"
        self.exchanges.append({
            "name": name, "method": method, "path": target,
            "request": {"contentType": content_type, "body": body},
            "status": status, "contentType": headers.get("content-type"),
            "headers": headers, "body": text,
        })
        return text


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on 127.0.0.1:{port}")


def start_store(workdir):
    store = subprocess.Popen(
        [sys.executable, str(ROOT / "tools/fakestore/fakestore.py"), "--port", "0",
         "--host", "127.0.0.1", "--secret-id", SECRET_ID, "--secret-key", SECRET_KEY,
         "--session-token", TOKEN, "--dir", str(workdir / "store")],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(store.stdout.readline())
    wait_for_port(port)
    return store, f"http://127.0.0.1:{port}"


def start_proxy(workdir):
    if shutil.which("tinyproxy") is None:
        return None, None
    port = free_port()
    config = workdir / "tinyproxy.conf"
    config.write_text(f"Port {port}\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Critical\n")
    proxy = subprocess.Popen(["tinyproxy", "-d", "-c", str(config)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for_port(port)
    return proxy, f"http://127.0.0.1:{port}"


def multipart(fields, file_bytes=None):
    out = b""
    for name, value in fields.items():
        out += (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n"
                f"{value}\r\n").encode()
    if file_bytes is not None:
        out += (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; "
                f"filename=\"local.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode()
        out += file_bytes + b"\r\n"
    return out + f"--{BOUNDARY}--\r\n".encode()


def record(service, workdir, store_url, proxy_url):
    s = service
    js = json.dumps
    if s.send("alive", "GET", "/alive") != "ok":
        s.wrong.append("alive: the reply is not ok")
    s.ok("createMnemonic", "POST", "/createMnemonic")
    s.ok("createMnemonic, malformed JSON ignored", "POST", "/createMnemonic", "{", JSON)
    s.ok("createMnemonic, strength 256", "POST", "/createMnemonic", js({"strength": 256}), JSON)
    s.fails("createMnemonic, bad strength", "POST", "/createMnemonic", js({"strength": 100}), JSON)

    pair = json.loads(s.ok("deriveKeyPair", "POST", "/deriveKeyPair",
                             js({"mnemonic": MNEMONIC, "index": 7}), JSON))
    pri, pub = pair["priKey"], pair["pubKey"]
    s.ok("deriveKeyPair, form", "POST", "/deriveKeyPair",
           urllib.parse.urlencode({"Mnemonic": MNEMONIC, "Index": "2147483648"}), FORM)
    s.fails("deriveKeyPair, index as string", "POST", "/deriveKeyPair",
           js({"mnemonic": "one", "index": "1"}), JSON)
    s.fails("deriveKeyPair, missing mnemonic", "POST", "/deriveKeyPair", js({"index": 1}), JSON)
    s.fails("deriveKeyPair, empty body", "POST", "/deriveKeyPair", "", JSON)

    s.ok("priKey2PubKey", "POST", "/priKey2PubKey", js({"pri": pri}), JSON)
    s.fails("priKey2PubKey, no PEM", "POST", "/priKey2PubKey", js({"pri": "hello"}), JSON)
    s.ok("pubKey2Address", "POST", "/pubKey2Address", js({"pubKey": pub}), JSON)
    s.ok("pubKey2Address, form", "POST", "/pubKey2Address", urllib.parse.urlencode({"PubKey": pub}), FORM)
    s.fails("pubKey2Address, private key given", "POST", "/pubKey2Address", js({"pubKey": pri}), JSON)
    s.ok("priKey2Address", "POST", "/priKey2Address", js({"priKey": pri}), JSON)
    s.fails("priKey2Address, lower-case form key", "POST", "/priKey2Address",
           urllib.parse.urlencode({"priKey": pri}), FORM)

    signed = json.loads(s.ok("signByPriKey", "POST", "/signByPriKey",
                               js({"priKey": pri, "data": "hello"}), JSON))
    s.fails("signByPriKey, no data", "POST", "/signByPriKey", js({"priKey": pri}), JSON)
    s.ok("signByPriKey, raw over hex", "POST", "/signByPriKey",
           js({"priKey": pri, "data": "68656c6c6f", "dataEncoding": "hex", "signatureFormat": "raw"}), JSON)
    s.fails("signByPriKey, bad signatureFormat", "POST", "/signByPriKey",
           js({"priKey": pri, "data": "hello", "signatureFormat": "pem"}), JSON)
    sig = signed["signedData"]
    s.ok("verifyByPubKey", "POST", "/verifyByPubKey",
           js({"pubKey": pub, "signedData": sig, "data": "hello"}), JSON)
    s.ok("verifyByPubKey, other data", "POST", "/verifyByPubKey",
           js({"pubKey": pub, "signedData": sig, "data": "hellp"}), JSON)
    s.fails("verifyByPubKey, odd hex", "POST", "/verifyByPubKey",
           js({"pubKey": pub, "signedData": sig[:-1], "data": "hello"}), JSON)
    s.fails("verifyByPubKey, nothing given", "POST", "/verifyByPubKey", "{}", JSON)

    s.ok("sm3Hash", "POST", "/sm3Hash", js({"data": "YWJj"}), JSON)
    s.ok("sm3Hash, form", "POST", "/sm3Hash", "Data=97&Data=98&Data=99", FORM)
    s.fails("sm3Hash, bad base64", "POST", "/sm3Hash", js({"data": "YW@j"}), JSON)
    s.ok("generateApiSign, no body", "POST", "/generateApiSign")
    s.ok("generateApiSign", "POST", "/generateApiSign", js({"secretId": "id", "secretKey": "key"}), JSON)
    s.fails("generateApiSign, malformed JSON", "POST", "/generateApiSign", "{", JSON)

    local = workdir / "local.txt"
    local.write_bytes(b"recorded upload\n")
    upload = {"tempSecretId": SECRET_ID, "tempSecretKey": SECRET_KEY, "sessionToken": TOKEN}
    s.ok("uploadToOst", "POST", "/uploadToOst",
           js({"ostPath": f"{store_url}/dir/json.txt", "filePath": str(local), **upload}), JSON)
    s.fails("uploadToOst, key taken", "POST", "/uploadToOst",
           js({"ostPath": f"{store_url}/dir/json.txt", "filePath": str(local), **upload}), JSON)
    s.fails("uploadToOst, missing fields", "POST", "/uploadToOst", js({"filePath": "x"}), JSON)
    form = {"ostPath": f"{store_url}/dir/", "name": "form.txt", **upload}
    s.ok("uploadFileToOst", "POST", "/uploadFileToOst",
           multipart(form, b"form bytes\n"), f"multipart/form-data; boundary={BOUNDARY}")
    s.fails("uploadFileToOst, key taken", "POST", "/uploadFileToOst",
           multipart(form, b"form bytes\n"), f"multipart/form-data; boundary={BOUNDARY}")
    s.fails("uploadFileToOst, no file part", "POST", "/uploadFileToOst",
           multipart({**form, "name": "none.txt"}), f"multipart/form-data; boundary={BOUNDARY}")
    bad_proxy = "127.0.0.1:8080"
    s.fails("uploadToOst/proxy, proxy without scheme", "POST", "/uploadToOst/proxy",
           js({"ostPath": f"{store_url}/dir/p.txt", "filePath": str(local), "proxyAddr": bad_proxy,
               **upload}), JSON)
    s.fails("uploadFileToOst/proxy, missing proxyAddr", "POST", "/uploadFileToOst/proxy",
           multipart(form, b"x"), f"multipart/form-data; boundary={BOUNDARY}")
    if proxy_url:
        s.ok("uploadToOst/proxy", "POST", "/uploadToOst/proxy",
               js({"ostPath": f"{store_url}/dir/proxy-json.txt", "filePath": str(local),
                   "proxyAddr": proxy_url, **upload}), JSON)
        s.ok("uploadFileToOst/proxy", "POST", "/uploadFileToOst/proxy",
               multipart({**form, "name": "proxy-form.txt", "proxyAddr": proxy_url}, b"via proxy\n"),
               f"multipart/form-data; boundary={BOUNDARY}")
    elif os.environ.get("CI") == "true":
        s.wrong.append("tinyproxy is not installed (scripts/setup.sh installs it): the proxy routes' "
                       "successes were not recorded")
    else:
        print("note: tinyproxy is not installed; the proxy routes' successes are not recorded")

    # Additions: new routes, and new options of the original ones.
    s.ok("createMnemonic, strength 160 in a form", "POST", "/createMnemonic", "Strength=160", FORM)
    s.fails("createMnemonic, strength as a string", "POST", "/createMnemonic", js({"strength": "256"}), JSON)
    s.ok("validateMnemonic", "POST", "/validateMnemonic", js({"mnemonic": MNEMONIC}), JSON)
    s.ok("validateMnemonic, form", "POST", "/validateMnemonic", urllib.parse.urlencode({"Mnemonic": MNEMONIC}), FORM)
    s.ok("validateMnemonic, checksum", "POST", "/validateMnemonic",
           js({"mnemonic": MNEMONIC.rsplit(" ", 1)[0] + " about"}), JSON)
    s.ok("validateMnemonic, unknown word", "POST", "/validateMnemonic",
           js({"mnemonic": MNEMONIC.replace("abandon", "abandn", 3).replace("abandn", "abandon", 2)}), JSON)
    s.fails("validateMnemonic, missing mnemonic", "POST", "/validateMnemonic", "{}", JSON)
    s.ok("deriveKeyPairs", "POST", "/deriveKeyPairs", js({"mnemonic": MNEMONIC, "from": 7, "count": 3}), JSON)
    s.ok("deriveKeyPairs, form", "POST", "/deriveKeyPairs",
           urllib.parse.urlencode({"Mnemonic": MNEMONIC, "From": "-1", "Count": "2"}), FORM)
    s.fails("deriveKeyPairs, count too large", "POST", "/deriveKeyPairs",
           js({"mnemonic": MNEMONIC, "count": 1001}), JSON)
    s.fails("deriveKeyPairs, missing mnemonic", "POST", "/deriveKeyPairs", js({"count": 1}), JSON)

    account = json.loads(s.ok("deriveAccountKey", "POST", "/deriveAccountKey", js({"mnemonic": MNEMONIC}), JSON))
    s.ok("deriveAccountKey, form", "POST", "/deriveAccountKey", urllib.parse.urlencode({"Mnemonic": MNEMONIC}), FORM)
    s.fails("deriveAccountKey, missing mnemonic", "POST", "/deriveAccountKey", "{}", JSON)
    account_key = account["accountKey"]
    s.ok("deriveAddresses", "POST", "/deriveAddresses", js({"accountKey": account_key, "from": 7, "count": 3}), JSON)
    s.ok("deriveAddresses, form", "POST", "/deriveAddresses",
           urllib.parse.urlencode({"AccountKey": account_key, "From": "2147483646", "Count": "2"}), FORM)
    s.fails("deriveAddresses, hardened", "POST", "/deriveAddresses",
           js({"accountKey": account_key, "from": -1, "count": 1}), JSON)
    s.fails("deriveAddresses, count too large", "POST", "/deriveAddresses",
           js({"accountKey": account_key, "count": 1001}), JSON)
    s.fails("deriveAddresses, bad checksum", "POST", "/deriveAddresses",
           js({"accountKey": account_key[:-1] + ("1" if account_key[-1] != "1" else "2"), "count": 1}), JSON)
    s.fails("deriveAddresses, a public key PEM", "POST", "/deriveAddresses", js({"accountKey": pub, "count": 1}), JSON)
    s.fails("deriveAddresses, missing accountKey", "POST", "/deriveAddresses", js({"count": 1}), JSON)

    s.ok("createCsr", "POST", "/createCsr", js({"priKey": pri, "template": CSR_TEMPLATE}), JSON)
    s.ok("createCsr, form", "POST", "/createCsr",
           urllib.parse.urlencode({"PriKey": pri, "Template": CSR_TEMPLATE}), FORM)
    s.fails("createCsr, no PEM block", "POST", "/createCsr", js({"priKey": pri, "template": "hello"}), JSON)
    s.fails("createCsr, a key as template", "POST", "/createCsr", js({"priKey": pri, "template": pub}), JSON)
    s.fails("createCsr, missing template", "POST", "/createCsr", js({"priKey": pri}), JSON)

    ciphers = {}
    for layout in ("c1c3c2", "c1c2c3", "asn1"):
        ciphers[layout] = json.loads(s.ok(f"encryptByPubKey, {layout}", "POST", "/encryptByPubKey",
                                            js({"pubKey": pub, "data": "hello", "cipherFormat": layout}), JSON))["cipherText"]
        s.ok(f"decryptByPriKey, {layout}", "POST", "/decryptByPriKey",
               js({"priKey": pri, "cipherText": ciphers[layout], "cipherFormat": layout}), JSON)
    s.ok("encryptByPubKey, default layout, hex data", "POST", "/encryptByPubKey",
           js({"pubKey": pub, "data": "00ff", "dataEncoding": "hex"}), JSON)
    s.ok("encryptByPubKey, form", "POST", "/encryptByPubKey",
           urllib.parse.urlencode({"PubKey": pub, "Data": "aGk=", "DataEncoding": "base64", "CipherFormat": "asn1"}), FORM)
    s.fails("encryptByPubKey, unknown cipherFormat", "POST", "/encryptByPubKey",
           js({"pubKey": pub, "data": "x", "cipherFormat": "c1c3"}), JSON)
    s.fails("encryptByPubKey, missing data", "POST", "/encryptByPubKey", js({"pubKey": pub}), JSON)
    s.ok("decryptByPriKey, as hex", "POST", "/decryptByPriKey",
           js({"priKey": pri, "cipherText": ciphers["c1c3c2"], "dataEncoding": "hex"}), JSON)
    s.ok("decryptByPriKey, C1 without its 04", "POST", "/decryptByPriKey",
           js({"priKey": pri, "cipherText": ciphers["c1c3c2"][2:]}), JSON)
    s.ok("decryptByPriKey, form as base64", "POST", "/decryptByPriKey",
           urllib.parse.urlencode({"PriKey": pri, "CipherText": ciphers["asn1"], "CipherFormat": "asn1",
                                   "DataEncoding": "base64"}), FORM)
    s.fails("decryptByPriKey, wrong layout", "POST", "/decryptByPriKey",
           js({"priKey": pri, "cipherText": ciphers["c1c3c2"], "cipherFormat": "c1c2c3"}), JSON)
    s.fails("decryptByPriKey, not hex", "POST", "/decryptByPriKey", js({"priKey": pri, "cipherText": "zz"}), JSON)
    s.fails("decryptByPriKey, missing cipherText", "POST", "/decryptByPriKey", js({"priKey": pri}), JSON)

    s.ok("signByPriKey, user id over base64", "POST", "/signByPriKey",
           js({"priKey": pri, "data": "aGVsbG8=", "dataEncoding": "base64", "userId": "ALICE123@YAHOO.COM"}), JSON)
    digest = "c854bea1e6bba861f5fc86cf783759b8fc621323f10fdd80e5cab3eaaeaa8dcd"
    prehashed = json.loads(s.ok("signByPriKey, prehashed", "POST", "/signByPriKey",
                                  js({"priKey": pri, "data": digest, "dataEncoding": "hex", "prehashed": True,
                                      "signatureFormat": "raw"}), JSON))
    s.ok("signByPriKey, options in a form", "POST", "/signByPriKey",
           urllib.parse.urlencode({"PriKey": pri, "Data": "hello", "UserId": "ALICE", "SignatureFormat": "raw"}), FORM)
    s.fails("signByPriKey, unknown dataEncoding", "POST", "/signByPriKey",
           js({"priKey": pri, "data": "hello", "dataEncoding": "utf8"}), JSON)
    s.fails("signByPriKey, userId with prehashed", "POST", "/signByPriKey",
           js({"priKey": pri, "data": digest, "dataEncoding": "hex", "prehashed": True, "userId": "x"}), JSON)
    s.fails("signByPriKey, bad base64 data", "POST", "/signByPriKey",
           js({"priKey": pri, "data": "aGV@", "dataEncoding": "base64"}), JSON)
    s.fails("signByPriKey, short digest", "POST", "/signByPriKey",
           js({"priKey": pri, "data": "abcd", "dataEncoding": "hex", "prehashed": True}), JSON)
    s.fails("signByPriKey, prehashed not a boolean", "POST", "/signByPriKey",
           js({"priKey": pri, "data": "hello", "prehashed": "yes"}), JSON)
    s.ok("verifyByPubKey, raw prehashed", "POST", "/verifyByPubKey",
           js({"pubKey": pub, "signedData": prehashed["signedData"], "data": digest, "dataEncoding": "hex",
               "prehashed": True, "signatureFormat": "raw"}), JSON)
    s.fails("verifyByPubKey, raw of the wrong length", "POST", "/verifyByPubKey",
           js({"pubKey": pub, "signedData": sig, "data": "hello", "signatureFormat": "raw"}), JSON)

    s.ok("signBatch", "POST", "/signBatch",
           js({"items": [{"priKey": pri, "data": "hello"}, {"priKey": "hello", "data": "x"},
                         {"priKey": pri, "data": "68656c6c6f", "dataEncoding": "hex", "signatureFormat": "raw"},
                         {"data": "x"}, 5]}), JSON)
    s.fails("signBatch, no items", "POST", "/signBatch", "{}", JSON)
    s.fails("signBatch, items not an array", "POST", "/signBatch", js({"items": {}}), JSON)
    s.fails("signBatch, too many items", "POST", "/signBatch", js({"items": [{}] * 1001}), JSON)
    s.ok("verifyBatch", "POST", "/verifyBatch",
           js({"items": [{"pubKey": pub, "signedData": sig, "data": "hello"},
                         {"pubKey": pub, "signedData": sig, "data": "hellp"},
                         {"pubKey": pub, "signedData": "00", "data": "hello"}]}), JSON)
    s.fails("verifyBatch, no items", "POST", "/verifyBatch", "{}", JSON)
    s.fails("verifyBatch, empty", "POST", "/verifyBatch", js({"items": []}), JSON)

    # The router and the HTTP layer.
    s.send("wrong method", "GET", "/sm3Hash")
    s.send("HEAD of a GET route", "HEAD", "/alive")
    s.send("letter case", "GET", "/ALIVE")
    s.send("trailing slash, GET", "GET", "/alive/?a=1")
    s.send("trailing slash, POST", "POST", "/sm3Hash/", js({"data": "YWJj"}), JSON)
    s.send_raw("malformed request", b"BLAH\r\n\r\n", "BLAH", "/")
    s.send_raw("head too large", b"GET /alive HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * (2 << 20) + b"\r\n\r\n",
               "GET", "/alive")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--base", default="http://127.0.0.1:30505")
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv[1:])
    service = Service(args.base)
    started = []
    with tempfile.TemporaryDirectory(prefix="record-exchanges-") as tmp:
        workdir = pathlib.Path(tmp)
        try:
            store, store_url = start_store(workdir)
            started.append(store)
            proxy, proxy_url = start_proxy(workdir)
            if proxy:
                started.append(proxy)
            record(service, workdir, store_url, proxy_url)
        finally:
            for process in started:
                process.terminate()
                process.wait(timeout=10)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"recordedFrom": args.base, "exchanges": service.exchanges}, f, indent=1, ensure_ascii=False)
        f.write("\n")
    print(f"recorded {len(service.exchanges)} exchanges into {args.out}")
    for line in service.wrong:
        print(f"wrong outcome: {line}", file=sys.stderr)
    return 1 if service.wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
