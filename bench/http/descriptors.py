"""Many idle keep-alive clients against a walletd whose descriptor limit is low.

Starts the binary under `prlimit --nofile=LIMIT` with an admin listener, opens --clients
connections that each send GET /alive (most then stay open and silent: served keep-alive
connections, or connections the service has not taken yet), and then, while they are held,
times a new client's GET /alive and the admin listener's GET /healthz, --probes times each.
It prints how many held clients were answered, how many the service closed to make room,
and the slowest of the probes (or that one got no answer within --wait seconds). Everything
is bounded: --clients sockets, 60 s in all. Run it in a network namespace of its own
(bench/http/descriptors.sh does), as it listens on 30505 and 30506.
"""
import argparse
import json
import resource
import selectors
import socket
import subprocess
import sys
import time

PORT = 30505
ADMIN_PORT = 30506
DEADLINE_SECONDS = 60
ALIVE = b"GET /alive HTTP/1.1\r\nHost: bench\r\n\r\n"


def start(binary, limit):
    process = subprocess.Popen(
        ["prlimit", f"--nofile={limit}:{limit}", binary, "--listen", f"127.0.0.1:{PORT}",
         "--admin-listen", f"127.0.0.1:{ADMIN_PORT}"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if ask(PORT, "/alive", 1) is not None:
            return process
        time.sleep(0.1)
    process.kill()
    sys.exit("walletd did not start")


def ask(port, path, wait):
    """Seconds until GET `path` on a new connection was answered 200; None without one."""
    started = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=wait) as s:
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n".encode())
            reply = s.recv(100)
    except OSError:
        return None
    return time.monotonic() - started if reply.startswith(b"HTTP/1.1 200") else None


def hold(count, deadline):
    """Opens `count` connections, each sending GET /alive, and reads for up to 5 s what
    comes back; gives the sockets and how many were answered."""
    sockets = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", PORT))
        sockets.append(s)
    selector = selectors.DefaultSelector()
    for s in sockets:
        selector.register(s, selectors.EVENT_WRITE)
    answered = set()
    sent = set()
    until = min(deadline, time.monotonic() + 5)
    while time.monotonic() < until and len(answered) < count:
        for key, events in selector.select(timeout=0.2):
            s = key.fileobj
            if events & selectors.EVENT_WRITE and s not in sent:
                try:
                    s.send(ALIVE)
                    sent.add(s)
                    selector.modify(s, selectors.EVENT_READ)
                except OSError:
                    selector.unregister(s)
            elif events & selectors.EVENT_READ:
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                if data.startswith(b"HTTP/1.1 200"):
                    answered.add(s)
                selector.unregister(s)
    selector.close()
    return sockets, len(answered)


def closed_by_service(sockets):
    closed = 0
    for s in sockets:
        try:
            if s.recv(4096, socket.MSG_DONTWAIT) == b"":
                closed += 1
        except BlockingIOError:
            pass
        except OSError:
            closed += 1
    return closed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--limit", type=int, default=512)
    parser.add_argument("--clients", type=int, default=700)
    parser.add_argument("--probes", type=int, default=5)
    parser.add_argument("--wait", type=float, default=5.0)
    args = parser.parse_args()
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    deadline = time.monotonic() + DEADLINE_SECONDS
    process = start(args.binary, args.limit)
    try:
        sockets, answered = hold(args.clients, deadline)
        alive, healthz = [], []
        for _ in range(args.probes):
            if time.monotonic() > deadline:
                break
            alive.append(ask(PORT, "/alive", args.wait))
            healthz.append(ask(ADMIN_PORT, "/healthz", args.wait))
        closed = closed_by_service(sockets)
        slowest = lambda times: None if None in times or not times else round(max(times) * 1000, 2)
        print(json.dumps({
            "limit": args.limit, "clients": args.clients, "answered": answered,
            "closed_to_make_room": closed,
            "alive_answered": sum(t is not None for t in alive), "alive_slowest_ms": slowest(alive),
            "healthz_answered": sum(t is not None for t in healthz),
            "healthz_slowest_ms": slowest(healthz), "probes": len(alive),
        }), flush=True)
        for s in sockets:
            s.close()
    finally:
        process.terminate()
        process.wait(timeout=30)


if __name__ == "__main__":
    main()
