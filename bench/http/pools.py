#!/usr/bin/env python3
"""What the service's pools keep apart, measured against one walletd binary on 127.0.0.1:30505
(run it in a network namespace of its own: pools.sh does). Every load is bounded in count
and time.

  uploads: the latency of POST /deriveKeyPairs (20 indexes) and POST /signBatch (10 items),
           first alone, then while UPLOADS uploads wait on the local fake store, which answers
           their existence check (HEAD) after HEAD_DELAY_S seconds.
  singles: the latency of single requests, first alone, then while another client keeps a
           1,000-item /signBatch running: POST /signByPriKey (served on an I/O thread) and
           POST /sm3Hash with a body above 256 KiB (served on the CPU pool). The delay is
           given in items: one item's time is a batch's time times the cores over its items.
  cores:   1,000-item /signBatch throughput of one client (wrk, one connection), the service
           held to one core and to two (taskset), alternated for ROUNDS rounds.
"""

import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PORT = 30505
MNEMONIC = ("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
            "abandon about")
SECRET_ID, SECRET_KEY, TOKEN = "AKIDbench", "bench-secret", "bench-token"


def keep_clients_off(cores):
    """Runs this process and its children (wrk) on the cores the service does not use."""
    if not cores:
        return
    used = set()
    for part in cores.split(","):
        first, _, last = part.partition("-")
        used.update(range(int(first), int(last or first) + 1))
    others = os.sched_getaffinity(0) - used
    if others:
        os.sched_setaffinity(0, others)


class Service:
    def __init__(self, binary, cores, log_dir):
        command = (["taskset", "-c", cores] if cores else []) + [binary]
        self.out = open(os.path.join(log_dir, "walletd.out"), "ab")
        self.process = subprocess.Popen(command, stdout=self.out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                if request("GET", "/alive", timeout=1)[0] == 200:
                    return
            except OSError:
                time.sleep(0.05)
        self.stop()
        sys.exit("walletd did not start")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.out.close()


def request(method, path, body=None, timeout=30, connection=None, port=PORT):
    """(status, body bytes, seconds); on a kept `connection` when given."""
    own = connection is None
    if own:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Content-Type": "application/json"} if body is not None else {}
    data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
    start = time.perf_counter()
    try:
        connection.request(method, path, data, headers)
        reply = connection.getresponse()
        content = reply.read()
        return reply.status, content, time.perf_counter() - start
    finally:
        if own:
            connection.close()


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def sign_items(count):
    pri_key = json.loads(request("POST", "/deriveKeyPair", {"mnemonic": MNEMONIC, "index": 7})[1])["priKey"]
    return pri_key, [{"priKey": pri_key, "data": f"a text of about sixty-four bytes to sign, item {i:04d}"}
                     for i in range(count)]


def key_route_latencies(rounds, timeout):
    """Seconds of each round of the two routes; None for a round with no answer in time."""
    _, items = sign_items(10)
    routes = {
        "/deriveKeyPairs (20 indexes)": ("/deriveKeyPairs", {"mnemonic": MNEMONIC, "from": 0, "count": 20}),
        "/signBatch (10 items)": ("/signBatch", {"items": items}),
    }
    seconds = {name: [] for name in routes}
    for _ in range(rounds):
        for name, (path, body) in routes.items():
            try:
                status, content, took = request("POST", path, body, timeout=timeout)
                ok = status == 200 and json.loads(content)["err"] == ""
                seconds[name].append(took if ok else None)
            except OSError:  # no answer within the timeout
                seconds[name].append(None)
                return seconds
    return seconds


def uploads(args):
    store_dir = tempfile.mkdtemp(prefix="pools-store-")
    store = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools/fakestore/fakestore.py"), "--port", "0",
                              "--dir", store_dir, "--secret-id", SECRET_ID, "--secret-key", SECRET_KEY,
                              "--session-token", TOKEN], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    store_port = int(store.stdout.readline())
    service = Service(args.binary, args.cores, args.work)
    try:
        reference = key_route_latencies(args.rounds, timeout=args.timeout)
        request("POST", "/_fake/config", json.dumps({"head_delay_ms": int(args.head_delay_s * 1000)}).encode(),
                port=store_port)
        path = os.path.join(args.work, "upload.bin")
        with open(path, "wb") as f:
            f.write(b"x" * 1024)
        replies = []
        lock = threading.Lock()

        def upload(i):
            body = {"ostPath": f"http://127.0.0.1:{store_port}/held/{i}", "tempSecretId": SECRET_ID,
                    "tempSecretKey": SECRET_KEY, "sessionToken": TOKEN, "filePath": path}
            try:
                status = request("POST", "/uploadToOst", body, timeout=args.head_delay_s * 3 + 30)[0]
            except OSError:
                status = -1
            with lock:
                replies.append(status)

        threads = [threading.Thread(target=upload, args=(i,), daemon=True) for i in range(args.uploads)]
        for thread in threads:
            thread.start()
        # Until as many existence checks wait at the store as the service takes at once.
        deadline = time.monotonic() + 20
        heads = 0
        while time.monotonic() < deadline:
            log = json.loads(request("GET", "/_fake/log", port=store_port)[1])
            heads = sum(1 for entry in log if entry["method"] == "HEAD")
            if heads >= min(args.uploads, 64):
                break
            time.sleep(0.1)
        time.sleep(0.5)
        with lock:
            answered_before = len(replies)
        held = key_route_latencies(args.rounds, timeout=args.timeout)
        with lock:
            answered_during = len(replies) - answered_before
        request("POST", "/_fake/config", json.dumps({"head_delay_ms": 0}).encode(), port=store_port)
        for thread in threads:
            thread.join(timeout=args.head_delay_s * 3 + 60)
        print(f"{args.uploads} uploads, existence check answered after {args.head_delay_s:g} s; "
              f"{heads} checks waiting at the store when measured; uploads answered before / during the "
              f"measurement: {answered_before} / {answered_during}; upload statuses: "
              f"{ {s: replies.count(s) for s in sorted(set(replies))} }")
        print(f"{'route':30} {'alone p50':>10} {'alone max':>10} {'held p50':>10} {'held max':>10} "
              f"{'held max / 1 s':>15}")
        for name in reference:
            alone = [s for s in reference[name] if s is not None]
            during = held[name]
            if any(s is None for s in during):
                print(f"{name:30} {statistics.median(alone) * 1e3:8.2f}ms {max(alone) * 1e3:8.2f}ms "
                      f"{'no answer in ' + str(args.timeout) + ' s':>21}")
                continue
            print(f"{name:30} {statistics.median(alone) * 1e3:8.2f}ms {max(alone) * 1e3:8.2f}ms "
                  f"{statistics.median(during) * 1e3:8.2f}ms {max(during) * 1e3:8.2f}ms {max(during):15.4f}")
    finally:
        service.stop()
        store.terminate()
        store.wait()
        subprocess.run(["rm", "-rf", store_dir])


def single_latencies(connection, path, body, seconds, limit=20000):
    took = []
    end = time.monotonic() + seconds
    while time.monotonic() < end and len(took) < limit:
        status, content, t = request("POST", path, body, connection=connection)
        assert status == 200, content[:200]
        took.append(t)
    return took


def singles(args):
    service = Service(args.binary, args.cores, args.work)
    cores = len(os.sched_getaffinity(service.process.pid))
    try:
        pri_key, items = sign_items(1000)
        batch = json.dumps({"items": items}).encode()
        sign = json.dumps({"priKey": pri_key, "data": "a text of about sixty-four bytes to sign"}).encode()
        large = json.dumps({"data": "QUJD" * (300 * 1024 // 4)}).encode()  # 300 KiB: the CPU pool
        cases = [("/signByPriKey (I/O thread)", "/signByPriKey", sign),
                 ("/sm3Hash 300 KiB (CPU pool)", "/sm3Hash", large)]
        connection = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
        alone = {name: single_latencies(connection, path, body, args.seconds) for name, path, body in cases}

        # The batch client is a process of its own (wrk): a thread of this one would hold the
        # interpreter's lock for milliseconds at a time, in the singles' measurement.
        body_file = os.path.join(args.work, "sign_batch.json")
        with open(body_file, "wb") as f:
            f.write(batch)
        env = dict(os.environ, WRK_PATH="/signBatch", WRK_BODY_FILE=body_file)
        batcher = subprocess.Popen(["wrk", "-t1", "-c1", f"-d{int(args.seconds * len(cases) + 2)}s", "--latency", "-s",
                                    os.path.join(HERE, "post_body.lua"), f"http://127.0.0.1:{PORT}"],
                                   env=env, stdout=subprocess.PIPE, text=True)
        time.sleep(1)
        during = {name: single_latencies(connection, path, body, args.seconds) for name, path, body in cases}
        out, _ = batcher.communicate(timeout=args.seconds * len(cases) + 60)
        if "Non-2xx" in out:
            sys.exit("non-2xx batch replies: " + out)
        runs = int(next(l.split()[0] for l in out.splitlines() if "requests in" in l))
        median = next(l.split()[1] for l in out.splitlines() if l.strip().startswith("50%"))
        scale = {"us": 1e-6, "ms": 1e-3, "s": 1}
        unit = next(u for u in ("us", "ms", "s") if median.endswith(u))
        batch_seconds = [float(median[: -len(unit)]) * scale[unit]]
        item = statistics.median(batch_seconds) * cores / 1000
        print(f"service on {cores} cores; 1,000-item batch: {runs} runs, median "
              f"{statistics.median(batch_seconds) * 1e3:.1f} ms; one item's time on one core "
              f"{item * 1e6:.1f} us")
        print(f"{'single request':30} {'n':>6} {'alone p50':>10} {'with p50':>10} {'alone p99':>10} "
              f"{'with p99':>10} {'p50 delay/item':>15} {'p99 delay/item':>15}")
        for name, _, _ in cases:
            a, d = alone[name], during[name]
            p50 = (statistics.median(d) - statistics.median(a)) / item
            p99 = (percentile(d, 0.99) - percentile(a, 0.99)) / item
            print(f"{name:30} {len(d):6} {statistics.median(a) * 1e6:8.0f}us {statistics.median(d) * 1e6:8.0f}us "
                  f"{percentile(a, 0.99) * 1e6:8.0f}us {percentile(d, 0.99) * 1e6:8.0f}us {p50:15.2f} {p99:15.2f}")
    finally:
        service.stop()


def cores(args):
    body_file = os.path.join(args.work, "sign_batch.json")
    one, both = args.cores.split(",")[0], args.cores
    ratios = []
    print(f"{'round':>5} {'cores ' + one + ' batches/s':>18} {'cores ' + both + ' batches/s':>20} {'ratio':>7}")
    for round_number in range(1, args.rounds + 1):
        rates = {}
        for pinned in (one, both):
            service = Service(args.binary, pinned, args.work)
            try:
                if not os.path.exists(body_file):
                    with open(body_file, "w") as f:
                        json.dump({"items": sign_items(1000)[1]}, f)
                env = dict(os.environ, WRK_PATH="/signBatch", WRK_BODY_FILE=body_file)
                wrk = ["wrk", "-t1", "-c1", f"-d{args.seconds:g}s", "-s", os.path.join(HERE, "post_body.lua"),
                       f"http://127.0.0.1:{PORT}"]
                subprocess.run(wrk[:3] + ["-d1s"] + wrk[4:], env=env, capture_output=True, check=True)  # warm
                out = subprocess.run(wrk, env=env, capture_output=True, text=True, check=True).stdout
                if "Non-2xx" in out:
                    sys.exit("non-2xx replies: " + out)
                rates[pinned] = float(next(l.split()[1] for l in out.splitlines() if l.startswith("Requests/sec:")))
            finally:
                service.stop()
        ratio = rates[both] / rates[one]
        ratios.append(ratio)
        print(f"{round_number:5} {rates[one]:18.2f} {rates[both]:20.2f} {ratio:7.3f}")
    print(f"{'median':>5} {'':18} {'':20} {statistics.median(ratios):7.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("what", choices=["uploads", "singles", "cores"])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--cores", default="", help="taskset list for the service (cores: two, the first alone)")
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--uploads", type=int, default=100)
    parser.add_argument("--head-delay-s", type=float, default=20)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--timeout", type=float, default=30)
    parser.add_argument("--seconds", type=float, default=5)
    args = parser.parse_args()
    keep_clients_off(args.cores)
    {"uploads": uploads, "singles": singles, "cores": cores}[args.what](args)


if __name__ == "__main__":
    main()
