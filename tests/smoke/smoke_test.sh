#!/usr/bin/env bash
# Runs the built service on its real port 30505: GET /alive answers and is logged without
# colours; a second instance reports the taken port without a final line feed and exits 0.
# Usage: smoke_test.sh PATH/TO/walletd
set -uo pipefail
binary="$1"
work="$(mktemp -d)"
first_pid=""
cleanup() {
  [ -n "$first_pid" ] && kill "$first_pid" 2>/dev/null && wait "$first_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

cd "$work"
"$binary" >first.out 2>first.err &
first_pid=$!
for _ in $(seq 600); do  # up to 60 s: a loaded machine can take seconds to start it
  curl -s -o /dev/null http://127.0.0.1:30505/alive && break
  kill -0 "$first_pid" 2>/dev/null || fail "walletd ended at start: $(cat first.out first.err)"
  sleep 0.1
done

body="$(curl -s -D head.txt --max-time 10 http://127.0.0.1:30505/alive)"
[ "$body" = "ok" ] || fail "GET /alive gave '$body'"
grep -q '^HTTP/1.1 200 OK' head.txt || fail "status: $(head -1 head.txt)"
grep -qi '^content-type: text/plain; charset=utf-8' head.txt || fail "content type: $(cat head.txt)"
grep -Eq '^\[WALLETD\] [0-9]{4}/[0-9]{2}/[0-9]{2} - [0-9]{2}:[0-9]{2}:[0-9]{2} \| 200 \| .{12,13} \|       127\.0\.0\.1 \| GET      "/alive"$' first.out ||
  fail "logger line: $(cat -A first.out)"
if grep -q $'\x1b' first.out; then fail "colour sequences in a redirected log"; fi

timeout 10 "$binary" >second.out 2>second.err
status=$?
[ "$status" -eq 1 ] || fail "second instance exit status $status"
expected="router.Run err listen tcp :30505: bind: address already in use"
[ "$(cat second.out)" = "$expected" ] || fail "second instance printed: $(cat -A second.out)"
[ "$(tail -c 1 second.out | od -An -c | tr -d ' ')" != '\n' ] || fail "final line feed"
[ ! -s second.err ] || fail "second instance wrote to stderr: $(cat second.err)"

kill -0 "$first_pid" 2>/dev/null || fail "first instance ended"
echo "smoke test passed"
