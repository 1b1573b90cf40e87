#!/usr/bin/env bash
# Builds the container image (deploy/container/Containerfile), runs it, calls it through a
# port published on loopback, uploads a form file through it into a fake object store in
# the same pod, stops it with SIGTERM and checks that it ended gracefully.
# Needs root: podman with the runc runtime and the limits of containers.conf here.
# Slow on first run (debootstrap, build packages, a full compile); later runs reuse all three.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
podman_setup

pod="walletd-test-$$"
store=""
cleanup() {
  [ -n "$store" ] && kill "$store" 2>/dev/null
  podman pod rm -f -t 0 "$pod" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 143' TERM INT

started=$SECONDS
check "image builds" build_images
echo "build: $((SECONDS - started)) s; image $image: $(image_size_mib) MiB"

port="$(free_port)"
# Until the service can choose its address it listens on 30505 inside the pod.
cport=30505
[ "$has_listen_setting" = 1 ] && cport="$port"
admin_port="$(free_port)"
store_port="$(free_port)"
publish=(-p "127.0.0.1:$port:$cport" -p "127.0.0.1:$store_port:9000")
[ "$has_admin_listener" = 1 ] && publish+=(-p "127.0.0.1:$admin_port:$admin_port")
podman pod create --name "$pod" "${publish[@]}" >/dev/null
podman run -d --pod "$pod" --name "$pod-svc" \
  -e "WALLETD_LISTEN=:$cport" -e "WALLETD_ADMIN_LISTEN=:$admin_port" "$image" >/dev/null
url="http://127.0.0.1:$port"
host_pid="$(podman inspect --format '{{.State.Pid}}' "$pod-svc")"
# The fake object store shares the pod's loopback with the service: the machine's Python
# in the pod's network namespace (nsenter runs it in its place, so $! is the store).
nsenter -t "$host_pid" -n python3 "$repo_root/tools/fakestore/fakestore.py" --host 0.0.0.0 --port 9000 \
  "${fakestore_args[@]}" >/dev/null 2>&1 &
store=$!

check "GET /alive through the published port" wait_alive "$url" 30
check "POST /createMnemonic then /deriveKeyPair" key_routes_work "$url"

check "the service is PID 1 of its container" \
  bash -c 'awk "/^NSpid:/ {exit \$NF != 1}" "/proc/$1/status"' _ "$host_pid"
check "the service runs as user 10001, not root" \
  bash -c '[ "$(stat -c %u "/proc/$1")" = 10001 ]' _ "$host_pid"
check "its descriptor limit is the configured 4096" \
  bash -c 'grep -Eq "^Max open files +4096 +4096" "/proc/$1/limits"' _ "$host_pid"

# The form route writes its temporary file into the working directory, then uploads it.
check "POST /uploadFileToOst stores the file" \
  form_upload_works "$url" "http://127.0.0.1:9000" "http://127.0.0.1:$store_port"
check "the image carries the CA certificates" \
  podman run --rm --entrypoint /usr/bin/test "$image" -s /etc/ssl/certs/ca-certificates.crt

if [ "$has_admin_listener" = 1 ]; then
  check "admin /healthz and /readyz answer 200" bash -c \
    'curl -sf "http://127.0.0.1:$1/healthz" >/dev/null && curl -sf "http://127.0.0.1:$1/readyz" >/dev/null' \
    _ "$admin_port"
fi

# SIGTERM (the image's stop signal) reaches the service as PID 1: it must drain and exit 0
# well within its 30 s drain deadline. As PID 1 a signal without a handler is ignored, so
# until the drain exists podman ends the container with SIGKILL after the short wait below.
stop_wait=40
[ "$has_graceful_drain" = 1 ] || stop_wait=5
stopped=$SECONDS
podman stop -t "$stop_wait" "$pod-svc" >/dev/null
exit_code="$(podman inspect --format '{{.State.ExitCode}}' "$pod-svc")"
echo "stopped in $((SECONDS - stopped)) s with exit status $exit_code"
if [ "$has_graceful_drain" = 1 ]; then
  check "SIGTERM: exit status 0 before the stop timeout" \
    test "$exit_code" = 0 -a "$((SECONDS - stopped))" -lt "$stop_wait"
else
  pending "SIGTERM: exit status 0 before the stop timeout" "the graceful drain" "exit status $exit_code"
fi

echo "image size: $(image_size_mib) MiB"
summary
