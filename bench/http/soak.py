"""Soak: mixed load on every route for a while, then what the service kept.

Starts the local fake store (which injects faults: refused parts, slow replies) and
walletd on 127.0.0.1:30505 in a fresh working directory, its console kept in a file, then
for --seconds (default 600) runs clients side by side: valid requests on all fourteen
routes, hostile bodies (long strings, deep JSON, odd content types, empty pairs, endless
chunk lines), slow clients (a head sent a byte at a time, a body that stalls, a large reply
nobody reads), uploads of both kinds to the store, and what an open network tries: a
private key in the query, an oversized option value, a multipart body declared at 1 GiB to
a route that takes no file, and upload paths that alias the service's own descriptors.
Every 10 s it samples the service's resident memory and open descriptors.

The idle figures are taken after a warm-up: a GET /alive on a connection of every I/O
thread and --warm-up seconds (default 20) of the same mix, then 5 s of quiet. The I/O
threads open their descriptors (epoll, eventfd, timerfd) when they first serve, so a count
taken before would be lower than any count after load however sound the service is.

At the end it prints the figures and checks: no 5xx reply, every open-network request
answered as it should (and no upload from an alias stored), no part of the secrets in the
console, no temporary file left, resident memory at the end within a few MiB of where it
levelled off and, 5 s after the load stops, under 64 MiB; open descriptors back to the
idle count. Run it in a network namespace of its own (bench/http/soak.sh does) so that
port 30505 is free.
"""
import argparse
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from hostile import status_kib, tcp_closed

PORT = 30505
MIB = 1 << 20
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SECRET_ID, SECRET_KEY, TOKEN = "AKIDsoak", "soak-secret", "soak-token"


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def request(method, path, body=b"", content_type="application/json", timeout=60):
    """One request on its own connection; gives the status (0: no reply)."""
    typed = f"Content-Type: {content_type}\r\n" if content_type else ""
    head = (f"{method} {path} HTTP/1.1\r\nHost: soak\r\nConnection: close\r\n"
            f"{typed}Content-Length: {len(body)}\r\n\r\n").encode()
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
            s.sendall(head + body)
            reply = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
    except OSError:
        return 0, b""
    if not reply.startswith(b"HTTP/1.1 "):
        return 0, reply
    return int(reply[9:12]), reply.split(b"\r\n\r\n", 1)[-1]


def raw(data, read=True, timeout=70):
    """Sends raw bytes; gives what came back (the service may close early)."""
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as s:
            try:
                s.sendall(data)
            except OSError:
                pass
            if not read:
                return b""
            s.shutdown(socket.SHUT_WR)
            out = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    return out
                out += chunk
    except OSError:
        return b""


class Soak:
    def __init__(self, args):
        self.args = args
        self.deadline = time.monotonic()
        self.lock = threading.Lock()
        self.statuses = {}
        self.fivexx = []
        self.unexpected = []
        self.temp_dirs = []  # removed by run() however it ends
        self.workdir = self.temp_dir("walletd-soak-")
        self.console_dir = self.temp_dir("walletd-soak-console-")
        self.tmpdir = self.temp_dir("walletd-soak-tmp-")  # the service's TMPDIR
        self.files = []
        self.store = self.walletd = None

    def temp_dir(self, prefix):
        path = tempfile.mkdtemp(prefix=prefix)
        self.temp_dirs.append(path)
        return path

    def note(self, kind, status, body=b""):
        with self.lock:
            self.statuses.setdefault(kind, {}).setdefault(status, 0)
            self.statuses[kind][status] += 1
            if status >= 500:
                self.fivexx.append((kind, status, body[:200]))

    def expect(self, kind, status, body, ok):
        """Notes a reply of the open-network cases and keeps it when it is not as it should be."""
        self.note(kind, status, body)
        if not ok:
            with self.lock:
                self.unexpected.append((kind, status, body[:200]))

    def running(self):
        return time.monotonic() < self.deadline

    def start_store(self):
        self.store = subprocess.Popen(
            [sys.executable, os.path.join(ROOT, "tools/fakestore/fakestore.py"), "--port", "0",
             "--secret-id", SECRET_ID, "--secret-key", SECRET_KEY, "--session-token", TOKEN,
             "--dir", self.temp_dir("walletd-soak-store-")],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.store_port = int(self.store.stdout.readline())
        self.origin = f"http://127.0.0.1:{self.store_port}"

    def configure_store(self, config):
        body = json.dumps(config).encode()
        with socket.create_connection(("127.0.0.1", self.store_port), timeout=10) as s:
            s.sendall(f"POST /_fake/config HTTP/1.1\r\nHost: s\r\nConnection: close\r\n"
                      f"Content-Length: {len(body)}\r\n\r\n".encode() + body)
            while s.recv(4096):
                pass

    def start_walletd(self):
        # A regular file with a name: /dev/stdout then passes the checks of the file's kind
        # and must be refused as an alias.
        self.console = open(os.path.join(self.console_dir, "console"), "wb")
        self.walletd = subprocess.Popen([os.path.abspath(self.args.binary)], cwd=self.workdir,
                                        stdout=self.console, stderr=subprocess.DEVNULL,
                                        env={**os.environ, "TMPDIR": self.tmpdir})
        for _ in range(100):
            if request("GET", "/alive")[0] == 200:
                return
            time.sleep(0.1)
        sys.exit("walletd did not start")

    def prepare(self):
        status, body = request("POST", "/createMnemonic", b"{}")
        self.mnemonic = json.loads(body)["mnemonic"]
        status, body = request("POST", "/deriveKeyPair",
                               json.dumps({"mnemonic": self.mnemonic, "index": 7}).encode())
        pair = json.loads(body)
        self.pri, self.pub = pair["priKey"], pair["pubKey"]
        status, body = request("POST", "/signByPriKey",
                               json.dumps({"priKey": self.pri, "data": "soak"}).encode())
        self.signed = json.loads(body)["signedData"]
        for size in (10, 3 * MIB):
            path = os.path.join(tempfile.gettempdir(), f"walletd-soak-{os.getpid()}-{size}")
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            self.files.append(path)
        # A link to /dev/fd from a place a caller may name.
        self.alias_link = os.path.join(self.temp_dir("walletd-soak-link-"), "fd")
        os.symlink("/dev/fd", self.alias_link)
        self.quoted_pri = urllib.parse.quote(self.pri, safe="")

    def valid(self):
        rng = random.Random()
        while self.running():
            choice = rng.randrange(17)
            j = lambda o: json.dumps(o).encode()
            if choice == 0:
                self.note("alive", request("GET", "/alive")[0])
            elif choice == 1:
                self.note("createMnemonic", request("POST", "/createMnemonic", b"{}")[0])
            elif choice == 2:
                self.note("deriveKeyPair", request("POST", "/deriveKeyPair",
                          j({"mnemonic": self.mnemonic, "index": rng.randrange(1000)}))[0])
            elif choice == 3:
                self.note("priKey2PubKey", request("POST", "/priKey2PubKey", j({"pri": self.pri}))[0])
            elif choice == 4:
                self.note("pubKey2Address", request("POST", "/pubKey2Address", j({"pubKey": self.pub}))[0])
            elif choice == 5:
                self.note("priKey2Address", request("POST", "/priKey2Address", j({"priKey": self.pri}))[0])
            elif choice == 6:
                self.note("signByPriKey", request("POST", "/signByPriKey",
                          j({"priKey": self.pri, "data": "soak"}))[0])
            elif choice == 7:
                self.note("verifyByPubKey", request("POST", "/verifyByPubKey",
                          j({"pubKey": self.pub, "signedData": self.signed, "data": "soak"}))[0])
            elif choice == 8:
                self.note("sm3Hash", request("POST", "/sm3Hash", j({"data": "YWJj"}))[0])
            elif choice == 9:
                self.note("generateApiSign", request("POST", "/generateApiSign",
                          j({"secretId": "a", "secretKey": "b"}))[0])
            elif choice == 10:
                self.note("sm3Hash form", request("POST", "/sm3Hash", b"Data=1&Data=2",
                          "application/x-www-form-urlencoded")[0])
            elif choice == 12:
                self.upload(rng, proxy=False)
            else:
                self.open_network(choice - 13, rng)

    def open_network(self, case, rng):
        """One request of what a caller on an open network tries, checked for its answer."""
        if case == 0:
            # A private key in the query: bound and used, masked in the console line.
            status, reply = request("POST", f"/signByPriKey?PriKey={self.quoted_pri}&Data=c29haw%3D%3D",
                                    content_type=None)
            self.expect("query secret", status, reply,
                        status == 200 and json.loads(reply or b"{}").get("signedData", "") != "")
        elif case == 1:
            # An option value of 1 MiB comes back as a short prefix.
            body = json.dumps({"priKey": self.pri, "data": "soak",
                               "signatureFormat": "x" * MIB}).encode()
            status, reply = request("POST", "/signByPriKey", body)
            self.expect("oversized option", status, reply, status == 200 and len(reply) < 200
                        and reply.startswith(b'{"err":"signatureFormat must be der or raw'))
        elif case == 2:
            # A multipart body declared at 1 GiB on a route that takes no file: refused at once.
            reply = raw(b"POST /sm3Hash HTTP/1.1\r\nHost: s\r\nContent-Type: multipart/form-data; boundary=x\r\n"
                        b"Content-Length: 1073741824\r\n\r\n--x\r\n" + b"a" * (64 << 10), timeout=30)
            status = int(reply[9:12]) if reply.startswith(b"HTTP/1.1 ") else 0
            self.expect("multipart to /sm3Hash", status, reply,
                        reply.endswith(b'{"err":"http: request body too large"}'))
        else:
            # Names of the service's own descriptors: refused, never stored.
            n = rng.randrange(64)
            path = rng.choice(["/dev/stdout", "/dev/fd/1", "//dev/./fd/1", "/proc/self/fd/1",
                               f"{self.alias_link}/1", f"/dev/fd/{n}", f"/proc/self/fd/{n}",
                               f"{self.alias_link}/{n}"])
            body = json.dumps({"ostPath": f"{self.origin}/soak-alias/{rng.randrange(1 << 30)}",
                               "tempSecretId": SECRET_ID, "tempSecretKey": SECRET_KEY,
                               "sessionToken": TOKEN, "filePath": path}).encode()
            status, reply = request("POST", "/uploadToOst", body, timeout=60)
            # Refused whatever the reason (no such descriptor, not a regular file, an alias):
            # an upload that stored answers with an empty err.
            err = json.loads(reply or b"{}").get("err", "")
            reason = err.rsplit(": ", 1)[-1].rstrip("]:") if err else "stored"
            self.expect(f"alias filePath ({reason})", status, reply, status == 200 and err != "")

    def upload(self, rng, proxy):
        key = f"soak/{rng.randrange(1 << 30)}"
        if rng.randrange(2) == 0:
            body = json.dumps({"ostPath": f"{self.origin}/{key}", "tempSecretId": SECRET_ID,
                               "tempSecretKey": SECRET_KEY, "sessionToken": TOKEN,
                               "filePath": rng.choice(self.files)}).encode()
            status, reply = request("POST", "/uploadToOst", body, timeout=120)
            self.note("uploadToOst", status, reply)
        else:
            boundary = "soakboundary"
            fields = {"ostPath": f"{self.origin}/soak/", "tempSecretId": SECRET_ID,
                      "tempSecretKey": SECRET_KEY, "sessionToken": TOKEN,
                      "name": str(rng.randrange(1 << 30))}
            body = b"".join(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n{v}\r\n".encode()
                            for k, v in fields.items())
            body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n"
                     ).encode() + os.urandom(rng.choice((100, 2 * MIB))) + f"\r\n--{boundary}--\r\n".encode()
            status, reply = request("POST", "/uploadFileToOst", body,
                                    f"multipart/form-data; boundary={boundary}", timeout=120)
            self.note("uploadFileToOst", status, reply)

    def hostile(self):
        rng = random.Random()
        routes = ["/sm3Hash", "/deriveKeyPair", "/signByPriKey", "/priKey2PubKey", "/pubKey2Address",
                  "/priKey2Address", "/verifyByPubKey", "/generateApiSign", "/createMnemonic",
                  "/uploadToOst", "/uploadFileToOst", "/alive", "/nope"]
        bodies = [
            ("application/json", b'{"data":"' + b"QUFB" * (MIB // 2) + b'"}'),
            ("application/json", b"[" * 100000),
            ("application/json", b'{"priKey":"' + b"\\u0041" * 100000 + b'"}'),
            ("application/x-www-form-urlencoded", b"a&" * (2 * MIB)),
            ("multipart/form-data; boundary=x", b"--x\r\n" + b"\r\n--y" * (MIB // 5)),
            ("multipart/form-data; boundary=x", b"--x\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n" + b"x" * MIB),
            ("text/plain", b"z" * MIB),
            ("application/json", b"{" + b'"a":1,' * 50000),
        ]
        while self.running():
            if rng.randrange(10) == 0:
                # A chunk-size line that never ends: the service closes it at its limit.
                raw(b"POST /sm3Hash HTTP/1.1\r\nHost: s\r\nContent-Type: application/json\r\n"
                    b"Transfer-Encoding: chunked\r\n\r\n1;" + b"e" * (4 * MIB), timeout=10)
                self.note("endless chunk line", 0)
                continue
            content_type, body = rng.choice(bodies)
            route = rng.choice(routes)
            status, reply = request("GET" if route == "/alive" else "POST", route, body, content_type)
            self.note("hostile " + route, status, reply)

    def slow(self):
        """A head a byte every 0.5 s, and a body that stalls: both held at most by the
        service's limits (60 s), never for good."""
        rng = random.Random()
        while self.running():
            if rng.randrange(2) == 0:
                try:
                    with socket.create_connection(("127.0.0.1", PORT), timeout=70) as s:
                        for byte in b"GET /alive HTTP/1.1\r\nHost: slow\r\n\r\n":
                            if not self.running():
                                break
                            s.sendall(bytes([byte]))
                            time.sleep(0.5)
                        else:
                            s.recv(100)
                    self.note("slow head", 0)
                except OSError:
                    self.note("slow head closed", 0)
            else:
                raw(b"POST /sm3Hash HTTP/1.1\r\nHost: s\r\nContent-Type: application/json\r\n"
                    b"Content-Length: 1000\r\n\r\n{\"da", read=False)
                self.note("stalled body", 0)
                time.sleep(1)

    def unread(self):
        """A client that asks /deriveKeyPairs for 1,000 key pairs (about 0.5 MiB) and never
        reads the reply: the service closes it once the reply has made no progress for its
        send time limit (60 s); the client gives up at 75 s."""
        body = json.dumps({"mnemonic": self.mnemonic, "from": 0, "count": 1000}).encode()
        head = (f"POST /deriveKeyPairs HTTP/1.1\r\nHost: soak\r\nContent-Type: application/json\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode()
        while self.running():
            try:
                with socket.socket() as s:
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    s.connect(("127.0.0.1", PORT))
                    s.sendall(head + body)
                    started = time.monotonic()
                    closed = False
                    while not closed and self.running() and time.monotonic() - started < 75:
                        time.sleep(1)
                        closed = tcp_closed(s)
                    if closed:
                        self.note("unread reply closed", 0)
                    elif self.running():
                        self.note("unread reply still open at 75 s", 0)
                    else:
                        self.note("unread reply left when the load ended", 0)
            except OSError:
                self.note("unread reply refused", 0)
                time.sleep(1)

    def faults(self):
        configs = [{}, {"part_fail": {"count": 1, "status": 500}}, {"delay_ms": 300},
                   {"part_fail": {"count": 1, "status": 0}}]
        i = 0
        while self.running():
            self.configure_store(configs[i % len(configs)] or {"part_fail": {"count": 0, "status": 500}, "delay_ms": 0})
            i += 1
            pause_end = time.monotonic() + 15
            while self.running() and time.monotonic() < pause_end:
                time.sleep(0.5)

    def load(self, seconds, samples=None):
        """Runs the mix for `seconds`, sampling every 10 s into `samples` when given, and
        returns once every client has ended."""
        self.deadline = time.monotonic() + seconds
        threads = [threading.Thread(target=self.valid) for _ in range(3)]
        threads += [threading.Thread(target=self.hostile) for _ in range(2)]
        threads += [threading.Thread(target=self.slow) for _ in range(2)]
        threads += [threading.Thread(target=self.faults)]
        threads += [threading.Thread(target=self.unread) for _ in range(2)]
        for t in threads:
            t.start()
        began = time.monotonic()
        pid = self.walletd.pid
        while samples is not None and self.running():
            time.sleep(min(10, max(0.1, self.deadline - time.monotonic())))
            samples.append((round(time.monotonic() - began), status_kib(pid, "VmRSS") // 1024, open_fds(pid)))
            print(f"t={samples[-1][0]}s rss={samples[-1][1]} MiB fds={samples[-1][2]}", flush=True)
        for t in threads:
            t.join()

    def run(self):
        try:
            return self.soak()
        finally:
            self.clean_up()

    def clean_up(self):
        """Stops both processes and removes every file and folder the run made."""
        for process in (self.walletd, self.store):
            if process is not None and process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
        for path in self.files:
            if os.path.exists(path):
                os.unlink(path)
        for path in self.temp_dirs:
            shutil.rmtree(path, ignore_errors=True)

    def soak(self):
        self.start_store()
        self.start_walletd()
        pid = self.walletd.pid
        self.prepare()
        time.sleep(1)
        fresh_fds, fresh_rss = open_fds(pid), status_kib(pid, "VmRSS")
        # Warm-up: connections are dealt to the I/O threads in turn, so a few rounds of
        # connections reach every one of them; then the mix itself, then quiet.
        for _ in range(4 * (os.cpu_count() or 1)):
            request("GET", "/alive")
        self.load(self.args.warm_up)
        time.sleep(5)
        idle_fds = open_fds(pid)
        idle_rss = status_kib(pid, "VmRSS")
        warm_requests = sum(sum(v.values()) for v in self.statuses.values())
        samples = []
        self.load(self.args.seconds, samples)
        end_rss = status_kib(pid, "VmRSS") // 1024
        time.sleep(5)
        after_rss = status_kib(pid, "VmRSS") // 1024
        after_fds = open_fds(pid)
        left = os.listdir(self.workdir) + os.listdir(self.tmpdir)
        second_half = [rss for t, rss, fds in samples[len(samples) // 2:]] or [end_rss]
        self.console.flush()
        with open(self.console.name, "rb") as console:
            text = console.read()
        secrets_seen = sum(text.count(part.encode()) for part in
                           (self.pri[40:70], self.quoted_pri[40:80], self.mnemonic[:30]))
        report = {
            "seconds": self.args.seconds,
            "warm_up_seconds": self.args.warm_up,
            "requests": sum(sum(v.values()) for v in self.statuses.values()) - warm_requests,
            "5xx": len(self.fivexx),
            "open_network_not_as_expected": len(self.unexpected),
            "secrets_in_console": secrets_seen,
            "console_mib": round(len(text) / MIB, 1),
            "fresh_rss_mib": fresh_rss // 1024,
            "idle_rss_mib (after the warm-up)": idle_rss // 1024,
            "levelled_rss_mib (second half, min..max)": [min(second_half), max(second_half)],
            "end_rss_mib": end_rss,
            "rss_5s_after_load_mib": after_rss,
            "peak_rss_mib": status_kib(pid, "VmHWM") // 1024,
            "fresh_fds": fresh_fds,
            "idle_fds (after the warm-up)": idle_fds,
            "fds_after_load": after_fds,
            "most_fds_under_load": max((fds for _, _, fds in samples), default=after_fds),
            "temp_files_left": len(left),
            "alive": self.walletd.poll() is None,
        }
        print(json.dumps(self.statuses, indent=1, sort_keys=True))
        for sample in self.fivexx[:10]:
            print("5xx:", sample)
        for sample in self.unexpected[:10]:
            print("not as expected:", sample)
        print(json.dumps(report, indent=1))
        self.console.close()
        ok = (not self.fivexx and not self.unexpected and not secrets_seen and not left
              and after_rss < 64 and after_fds == idle_fds
              and end_rss <= max(second_half) + 8 and report["alive"])
        print("soak:", "PASS" if ok else "FAIL")
        return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--warm-up", type=int, default=20,
                        help="seconds of the mix before the idle figures are taken")
    sys.exit(Soak(parser.parse_args()).run())


if __name__ == "__main__":
    main()
