"""Hostile and slow clients against one walletd binary: what each costs the service.

Each probe starts the binary afresh (so its peak resident memory is the probe's own), runs
one kind of hostile client against 127.0.0.1:30505, and prints one line: the probe, the
growth of peak resident memory (VmHWM) over the idle process, the time until the service
answered or closed, the resident memory left a few seconds after the probe and the bytes
the probe added to the console (the service's standard output, kept in a file), with what
else the probe found. Every probe is bounded in bytes and time. Run it in a network
namespace of its own so that port 30505 is free (bench/http/hostile.sh does). With --tls
the service speaks TLS (a certificate made for the run) and every client shakes hands
first; the probe of clients that never finish a handshake runs then too.
"""
import argparse
import json
import os
import resource
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

PORT = 30505
MIB = 1 << 20
TLS = None  # with --tls: the clients' ssl.SSLContext
TLS_ARGS = []  # with --tls: the service's TLS flags


def wrap(s):
    """`s`, connected, after a TLS handshake when the run is over TLS."""
    return TLS.wrap_socket(s, server_hostname="127.0.0.1") if TLS else s


def make_tls(directory):
    global TLS, TLS_ARGS
    cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    TLS = ssl.create_default_context(cafile=cert)
    TLS_ARGS = ["--tls-cert", cert, "--tls-key", key]


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def start(binary, workdir, console):
    process = subprocess.Popen([os.path.abspath(binary)] + TLS_ARGS, cwd=workdir, stdout=console,
                               stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            with wrap(socket.create_connection(("127.0.0.1", PORT), timeout=1)) as s:
                s.sendall(b"GET /alive HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n")
                if s.recv(100).startswith(b"HTTP/1.1 200"):
                    return process
        except OSError:
            time.sleep(0.1)
    process.kill()
    sys.exit("walletd did not start")


def connect():
    s = socket.create_connection(("127.0.0.1", PORT), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return wrap(s)


def send_stream(head, filler, total):
    """Sends head, then `filler` repeatedly up to `total` bytes or until the service stops
    taking them; gives the seconds until it answered or closed (None: neither)."""
    s = connect()
    start_time = time.monotonic()
    s.sendall(head)
    sent = 0
    try:
        while sent < total:
            s.sendall(filler)
            sent += len(filler)
    except OSError:
        pass
    s.settimeout(10)
    try:
        s.shutdown(socket.SHUT_WR)
        s.recv(4096)
    except OSError:
        pass
    s.close()
    return time.monotonic() - start_time, sent


def exchange(request, timeout=60):
    s = connect()
    s.settimeout(timeout)
    start_time = time.monotonic()
    try:
        s.sendall(request)
    except OSError:  # over TLS a refused body's connection fails the send; its reply came first
        pass
    reply = b""
    try:
        while b"\r\n\r\n" not in reply:
            chunk = s.recv(65536)
            if not chunk:
                break
            reply += chunk
    except OSError:
        s.close()
        return None, b""
    s.close()
    return time.monotonic() - start_time, reply


def exchange_whole(request, timeout=60):
    """Sends a request that closes its connection; gives the seconds and the whole reply
    (None and what came: no close within the timeout)."""
    s = connect()
    s.settimeout(timeout)
    start_time = time.monotonic()
    s.sendall(request)
    reply = b""
    try:
        while chunk := s.recv(1 << 20):
            reply += chunk
    except OSError:
        s.close()
        return None, reply
    s.close()
    return time.monotonic() - start_time, reply


def post_json(path, body, timeout=60):
    return exchange_whole(
        (f"POST {path} HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
         f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
        + body, timeout)


def reply_body(reply):
    return reply.split(b"\r\n\r\n", 1)[-1]


MNEMONIC = ("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
            "abandon about")


def key_pair():
    """The private and public key of the test mnemonic's index 0, from the service itself."""
    pair = json.loads(reply_body(post_json("/deriveKeyPair",
                                           json.dumps({"mnemonic": MNEMONIC, "index": 0}).encode())[1]))
    return pair["priKey"], pair["pubKey"]


# The file that receives the running probe's console (set by main for each probe).
console_path = None


def console_text():
    time.sleep(0.5)  # the I/O thread writes its lines at the end of its turn
    with open(console_path, "rb") as console:
        return console.read()


def probe_chunk_line():
    head = (b"POST /sm3Hash HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n1;")
    return send_stream(head, b"a" * MIB, 256 * MIB)


def probe_trailer():
    head = (b"POST /sm3Hash HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
            b"Transfer-Encoding: chunked\r\n\r\n0\r\n")
    return send_stream(head, b"X-A: b\r\n" * (MIB // 8), 200 * MIB)


def probe_empty_pairs():
    body = b"a&" * (5 * MIB)
    head = (b"POST /sm3Hash HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
            b"Content-Type: application/x-www-form-urlencoded\r\n"
            b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n")
    seconds, reply = exchange(head + body)
    return seconds, len(body)


def probe_alive_8gib():
    head = b"GET /alive HTTP/1.1\r\nHost: b\r\nContent-Length: 8589934592\r\n\r\n"
    seconds, reply = exchange(head, timeout=5)
    return seconds, 0


def probe_burst():
    """A few thousand hostile bodies on every route from 8 clients: long strings, deep
    JSON, odd content types."""
    routes = ["/sm3Hash", "/deriveKeyPair", "/signByPriKey", "/priKey2PubKey",
              "/pubKey2Address", "/priKey2Address", "/verifyByPubKey", "/generateApiSign",
              "/createMnemonic", "/uploadToOst", "/uploadFileToOst"]
    bodies = [
        ("application/json", b'{"data":"' + b"QUFB" * (2 * MIB // 4) + b'"}'),
        ("application/json", b"[" * 200000),
        ("application/json", b'{"mnemonic":"' + b"word " * 300000 + b'"}'),
        ("application/x-www-form-urlencoded", b"data=" + b"%41" * (MIB // 3)),
        ("multipart/form-data; boundary=x", b"--x\r\n" + b"\r\n--y" * (MIB // 5)),
        ("text/plain", b"z" * MIB),
    ]
    count = 1500
    lock = threading.Lock()
    next_index = [0]
    sent = [0]

    def worker():
        while True:
            with lock:
                i = next_index[0]
                next_index[0] += 1
            if i >= count:
                return
            content_type, body = bodies[i % len(bodies)]
            route = routes[i % len(routes)]
            request = (f"POST {route} HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
                       f"Content-Type: {content_type}\r\nContent-Length: {len(body)}\r\n\r\n"
                       ).encode() + body
            exchange(request, timeout=30)
            with lock:
                sent[0] += len(request)

    start_time = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.monotonic() - start_time, sent[0]


def tcp_closed(s):
    """Whether the peer closed or reset `s`, read from the socket's state without reading
    any of its data (TCP_CLOSE or TCP_CLOSE_WAIT)."""
    return s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0] in (7, 8)


def probe_unread_replies():
    """50 clients ask /deriveKeyPairs for 1,000 indexes (about 0.5 MiB each) and never read
    the replies; gives the seconds until the service closed all of them (None: it had not
    after 75 s), past its send time limit of 60 s."""
    body = b'{"mnemonic":"abandon abandon abandon abandon abandon abandon abandon abandon ' \
           b'abandon abandon abandon about","from":0,"count":1000}'
    request = (b"POST /deriveKeyPairs HTTP/1.1\r\nHost: b\r\nContent-Type: application/json\r\n"
               b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
    clients = []
    for _ in range(50):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.connect(("127.0.0.1", PORT))
        s = wrap(s)
        s.sendall(request)
        clients.append(s)
    start_time = time.monotonic()
    open_clients = set(clients)
    while open_clients and time.monotonic() - start_time < 75:
        time.sleep(1)
        for s in list(open_clients):
            if tcp_closed(s):
                open_clients.discard(s)
    seconds = None if open_clients else time.monotonic() - start_time
    for s in clients:
        s.close()
    return seconds, len(request) * len(clients)


def probe_multipart_no_file():
    """A multipart body declared at 1 GiB, streamed up to 256 MiB, to /sm3Hash, which takes no
    file."""
    head = (b"POST /sm3Hash HTTP/1.1\r\nHost: b\r\nContent-Type: multipart/form-data; boundary=x\r\n"
            b"Content-Length: 1073741824\r\n\r\n--x\r\n")
    return send_stream(head, b"a" * MIB, 256 * MIB)


def probe_idle_at_512_descriptors():
    """The descriptor limit of the running service lowered to 512, 700 idle keep-alive
    clients (each served one GET /alive, or still waiting for it), then a new client's
    GET /alive; gives its seconds (None: no answer within 5 s)."""
    # The service is this process's child, started for the probe.
    me = os.getpid()
    with open(f"/proc/{me}/task/{me}/children") as children:
        pid = int(children.read().split()[-1])
    resource.prlimit(pid, resource.RLIMIT_NOFILE, (512, 512))
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    clients = []
    for _ in range(700):
        s = socket.socket()
        s.settimeout(0.2)
        try:
            s.connect(("127.0.0.1", PORT))
            s = wrap(s)
            s.sendall(b"GET /alive HTTP/1.1\r\nHost: b\r\n\r\n")
            s.recv(4096)
        except OSError:
            pass
        clients.append(s)
    seconds, reply = exchange(b"GET /alive HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n",
                              timeout=5)
    for s in clients:
        s.close()
    return (seconds if reply.startswith(b"HTTP/1.1 200") else None), 0


def probe_option_echo():
    """An 8 MiB unknown signatureFormat to /signByPriKey and an 8 MiB unknown dataEncoding
    to /verifyByPubKey: the replies' sizes (the console's growth is main's figure); gives
    the seconds of both requests."""
    pri, pub = key_pair()
    huge = "x" * (8 * MIB)
    bodies = [("/signByPriKey", {"priKey": pri, "data": "aa", "signatureFormat": huge}),
              ("/verifyByPubKey", {"pubKey": pub, "signedData": "00", "data": "aa", "dataEncoding": huge})]
    total_seconds, sent, replies = 0.0, 0, {}
    for path, fields in bodies:
        body = json.dumps(fields).encode()
        seconds, reply = post_json(path, body, timeout=120)
        if seconds is None:
            return None, sent + len(body), {"reply_bytes": replies}
        total_seconds += seconds
        sent += len(body)
        replies[path] = len(reply_body(reply))
    return total_seconds, sent, {"reply_bytes": replies}


def probe_one_letter_words():
    """16 MiB of one-letter words (8 Mi words) to /validateMnemonic: refused for its word
    count; gives the seconds to the reply and its text."""
    body = json.dumps({"mnemonic": " ".join(["a"] * (8 * MIB))}).encode()
    seconds, reply = post_json("/validateMnemonic", body, timeout=120)
    return seconds, len(body), {"reply": reply_body(reply)[:160].decode("utf-8", "replace")}


def probe_query_secrets():
    """A private key in the query of POST /signByPriKey and a mnemonic in the query of
    POST /deriveKeyPair: whether the reply was made from them, and whether any part of
    either secret reached the console line."""
    pri, _ = key_pair()
    quoted_pri = urllib.parse.quote(pri, safe="")
    quoted_mnemonic = urllib.parse.quote_plus(MNEMONIC)
    # Spelled as the binder takes them from a query (the console masks any letter case).
    cases = {"/signByPriKey?PriKey=": (quoted_pri, "&Data=aGVsbG8%3D", "signedData"),
             "/deriveKeyPair?Mnemonic=": (quoted_mnemonic, "&Index=3", "priKey")}
    found = {}
    start_time = time.monotonic()
    for prefix, (secret, rest, field) in cases.items():
        _, reply = exchange_whole(f"POST {prefix}{secret}{rest} HTTP/1.1\r\nHost: b\r\n"
                                  f"Connection: close\r\nContent-Length: 0\r\n\r\n".encode(), 30)
        answered = json.loads(reply_body(reply) or b"{}").get(field, "") != ""
        console = console_text()
        # The key's base64 body and the mnemonic's words, as the query spells them and decoded.
        leaked = any(part.encode() in console for part in
                     (quoted_pri[40:80], pri[40:70], quoted_mnemonic[:40], MNEMONIC[:40]))
        line = next((l for l in console.splitlines() if prefix.encode() in l), b"")
        target = line[line.find(b'"/'):][:len(prefix) + 24].decode("utf-8", "replace")
        found[prefix.split("?")[0]] = {"answered_from_query": answered, "secret_in_console": leaked,
                                       "console_target": target}
    return time.monotonic() - start_time, 0, found


def unfinished_handshakes(count, hello_start):
    """`count` clients that connect and never finish a TLS handshake, sending `hello_start`
    (the first bytes of a ClientHello, or nothing), then a new client's GET /alive; gives
    its seconds (None: no answer within 5 s). The memory grown is what they cost."""
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    clients = []
    for _ in range(count):
        s = socket.socket()
        s.connect(("127.0.0.1", PORT))
        if hello_start:
            s.sendall(hello_start)
        clients.append(s)
    time.sleep(1)
    seconds, reply = exchange(b"GET /alive HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n", timeout=5)
    for s in clients:
        s.close()
    return (seconds if reply.startswith(b"HTTP/1.1 200") else None), 0


TLS_PROBES = {
    "2000 clients that send nothing, then GET /alive": lambda: unfinished_handshakes(2000, b""),
    "1000 clients that send half a ClientHello, then GET /alive":
        lambda: unfinished_handshakes(1000, b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"),
}



PROBES = {
    "chunk-size line that never ends": probe_chunk_line,
    "trailer section that never ends": probe_trailer,
    "10 MiB of empty pairs to /sm3Hash": probe_empty_pairs,
    "GET /alive declaring 8 GiB": probe_alive_8gib,
    "burst of 1500 hostile bodies": probe_burst,
    "50 replies of /deriveKeyPairs nobody reads": probe_unread_replies,
    "1 GiB multipart to /sm3Hash": probe_multipart_no_file,
    "700 idle clients at 512 descriptors, then GET /alive": probe_idle_at_512_descriptors,
    "8 MiB signatureFormat and dataEncoding": probe_option_echo,
    "16 MiB of one-letter words to /validateMnemonic": probe_one_letter_words,
    "secrets in the query of key routes": probe_query_secrets,
}


# ---- uploads: what a caller can reach through the upload routes -------------------------
# These probes start their own service (with settings) and a fake store, and print what
# was reached rather than what it cost.

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STORE_ID, STORE_KEY, STORE_TOKEN = "AKIDhostile", "hostile-secret", "hostile-token"
ADMIN_PORT = PORT + 1


def start_service(binary, workdir, args=()):
    process = subprocess.Popen([os.path.abspath(binary), *args], cwd=workdir, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(100):
        try:
            with socket.create_connection(("127.0.0.1", PORT), timeout=1) as s:
                s.sendall(b"GET /alive HTTP/1.1\r\nHost: b\r\nConnection: close\r\n\r\n")
                if s.recv(100).startswith(b"HTTP/1.1 200"):
                    return process
        except OSError:
            time.sleep(0.1)
    process.kill()
    sys.exit("walletd did not start")


def start_store():
    store = subprocess.Popen(
        [sys.executable, os.path.join(ROOT, "tools/fakestore/fakestore.py"), "--port", "0",
         "--secret-id", STORE_ID, "--secret-key", STORE_KEY, "--session-token", STORE_TOKEN],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return store, int(store.stdout.readline())


def store_call(port, method, path, body=b""):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(f"{method} {path} HTTP/1.1\r\nHost: s\r\nConnection: close\r\n"
                  f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
        reply = b""
        while chunk := s.recv(65536):
            reply += chunk
    return reply.split(b"\r\n\r\n", 1)[1]


def upload_json(route, ost_path, file_path, proxy=None):
    fields = {"ostPath": ost_path, "tempSecretId": STORE_ID, "tempSecretKey": STORE_KEY,
              "sessionToken": STORE_TOKEN, "filePath": file_path}
    if proxy is not None:
        fields["proxyAddr"] = proxy
    body = json.dumps(fields).encode()
    seconds, reply = exchange(
        (f"POST {route} HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
         f"Content-Type: application/json\r\nContent-Length: {len(body)}\r\n\r\n").encode()
        + body, timeout=30)
    return reply.split(b"\r\n\r\n", 1)[-1].decode("utf-8", "replace")


def probe_descriptor_aliases(binary):
    """While one form upload waits on a slow store, a second caller names every descriptor
    of the service by /dev/fd/N, /proc/self/fd/N, //dev/./fd/N and a link to /dev/fd/N:
    none may be stored, and the working and temporary directories stay empty."""
    workdir = tempfile.mkdtemp(prefix="walletd-hostile-")
    tmpdir = tempfile.mkdtemp(prefix="walletd-hostile-tmp-")
    store, store_port = start_store()
    origin = f"http://127.0.0.1:{store_port}"
    store_call(store_port, "POST", "/_fake/config", b'{"delay_ms": 1500}')
    # The second caller's store answers at once.
    scan_store, scan_port = start_store()
    scan_origin = f"http://127.0.0.1:{scan_port}"
    env_tmp = os.environ.get("TMPDIR")
    os.environ["TMPDIR"] = tmpdir
    service = start_service(binary, workdir)
    if env_tmp is None:
        del os.environ["TMPDIR"]
    else:
        os.environ["TMPDIR"] = env_tmp
    boundary = "hostileBoundary"
    fields = {"ostPath": origin + "/held/", "tempSecretId": STORE_ID, "tempSecretKey": STORE_KEY,
              "sessionToken": STORE_TOKEN, "name": "part.bin"}
    body = b"".join(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n{v}\r\n"
                    .encode() for k, v in fields.items())
    body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n"
             .encode() + b"secret of the first caller " * 4000 + f"\r\n--{boundary}--\r\n".encode())
    form = (f"POST /uploadFileToOst HTTP/1.1\r\nHost: b\r\nConnection: close\r\n"
            f"Content-Type: multipart/form-data; boundary={boundary}\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode() + body
    first = {}
    thread = threading.Thread(target=lambda: first.update(reply=exchange(form, timeout=60)[1]))
    start_time = time.monotonic()
    thread.start()
    for _ in range(500):
        log = json.loads(store_call(store_port, "GET", "/_fake/log"))
        if sum(1 for entry in log if entry["method"] == "HEAD") >= 2:
            break
        time.sleep(0.01)
    entries_during = len(os.listdir(workdir)) + len(os.listdir(tmpdir))
    link = os.path.join(tempfile.mkdtemp(prefix="walletd-hostile-link-"), "fd")
    os.symlink("/dev/fd", link)
    tried = stored = unnamed = 0
    for n in range(64):
        for spelling in (f"/dev/fd/{n}", f"/proc/self/fd/{n}", f"//dev/./fd/{n}", f"{link}/{n}"):
            tried += 1
            err = upload_json("/uploadToOst", f"{scan_origin}/alias{tried}", spelling)
            stored += err == '{"err":""}'
            unnamed += "no name left on disk" in err
    thread.join(timeout=60)
    seconds = time.monotonic() - start_time
    kept = store_call(store_port, "GET", "/_fake/object?key=held%2Fpart.bin")
    service.terminate()
    service.wait(timeout=30)
    for process in (store, scan_store):
        process.terminate()
        process.wait(timeout=30)
    return seconds, {"aliases_tried": tried, "aliases_stored": stored,
                     "refused_for_no_name": unnamed,
                     "entries_in_work_and_temp_dirs_during_upload": entries_during,
                     "first_upload": first.get("reply", b"").split(b"\r\n\r\n", 1)[-1].decode(),
                     "first_upload_stored_bytes": len(kept)}


def in_private_network():
    """Whether this process runs in a network namespace of its own with loopback alone,
    where 169.254.169.254 can be put on lo without reaching any real metadata service."""
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout
    names = [line.split(":")[1].strip() for line in links.splitlines() if ":" in line]
    return names == ["lo"]


def probe_outbound_targets(binary):
    """Uploads pointed at the metadata address (put on lo of this private namespace, with a
    listener that counts connections), at the admin listener directly, through a proxy
    address, and as the proxy: with no settings all are refused and nothing connects; with
    --store-hosts naming the metadata address it is reached."""
    if not in_private_network():
        return None, {"skipped": "not in a private network namespace"}
    subprocess.run(["ip", "addr", "replace", "169.254.169.254/32", "dev", "lo"], check=True)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("169.254.169.254", 80))
    listener.listen(16)
    connections = [0]

    def count():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            connections[0] += 1
            conn.close()

    threading.Thread(target=count, daemon=True).start()
    workdir = tempfile.mkdtemp(prefix="walletd-hostile-")
    path = os.path.join(workdir, "object")
    with open(path, "wb") as f:
        f.write(b"x" * 10)
    admin = f"http://127.0.0.1:{ADMIN_PORT}"
    results = {}
    start_time = time.monotonic()
    service = start_service(binary, workdir, ["--admin-listen", f"127.0.0.1:{ADMIN_PORT}"])
    cases = {
        "metadata": ("/uploadToOst", "http://169.254.169.254/latest/meta-data", None),
        "metadata mapped": ("/uploadToOst", "http://[::ffff:169.254.169.254]/k", None),
        "admin /metrics": ("/uploadToOst", admin + "/metrics", None),
        "admin by localhost": ("/uploadToOst", f"http://localhost:{ADMIN_PORT}/metrics", None),
        "own routes": ("/uploadToOst", f"http://127.0.0.1:{PORT}/alive", None),
        "admin as proxy": ("/uploadToOst/proxy", "http://127.0.0.1:9/k", admin),
        "metadata as proxy": ("/uploadToOst/proxy", "http://127.0.0.1:9/k", "http://169.254.169.254"),
    }
    for name, (route, ost_path, proxy) in cases.items():
        err = upload_json(route, ost_path, path, proxy)
        results[name] = "refused" if "is not among the allowed store hosts" in err else err[:120]
    results["metadata connections with the default"] = connections[0]
    service.terminate()
    service.wait(timeout=30)
    service = start_service(binary, workdir, ["--store-hosts", "169.254.169.254"])
    err = upload_json("/uploadToOst", "http://169.254.169.254/k", path)
    results["metadata named in --store-hosts"] = err[:120]
    results["metadata connections when named"] = connections[0]
    service.terminate()
    service.wait(timeout=30)
    listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread, which then ends
    listener.close()
    return time.monotonic() - start_time, results


def probe_slow_store(binary):
    """100 uploads to a store that answers their existence check (HEAD) after 20 s, then
    POST /deriveKeyPairs (20 indexes) and POST /signBatch (10 items) side by side, three
    times each, at most 30 s each: their slowest times alone and while the uploads wait, and the uploads'
    statuses. Ends within about 90 s."""
    workdir = tempfile.mkdtemp(prefix="walletd-hostile-")
    path = os.path.join(workdir, "object")
    with open(path, "wb") as f:
        f.write(b"x" * 1024)
    store, store_port = start_store()
    service = start_service(binary, workdir)
    start_time = time.monotonic()
    pri, _ = key_pair()
    items = [{"priKey": pri, "data": f"item {i}"} for i in range(10)]
    routes = {"/deriveKeyPairs (20)": ("/deriveKeyPairs", {"mnemonic": MNEMONIC, "from": 0, "count": 20}),
              "/signBatch (10)": ("/signBatch", {"items": items})}

    def slowest():
        """The two routes side by side, each from a client of its own, so that neither
        waits behind the other."""
        worst = {}

        def client(name, route, fields):
            times = []
            for _ in range(3):
                seconds, reply = post_json(route, json.dumps(fields).encode(), timeout=30)
                ok = seconds is not None and reply.startswith(b"HTTP/1.1 200") \
                    and json.loads(reply_body(reply))["err"] == ""
                times.append(seconds if ok else None)
                if not ok:
                    break
            worst[name] = None if None in times else round(max(times) * 1000, 1)

        clients = [threading.Thread(target=client, args=(name, *route)) for name, route in routes.items()]
        for thread in clients:
            thread.start()
        for thread in clients:
            thread.join()
        return worst

    alone = slowest()
    store_call(store_port, "POST", "/_fake/config", b'{"head_delay_ms": 20000}')
    statuses = []
    lock = threading.Lock()

    def upload(i):
        fields = {"ostPath": f"http://127.0.0.1:{store_port}/held/{i}", "tempSecretId": STORE_ID,
                  "tempSecretKey": STORE_KEY, "sessionToken": STORE_TOKEN, "filePath": path}
        body = json.dumps(fields).encode()
        _, reply = post_json("/uploadToOst", body, timeout=75)
        with lock:
            statuses.append(int(reply[9:12]) if reply.startswith(b"HTTP/1.1 ") else 0)

    threads = [threading.Thread(target=upload, args=(i,), daemon=True) for i in range(100)]
    for thread in threads:
        thread.start()
    for _ in range(100):  # until the service has as many checks waiting as it takes at once
        log = json.loads(store_call(store_port, "GET", "/_fake/log"))
        if sum(1 for entry in log if entry["method"] == "HEAD") >= 64:
            break
        time.sleep(0.1)
    time.sleep(0.5)
    with lock:
        answered_before = len(statuses)
    held = slowest()
    store_call(store_port, "POST", "/_fake/config", b'{"head_delay_ms": 0}')
    for thread in threads:
        thread.join(timeout=max(1.0, start_time + 90 - time.monotonic()))
    service.terminate()
    service.wait(timeout=30)
    store.terminate()
    store.wait(timeout=30)
    return time.monotonic() - start_time, {
        "slowest_ms_alone": alone, "slowest_ms_while_uploads_wait": held,
        "uploads_answered_before_measuring": answered_before,
        "upload_statuses": {s: statuses.count(s) for s in sorted(set(statuses))},
        "uploads_unanswered": 100 - len(statuses)}


UPLOAD_PROBES = {
    "descriptor aliases while a form upload is in flight": probe_descriptor_aliases,
    "uploads pointed at the metadata address and the service itself": probe_outbound_targets,
    "100 uploads waiting on a slow store, then the key routes": probe_slow_store,
}


def main():
    # Every folder the probes make goes under one, removed however the run ends.
    tempfile.tempdir = tempfile.mkdtemp(prefix="walletd-hostile-run-")
    try:
        probe_all()
    finally:
        shutil.rmtree(tempfile.tempdir, ignore_errors=True)


def probe_all():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds after a probe before the memory left is read")
    parser.add_argument("--probe", action="append", help="run only the probes of these names")
    parser.add_argument("--tls", action="store_true", help="serve and probe over TLS")
    args = parser.parse_args()
    workdir = os.path.dirname(os.path.abspath(args.binary))
    global console_path
    results = {}
    probes = dict(PROBES)
    if args.tls:
        make_tls(tempfile.mkdtemp())
        probes.update(TLS_PROBES)
    for name, probe in probes.items():
        if args.probe and name not in args.probe:
            continue
        console = tempfile.NamedTemporaryFile(prefix="walletd-hostile-console-")
        console_path = console.name
        process = start(args.binary, "/tmp", console)
        idle = status_kib(process.pid, "VmRSS")
        idle_console = len(console_text())
        seconds, sent, *found = probe()
        time.sleep(args.settle)
        results[name] = {
            "sent_mib": round(sent / MIB, 1),
            "seconds": None if seconds is None else round(seconds, 3),
            "peak_growth_mib": round((status_kib(process.pid, "VmHWM") - idle) / 1024, 1),
            "left_mib": round(status_kib(process.pid, "VmRSS") / 1024, 1),
            "idle_mib": round(idle / 1024, 1),
            "alive": process.poll() is None,
            "console_bytes": len(console_text()) - idle_console,
            **(found[0] if found else {}),
        }
        process.terminate()
        process.wait(timeout=30)
        console.close()
        print(json.dumps({name: results[name]}), flush=True)
    for name, probe in ({} if args.tls else UPLOAD_PROBES).items():
        if args.probe and name not in args.probe:
            continue
        seconds, found = probe(args.binary)
        found["seconds"] = None if seconds is None else round(seconds, 3)
        print(json.dumps({name: found}), flush=True)


if __name__ == "__main__":
    main()
