"""Opens many idle keep-alive connections to walletd, then measures a fresh request.

Every connection sends one GET /alive and reads its reply, so it is a served keep-alive
connection, then stays open and silent. Everything is bounded: at most --connections
sockets, 60 s in all.
"""
import argparse
import resource
import socket
import statistics
import sys
import time

REQUEST = b"GET /alive HTTP/1.1\r\nHost: bench\r\n\r\n"
DEADLINE_SECONDS = 60


def memory_kib(pid, field):
    """A field of /proc/PID/status in KiB: VmRSS (all resident pages) or RssAnon (the
    process's own memory, without the shared library pages that every process maps)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def memory_text(pid):
    return (f"VmRSS {memory_kib(pid, 'VmRSS') / 1024:.1f} MiB, "
            f"RssAnon {memory_kib(pid, 'RssAnon') / 1024:.1f} MiB")


def read_reply(sock):
    data = b""
    while b"\r\n\r\nok" not in data:
        chunk = sock.recv(4096)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk


def fresh_request_ms(port):
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(REQUEST)
        read_reply(sock)
    return (time.perf_counter() - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--connections", type=int, default=5000)
    parser.add_argument("--port", type=int, default=30505)
    parser.add_argument("--pid", type=int, required=True)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    deadline = time.monotonic() + DEADLINE_SECONDS

    print(f"walletd before: {memory_text(args.pid)}")
    before = [fresh_request_ms(args.port) for _ in range(20)]
    idle = []
    for _ in range(args.connections):
        if time.monotonic() > deadline:
            sys.exit("time limit reached while connecting")
        sock = socket.create_connection(("127.0.0.1", args.port), timeout=10)
        sock.sendall(REQUEST)
        read_reply(sock)
        idle.append(sock)
    time.sleep(1)
    memory = memory_text(args.pid)
    during = [fresh_request_ms(args.port) for _ in range(20)]
    print(f"idle keep-alive connections: {len(idle)}")
    print(f"walletd with them: {memory} (target < 10 MiB)")
    print(f"GET /alive on a new connection, median of 20: {statistics.median(before):.2f} ms "
          f"without idle clients, {statistics.median(during):.2f} ms with them "
          f"(max {max(during):.2f} ms)")
    for sock in idle:
        sock.close()


if __name__ == "__main__":
    main()
