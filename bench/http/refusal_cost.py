"""What one refused request costs the service: refusal_cost.py REFERENCE_WALLETD WALLETD.

For each hostile body (an 8 MiB unknown signatureFormat, 16 MiB of one-letter words for
/validateMnemonic) each binary is started fresh on a free loopback port, sent the body once,
and measured: the reply's size, the console's size, the request's time (best of three) and
the growth of the process's peak resident memory. The reference is the build to compare
with, e.g. the tree before a change, built beside this one.
"""
import json
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

ROUNDS = 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def peak_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmHWM"):
            return int(line.split()[1])
    return 0


def once(binary, path, body):
    port = free_port()
    with tempfile.TemporaryFile() as console:
        process = subprocess.Popen([binary, "--listen", f"127.0.0.1:{port}"], stdout=console,
                                   stderr=subprocess.STDOUT)
        try:
            for _ in range(100):
                try:
                    urllib.request.urlopen(f"http://127.0.0.1:{port}/alive", timeout=1).read()
                    break
                except OSError:
                    time.sleep(0.05)
            before = peak_kib(process.pid)
            request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=body,
                                             headers={"Content-Type": "application/json"})
            start = time.monotonic()
            reply = urllib.request.urlopen(request, timeout=120).read()
            seconds = time.monotonic() - start
            grown = (peak_kib(process.pid) - before) / 1024
        finally:
            process.terminate()
            process.wait(10)
        console.seek(0)
        return len(reply), len(console.read()), seconds, grown


def main():
    reference, measured = sys.argv[1], sys.argv[2]
    key = ("-----BEGIN PRIVATE KEY-----\nMIGHAgEAMBMGByqGSM49AgEGCCqBHM9VAYItBG0wawIBAQQgOQAAAAAA"
           "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAehRANCAAS5\n-----END PRIVATE KEY-----\n")
    cases = {
        "8 MiB signatureFormat": ("/signByPriKey", {"priKey": key, "data": "aa",
                                                   "signatureFormat": "x" * (8 << 20)}),
        "16 MiB one-letter words": ("/validateMnemonic", {"mnemonic": " ".join(["a"] * (8 << 20))}),
    }
    for name, (path, fields) in cases.items():
        body = json.dumps(fields).encode()
        results = {}
        for label, binary in (("reference", reference), ("measured", measured)):
            runs = [once(binary, path, body) for _ in range(ROUNDS)]
            results[label] = min(runs, key=lambda run: run[2])
            reply, console, seconds, grown = results[label]
            print(f"{name:24} {label:9} reply {reply:>9} B  console {console:>9} B  "
                  f"{seconds * 1000:7.1f} ms  peak +{grown:6.1f} MiB")
        ref, new = results["reference"], results["measured"]
        print(f"{name:24} ratios    reply {new[0] / ref[0]:.2g}  console {new[1] / ref[1]:.2g}  "
              f"time {new[2] / ref[2]:.2f}  peak growth {new[3] / max(ref[3], 0.1):.2f}")


if __name__ == "__main__":
    main()
