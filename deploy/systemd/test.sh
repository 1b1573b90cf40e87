#!/usr/bin/env bash
# Runs the packaged unit under a real systemd. systemd is not the init of this machine, so
# it runs as the init of a podman container made from the Debian base with the package
# installed by apt. Checks that the service starts and serves, its sandbox as the kernel
# sees it, the exposure score of the loaded unit, Restart=always after a crash and while the
# port is taken (the service exits 1 then), and the stop by SIGTERM.
#   deploy/systemd/test.sh [walletd_VERSION_ARCH.deb]   (default: WALLETD_DEB, else the one in
#                                                         build-package/, made by
#                                                         deploy/package/test.sh)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
podman_setup
deb="$(readlink -f "${1:-${WALLETD_DEB:-$(ls "$repo_root"/build-package/walletd_*.deb | tail -n 1)}}")"

container="walletd-systemd-test-$$"
scratch="$(mktemp -d)"
cleanup() {
  podman rm -f -t 0 "$container" >/dev/null 2>&1
  [ -n "${blocker:-}" ] && kill "$blocker" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

base_image_exists
cp "$deb" "$scratch/walletd.deb"
cat > "$scratch/Containerfile" <<EOF
FROM $base_image
COPY walletd.deb /tmp/walletd.deb
RUN apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      systemd systemd-sysv /tmp/walletd.deb && rm -rf /var/lib/apt/lists/* /tmp/walletd.deb
EOF
podman build -q -t localhost/walletd-systemd:test "$scratch" >/dev/null
podman run -d --name "$container" --systemd=always localhost/walletd-systemd:test /sbin/init >/dev/null
in_container() { podman exec "$container" "$@"; }
# The host's tools in the container's network namespace: its loopback, not the machine's.
host_pid="$(podman inspect --format '{{.State.Pid}}' "$container")"
in_netns() { nsenter -t "$host_pid" -n "$@"; }
export -f wait_alive key_routes_work
main_pid() { in_container systemctl show -p MainPID --value walletd; }

booted() {
  local state
  for _ in $(seq 60); do
    state="$(in_container systemctl is-system-running 2>/dev/null || true)"
    [ "$state" = running ] || [ "$state" = degraded ] && return 0
    sleep 0.5
  done
  return 1
}
check "systemd boots as the container's init" booted
check "systemctl start walletd" in_container systemctl start walletd
check "the service answers /alive and the key routes" \
  in_netns bash -c 'wait_alive http://127.0.0.1:30505 20 && key_routes_work http://127.0.0.1:30505'
if [ "$has_admin_listener" = 1 ]; then
  check "/readyz on the loopback admin port answers 200" \
    in_netns curl -sf http://127.0.0.1:30506/readyz -o /dev/null
fi

pid="$(main_pid)"
status_has() { in_container grep -Eq "$1" "/proc/$pid/status"; }
check "a dynamic user (61184-65519), not root" \
  bash -c '[ "$1" -ge 61184 ] && [ "$1" -le 65519 ]' _ \
  "$(in_container awk '/^Uid:/ {print $2}' "/proc/$pid/status")"
check "no capabilities" status_has '^CapEff:\s+0+$'
check "no_new_privs and a seccomp filter" \
  bash -c 'grep -q "^NoNewPrivs:\s*1" <<<"$1" && grep -q "^Seccomp:\s*2" <<<"$1"' _ \
  "$(in_container cat "/proc/$pid/status")"
check "working directory /var/tmp" test "$(in_container readlink "/proc/$pid/cwd")" = /var/tmp
# In the service's own namespaces (PrivateUsers gives it a user namespace, which owns its
# mount namespace): its /var/tmp is writable, the system is not.
check "/var/tmp writable, /usr read-only, in the service's view" in_container nsenter -t "$pid" -U -m \
  sh -c 'touch /var/tmp/probe && rm /var/tmp/probe && ! touch /usr/probe 2>/dev/null'
check "exposure score of the loaded unit at most 2.0" \
  exposure_within 20 in_container systemd-analyze security walletd

# Restart=always: after a crash...
in_container systemctl kill --signal=SIGKILL walletd
restarted() {
  for _ in $(seq 50); do
    local now; now="$(main_pid)"
    [ "$now" != 0 ] && [ "$now" != "$pid" ] && in_netns bash -c 'wait_alive http://127.0.0.1:30505 5' &&
      return 0
    sleep 0.2
  done
  return 1
}
check "restarted after SIGKILL and serving" restarted

# ...and while the port is taken, where the service exits with status 1.
in_container systemctl stop walletd
# nsenter runs python3 in its place, so $! is the process holding the port.
nsenter -t "$host_pid" -n python3 -c 'import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 30505)); s.listen(); time.sleep(60)' &
blocker=$!
sleep 0.5
in_container systemctl reset-failed walletd 2>/dev/null || true
in_container systemctl start walletd
sleep 5
restarts="$(in_container systemctl show -p NRestarts --value walletd)"
check "port taken: exits 1 and is restarted (${restarts} restarts in 5 s)" test "$restarts" -ge 1
kill "$blocker"; wait "$blocker" 2>/dev/null || true; blocker=""
check "serves once the port is free again" in_netns bash -c 'wait_alive http://127.0.0.1:30505 10'

# SIGTERM by systemctl stop: the drain exits 0 well before TimeoutStopSec. systemd counts a
# death by SIGTERM as clean too, and says how the process ended only at debug level.
in_container systemd-analyze log-level debug
started=$SECONDS
in_container systemctl stop walletd
ended="$(in_container journalctl -u walletd -o cat --no-pager |
  grep -o 'Main process exited, code=[a-z]*, status=[^ ]*' | tail -n 1)"
echo "stopped in $((SECONDS - started)) s: $ended"
if [ "$has_graceful_drain" = 1 ]; then
  check "SIGTERM: exited with status 0" grep -q 'code=exited, status=0/SUCCESS' <<<"$ended"
else
  pending "SIGTERM: exited with status 0" "the graceful drain" "${ended#Main process exited, }"
fi

summary
