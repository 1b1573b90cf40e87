#!/usr/bin/env python3
"""A local object store for trying and testing the upload routes.

It checks every signature the way the real store does (presigned HEAD requests through the
"sign" query parameter, uploads through the "Authorization" header; a wrong one gets 403
with an XML Error body), keeps objects on disk, and runs the multipart flow: open
(InitiateMultipartUploadResult), parts (ETag = quoted MD5 of the part), complete
(CompleteMultipartUploadResult). Bodies are streamed to disk in chunks.

    python3 tools/fakestore/fakestore.py --port 0 --secret-id ID --secret-key KEY \
        [--session-token TOKEN] [--dir DIR] [--host 127.0.0.1]

The first line on standard output is the port it listens on. Faults are set through
POST /_fake/config with a JSON object (merged into the current settings):

    exists: [key, ...]        keys that already exist (HEAD answers 200)
    head_status: N            HEAD answers N
    open_status / complete_status: N   the open / complete request answers N
    open_body: "text"         the open request answers 200 with this body
    part_fail: {"count": K, "status": N}
                              the first K attempts of every part answer N
                              (N = 0: the connection is closed without a reply)
    no_etag: true             part replies carry no ETag
    complete_empty_etag: true the complete reply has an empty ETag
    bodiless_errors: true     error replies have no body, only X-Ost-Request-Id and
                              X-Ost-Trace-Id headers
    delay_ms: N               every signed request waits N ms before it is answered
    head_delay_ms: N          every signed HEAD (the existence check) waits N ms more

Other control endpoints (never signed): POST /_fake/reset (faults, objects and log),
GET /_fake/object?key=K (the stored bytes), GET /_fake/log (requests seen, as JSON),
PUT /_fake/plain/NAME (an unsigned upload, the baseline for benchmarks).
"""

import argparse
import base64
import hashlib
import hmac
import http.server
import json
import os
import shutil
import signal
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid
import xml.etree.ElementTree as ET

SIGNABLE_HEADERS = {
    "host", "range", "x-ost-acl", "x-ost-grant-read", "x-ost-grant-write",
    "x-ost-grant-full-control", "response-content-type", "response-content-language",
    "response-expires", "response-cache-control", "response-content-disposition",
    "response-content-encoding", "cache-control", "content-disposition", "content-encoding",
    "content-type", "content-length", "content-md5", "expect", "expires",
    "x-ost-content-sha1", "x-ost-storage-class", "if-modified-since", "origin",
    "access-control-request-method", "access-control-request-headers", "x-ost-object-type",
}
# Signable headers a client may send without signing them: the host travels with the URL,
# the token is set after signing, and the length of a bodiless request is written by the
# HTTP layer.
UNSIGNED_ALLOWED = {"host", "x-ost-security-token", "content-length"}
CHUNK = 1 << 20
CLOCK_SKEW_SECONDS = 300


def strict_encode(data: bytes) -> str:
    return urllib.parse.quote_from_bytes(data, safe="")


def query_pairs(raw_query: str):
    """Name/value pairs as the store decodes them: "+" is a space, odd pairs skipped."""
    pairs = []
    for item in raw_query.split("&"):
        if not item or ";" in item:
            continue
        name, _, value = item.partition("=")
        try:
            name_b = unquote_strict(name)
            value_b = unquote_strict(value)
        except ValueError:
            continue
        if name_b:
            pairs.append((name_b, value_b))
    return pairs


def unquote_strict(text: str) -> bytes:
    text = text.replace("+", " ")
    out = bytearray()
    i = 0
    raw = text.encode("utf-8")
    while i < len(raw):
        c = raw[i]
        if c == 0x25:
            if i + 2 >= len(raw):
                raise ValueError("bad escape")
            out.append(int(raw[i + 1:i + 3].decode("ascii"), 16))
            i += 3
        else:
            out.append(c)
            i += 1
    return bytes(out)


def format_pairs(pairs):
    pairs = sorted((name.lower(), value) for name, value in pairs)
    formatted = "&".join(f"{strict_encode(n)}={strict_encode(v)}" for n, v in pairs)
    names = ";".join(n.decode("utf-8", "surrogateescape") for n, _ in pairs)
    return formatted, names


def signature(secret_key: str, method: str, path: bytes, params, headers, key_time: str):
    """Signature, parameter list and header list of a request, from the store's side."""
    sign_key = hmac.new(secret_key.encode(), key_time.encode(), hashlib.sha1).hexdigest()
    formatted_params, param_list = format_pairs(params)
    formatted_headers, header_list = format_pairs(headers)
    format_text = (method.lower().encode() + b"\n" + path + b"\n" +
                   formatted_params.encode() + b"\n" + formatted_headers.encode() + b"\n")
    string_to_sign = f"sha1\n{key_time}\n{hashlib.sha1(format_text).hexdigest()}\n"
    sig = hmac.new(sign_key.encode(), string_to_sign.encode(), hashlib.sha1).hexdigest()
    return sig, param_list, header_list, format_text


class Store:
    def __init__(self, args):
        self.args = args
        self.root = args.dir or tempfile.mkdtemp(prefix="fakestore-")
        os.makedirs(os.path.join(self.root, "parts"), exist_ok=True)
        os.makedirs(os.path.join(self.root, "plain"), exist_ok=True)
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.config = {}
            self.objects = {}   # key bytes -> list of file paths (concatenated)
            self.uploads = {}   # upload id -> {"key": bytes, "parts": {n: (path, etag)}}
            self.attempts = {}  # (upload id, part number) -> attempts seen
            self.log = []


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "fakestore/1.0"
    sys_version = ""

    def log_message(self, fmt, *args):  # quiet: the tests read their own output
        pass

    # ---- plumbing ---------------------------------------------------------------
    @property
    def store(self) -> Store:
        return self.server.store

    def split_target(self):
        target = self.path
        if target.startswith("http://") or target.startswith("https://"):
            rest = target.split("://", 1)[1]
            slash = rest.find("/")
            target = rest[slash:] if slash >= 0 else "/"
        path, _, query = target.partition("?")
        return path, query

    def content_length(self):
        return int(self.headers.get("Content-Length") or 0)

    def read_body(self, limit=64 << 20) -> bytes:
        length = self.content_length()
        if length > limit:
            raise ValueError("body too large")
        return self.rfile.read(length) if length else b""

    def stream_body(self, out_path):
        """Copies the body to `out_path` in chunks; gives the MD5 hex digest."""
        remaining = self.content_length()
        digest = hashlib.md5()
        with open(out_path, "wb") as out:
            while remaining > 0:
                chunk = self.rfile.read(min(CHUNK, remaining))
                if not chunk:
                    raise ConnectionError("body ended early")
                digest.update(chunk)
                out.write(chunk)
                remaining -= len(chunk)
        return digest.hexdigest()

    def discard_body(self):
        remaining = self.content_length()
        while remaining > 0:
            chunk = self.rfile.read(min(CHUNK, remaining))
            if not chunk:
                break
            remaining -= len(chunk)

    def reply(self, status, body=b"", headers=None, head_only=False):
        self.send_response(status)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("X-Ost-Request-Id", uuid.uuid4().hex)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and not head_only:
            self.wfile.write(body)

    def error(self, status, code, message, resource=""):
        request_id = "req-" + uuid.uuid4().hex[:12]
        trace_id = "trace-" + uuid.uuid4().hex[:12]
        headers = {"X-Ost-Request-Id": request_id, "X-Ost-Trace-Id": trace_id}
        if self.store.config.get("bodiless_errors"):
            self.send_response(status)
            self.send_header("X-Ost-Request-Id", request_id)
            self.send_header("X-Ost-Trace-Id", trace_id)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        root = ET.Element("Error")
        for tag, text in (("Code", code), ("Message", message), ("Resource", resource),
                          ("RequestId", request_id), ("TraceId", trace_id)):
            ET.SubElement(root, tag).text = text
        body = ET.tostring(root, encoding="utf-8", xml_declaration=True)
        self.send_response(status)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def xml_reply(self, root_tag, fields):
        root = ET.Element(root_tag)
        for tag, text in fields:
            ET.SubElement(root, tag).text = text
        self.reply(200, ET.tostring(root, encoding="utf-8"), {"Content-Type": "application/xml"})

    def note(self, path, query, verdict):
        with self.store.lock:
            self.store.log.append({
                "method": self.command, "path": path, "query": query,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "verdict": verdict,
            })

    # ---- signatures ---------------------------------------------------------------
    def check_signature(self, path, query):
        """Gives None when the request is signed correctly, else an error message."""
        params = query_pairs(query)
        args = self.store.args
        presigned = [v for n, v in params if n == b"sign"]
        if presigned:
            auth = presigned[-1].decode("utf-8", "replace")
            params = [(n, v) for n, v in params if n != b"sign"]
            token = dict(params).get(b"x-ost-security-token", b"").decode()
        else:
            auth = self.headers.get("Authorization", "")
            token = self.headers.get("x-ost-security-token", "")
        if not auth:
            return "no signature"
        fields = [item.split("=", 1) for item in auth.split("&")]
        names = [f[0] for f in fields]
        if names != ["q-sign-algorithm", "q-ak", "q-sign-time", "q-key-time", "q-header-list",
                     "q-url-param-list", "q-signature"] or any(len(f) != 2 for f in fields):
            return "malformed authorization fields: " + ",".join(names)
        auth_fields = dict(fields)
        if auth_fields["q-sign-algorithm"] != "sha1":
            return "unknown algorithm"
        if auth_fields["q-ak"] != args.secret_id:
            return "unknown secret id"
        if auth_fields["q-sign-time"] != auth_fields["q-key-time"]:
            return "sign time differs from key time"
        try:
            start, end = (int(x) for x in auth_fields["q-key-time"].split(";"))
        except ValueError:
            return "malformed time window"
        now = time.time()
        if start > now + CLOCK_SKEW_SECONDS or end < now:
            return "request expired"
        if args.session_token and token != args.session_token:
            return "bad session token"
        header_names = [h for h in auth_fields["q-header-list"].split(";") if h]
        received = {}
        for name, value in self.headers.items():
            received.setdefault(name.lower(), []).append(value)
        for name in received:
            if ((name in SIGNABLE_HEADERS or name.startswith("x-ost-"))
                    and name not in UNSIGNED_ALLOWED and name not in header_names):
                return f"signable header {name} is not signed"
        headers = []
        for name in sorted(set(header_names)):
            if name not in received:
                return f"signed header {name} is missing"
            headers += [(name.encode(), v.encode("latin-1")) for v in received[name]]
        expected_params = ";".join(sorted(n.lower().decode("utf-8", "replace") for n, _ in params))
        if auth_fields["q-url-param-list"] != expected_params:
            return "parameter list differs: " + auth_fields["q-url-param-list"]
        sig, param_list, header_list, _ = signature(
            args.secret_key, self.command, urllib.parse.unquote_to_bytes(path), params, headers,
            auth_fields["q-key-time"])
        if header_list != auth_fields["q-header-list"]:
            return "header list differs"
        if not hmac.compare_digest(sig, auth_fields["q-signature"]):
            return "signature does not match"
        return None

    # ---- routes ---------------------------------------------------------------------
    def do_HEAD(self):
        self.dispatch()

    def do_GET(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def dispatch(self):
        try:
            path, query = self.split_target()
            if path.startswith("/_fake/"):
                return self.control(path, query)
            verdict = self.check_signature(path, query)
            self.note(path, query, verdict or "ok")
            delay = self.store.config.get("delay_ms", 0)
            if self.command == "HEAD":
                delay += self.store.config.get("head_delay_ms", 0)
            if delay:
                time.sleep(delay / 1000.0)
            if verdict is not None:
                if self.command in ("PUT", "POST"):
                    self.discard_body()
                return self.error(403, "SignatureDoesNotMatch", verdict, path)
            key = urllib.parse.unquote_to_bytes(path[1:])
            params = dict(query_pairs(query))
            if self.command == "HEAD":
                return self.head(key)
            if self.command == "POST" and b"uploads" in params:
                return self.open_upload(key)
            if self.command == "PUT" and b"partNumber" in params and b"uploadId" in params:
                return self.put_part(key, params)
            if self.command == "POST" and b"uploadId" in params:
                return self.complete(key, params)
            self.discard_body()
            return self.error(400, "InvalidRequest", "unsupported request", path)
        except (ConnectionError, BrokenPipeError):
            self.close_connection = True

    def head(self, key):
        config = self.store.config
        if config.get("head_status"):
            status = int(config["head_status"])
            return self.error(status, "Forced", "forced HEAD status") if status >= 300 \
                else self.reply(status, head_only=True)
        with self.store.lock:
            exists = key in self.store.objects or key.decode("utf-8", "replace") in config.get("exists", [])
        if exists:
            return self.reply(200, b"", {"ETag": '"exists"'}, head_only=True)
        return self.reply(404, b"", head_only=True)

    def open_upload(self, key):
        self.discard_body()
        config = self.store.config
        if config.get("open_status"):
            return self.error(int(config["open_status"]), "Forced", "forced open status")
        if "open_body" in config:
            return self.reply(200, config["open_body"].encode(), {"Content-Type": "application/xml"})
        upload_id = time.strftime("%Y%m%d") + uuid.uuid4().hex
        with self.store.lock:
            self.store.uploads[upload_id] = {"key": key, "parts": {}}
        self.xml_reply("InitiateMultipartUploadResult",
                       [("Bucket", "fake-bucket"), ("Key", key.decode("utf-8", "replace")),
                        ("UploadId", upload_id)])

    def put_part(self, key, params):
        upload_id = params[b"uploadId"].decode()
        number = int(params[b"partNumber"])
        config = self.store.config
        with self.store.lock:
            upload = self.store.uploads.get(upload_id)
            attempt = self.store.attempts.get((upload_id, number), 0) + 1
            self.store.attempts[(upload_id, number)] = attempt
        if upload is None or upload["key"] != key:
            self.discard_body()
            return self.error(404, "NoSuchUpload", "no such upload")
        fail = config.get("part_fail")
        if fail and attempt <= int(fail.get("count", 0)):
            self.discard_body()
            if int(fail.get("status", 500)) == 0:
                self.close_connection = True
                return None
            return self.error(int(fail["status"]), "InternalError", f"part attempt {attempt} refused")
        part_path = os.path.join(self.store.root, "parts", f"{upload_id}.{number}")
        md5 = self.stream_body(part_path)
        etag = f'"{md5}"'
        with self.store.lock:
            upload["parts"][number] = (part_path, etag)
        headers = {} if config.get("no_etag") else {"ETag": etag}
        self.reply(200, b"", headers)

    def complete(self, key, params):
        upload_id = params[b"uploadId"].decode()
        body = self.read_body()
        config = self.store.config
        md5 = base64.b64encode(hashlib.md5(body).digest()).decode()
        if self.headers.get("Content-MD5") != md5:
            return self.error(400, "InvalidDigest", "Content-MD5 does not match")
        if self.headers.get("Content-Type") != "application/xml":
            return self.error(400, "InvalidRequest", "Content-Type is not application/xml")
        if config.get("complete_status"):
            return self.error(int(config["complete_status"]), "Forced", "forced complete status")
        with self.store.lock:
            upload = self.store.uploads.get(upload_id)
        if upload is None or upload["key"] != key:
            return self.error(404, "NoSuchUpload", "no such upload")
        try:
            root = ET.fromstring(body)
        except ET.ParseError as err:
            return self.error(400, "MalformedXML", str(err))
        if root.tag != "CompleteMultipartUpload":
            return self.error(400, "MalformedXML", "root is " + root.tag)
        files = []
        last = 0
        for part in root:
            number = int(part.findtext("PartNumber") or "0")
            etag = part.findtext("ETag")
            stored = upload["parts"].get(number)
            if number <= last or stored is None or etag != stored[1]:
                return self.error(400, "InvalidPart", f"part {number} does not match")
            last = number
            files.append(stored[0])
        if len(files) != len(upload["parts"]):
            return self.error(400, "InvalidPart", "parts are missing")
        digest = hashlib.md5("".join(f for f in files).encode()).hexdigest()
        with self.store.lock:
            self.store.objects[key] = files
            del self.store.uploads[upload_id]
        etag = "" if config.get("complete_empty_etag") else f'"{digest}-{len(files)}"'
        self.xml_reply("CompleteMultipartUploadResult",
                       [("Location", "fake/" + key.decode("utf-8", "replace")),
                        ("Bucket", "fake-bucket"), ("Key", key.decode("utf-8", "replace")),
                        ("ETag", etag)])

    def control(self, path, query):
        store = self.store
        if path == "/_fake/config" and self.command == "POST":
            update = json.loads(self.read_body() or b"{}")
            with store.lock:
                store.config.update(update)
            return self.reply(200, b"{}")
        if path == "/_fake/reset" and self.command == "POST":
            self.discard_body()
            store.reset()
            return self.reply(200, b"{}")
        if path == "/_fake/log" and self.command == "GET":
            with store.lock:
                body = json.dumps(store.log, separators=(",", ":")).encode()
            return self.reply(200, body, {"Content-Type": "application/json"})
        if path == "/_fake/object" and self.command == "GET":
            key = dict(query_pairs(query)).get(b"key", b"")
            with store.lock:
                files = store.objects.get(key)
            if files is None:
                return self.reply(404, b"")
            total = sum(os.path.getsize(f) for f in files)
            self.send_response(200)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            for name in files:
                with open(name, "rb") as part:
                    shutil.copyfileobj(part, self.wfile, CHUNK)
            return None
        if path.startswith("/_fake/plain/") and self.command == "PUT":
            name = hashlib.sha256(path.encode()).hexdigest()
            md5 = self.stream_body(os.path.join(store.root, "plain", name))
            return self.reply(200, b"", {"ETag": f'"{md5}"'})
        self.discard_body()
        return self.reply(404, b"")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--secret-id", default="AKIDfakestore")
    parser.add_argument("--secret-key", default="fakestore-secret")
    parser.add_argument("--session-token", default="")
    parser.add_argument("--dir", default="")
    args = parser.parse_args()
    server = Server((args.host, args.port), Handler)
    server.store = Store(args)

    def stop(*_):
        # Exit at once, whatever the handler threads are doing.
        if not args.dir:
            shutil.rmtree(server.store.root, ignore_errors=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        if not args.dir:
            shutil.rmtree(server.store.root, ignore_errors=True)


if __name__ == "__main__":
    main()
