"""Hostile and slow clients against one walletd binary: what each costs the service.

Each probe starts the binary afresh (so its peak resident memory is the probe's own), runs
one kind of hostile client against 127.0.0.1:30505, and prints one line: the probe, the
growth of peak resident memory (VmHWM) over the idle process, the time until the service
answered or closed, and the resident memory left a few seconds after the probe. Every
probe is bounded in bytes and time. Run it in a network namespace of its own so that
port 30505 is free (bench/http/hostile.sh does).
"""
import argparse
import json
import os
import socket
import subprocess
import sys
import threading
import time

PORT = 30505
MIB = 1 << 20


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def start(binary, workdir):
    process = subprocess.Popen([binary], cwd=workdir, stdout=subprocess.DEVNULL,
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


def connect():
    s = socket.create_connection(("127.0.0.1", PORT), timeout=30)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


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
    s.sendall(request)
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


PROBES = {
    "chunk-size line that never ends": probe_chunk_line,
    "trailer section that never ends": probe_trailer,
    "10 MiB of empty pairs to /sm3Hash": probe_empty_pairs,
    "GET /alive declaring 8 GiB": probe_alive_8gib,
    "burst of 1500 hostile bodies": probe_burst,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--settle", type=float, default=3.0,
                        help="seconds after a probe before the memory left is read")
    args = parser.parse_args()
    workdir = os.path.dirname(os.path.abspath(args.binary))
    results = {}
    for name, probe in PROBES.items():
        process = start(args.binary, "/tmp")
        idle = status_kib(process.pid, "VmRSS")
        seconds, sent = probe()
        time.sleep(args.settle)
        results[name] = {
            "sent_mib": round(sent / MIB, 1),
            "seconds": None if seconds is None else round(seconds, 3),
            "peak_growth_mib": round((status_kib(process.pid, "VmHWM") - idle) / 1024, 1),
            "left_mib": round(status_kib(process.pid, "VmRSS") / 1024, 1),
            "idle_mib": round(idle / 1024, 1),
            "alive": process.poll() is None,
        }
        process.terminate()
        process.wait(timeout=30)
        print(json.dumps({name: results[name]}), flush=True)


if __name__ == "__main__":
    main()
