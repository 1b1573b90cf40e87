#!/usr/bin/env bash
# Checks the Kubernetes manifests as far as a machine without a cluster allows:
#   - every manifest against the API schema, unknown fields included (check-schemas.mjs,
#     with npm packages), and the checker itself catches a misspelt field;
#   - `podman kube play` runs the Deployment's pod from the image that
#     deploy/container/test.sh builds; the test calls it through loopback ports and reads
#     its security settings from /proc.
# Needs root; builds the image first when it is missing.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
here="$deploy_root/kubernetes"
podman_setup

# Pinned versions, installed once into the cache.
npm_dir="$deploy_cache/npm"
npm_packages=(kubernetes-models@5.1.0 @kubernetes/client-node@1.4.0 js-yaml@4.1.0)
if [ ! -d "$npm_dir/node_modules/@kubernetes/client-node" ]; then
  mkdir -p "$npm_dir"
  (cd "$npm_dir" && npm install --no-audit --no-fund --silent "${npm_packages[@]}")
fi
cp "$here/check-schemas.mjs" "$npm_dir/"
schema_check() { (cd "$npm_dir" && node check-schemas.mjs "$@"); }

scratch="$(mktemp -d)"
kube_file="$scratch/deployment.yaml"
# The pods that `podman kube play` names after the Deployment: removed on every exit, and
# before the play, in case an earlier run was killed before its own cleanup could run.
pods=(walletd-pod-0 walletd-pod-1 walletd-pod-2)
remove_pods() { podman pod rm -f -t 0 "${pods[@]}" >/dev/null 2>&1 || true; }
cleanup() {
  [ -f "$kube_file" ] && podman kube down "$kube_file" >/dev/null 2>&1
  remove_pods
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

check "every manifest passes the schema check" schema_check "$here"/*.yaml
sed 's/readinessProbe:/readinesProbe:/' "$here/deployment.yaml" > "$scratch/misspelt.yaml"
refuses_misspelt() { ! schema_check "$scratch/misspelt.yaml" >/dev/null; }
check "the schema check refuses a misspelt field" refuses_misspelt

podman image exists "$image" || check "image builds" build_images
# The manifest as shipped, with the image built here in place of the registry's and without
# the container's port list: podman would publish every listed port on the same port of the
# machine (Kubernetes publishes none), which three replicas cannot share. The probes name
# their port by number instead.
python3 - "$here/deployment.yaml" "$kube_file" "$image" <<'PY'
import sys, yaml
source, target, image = sys.argv[1:]
doc = yaml.safe_load(open(source))
container = doc["spec"]["template"]["spec"]["containers"][0]
container["image"] = image
numbers = {p["name"]: p["containerPort"] for p in container.pop("ports")}
for probe in ("readinessProbe", "livenessProbe"):
    get = container[probe]["httpGet"]
    get["port"] = numbers.get(get["port"], get["port"])
yaml.safe_dump(doc, open(target, "w"))
PY
remove_pods
# podman logs that it cannot add the probes as health checks without systemd; they do not run.
check "podman kube play starts the Deployment's three pods" \
  bash -c 'podman kube play "$1" >/dev/null 2>&1' _ "$kube_file"

# Each replica is called inside its pod's network namespace, on the pod's own loopback.
export -f wait_alive key_routes_work
for replica in 0 1 2; do
  container="walletd-pod-$replica-walletd"
  host_pid="$(podman inspect --format '{{.State.Pid}}' "$container")"
  in_pod() { nsenter -t "$host_pid" -n "$@"; }
  check "pod $replica: GET /alive" in_pod bash -c 'wait_alive http://127.0.0.1:30505 30'
  check "pod $replica: POST /createMnemonic then /deriveKeyPair" \
    in_pod bash -c 'key_routes_work http://127.0.0.1:30505'
  if [ "$has_admin_listener" = 1 ]; then
    check "pod $replica: /healthz and /readyz on the admin port answer 200" in_pod bash -c \
      'curl -sf http://127.0.0.1:30506/healthz >/dev/null && curl -sf http://127.0.0.1:30506/readyz >/dev/null'
  fi
done

# The security context, as the kernel sees it (the last replica).
status_has() { grep -Eq "$2" "/proc/$1/status"; }
check "runs as user 10001" status_has "$host_pid" '^Uid:\s+10001\s'
check "no capabilities at all" status_has "$host_pid" '^CapEff:\s+0+$'
check "no privilege escalation (no_new_privs)" status_has "$host_pid" '^NoNewPrivs:\s+1$'
check "seccomp filter in force" status_has "$host_pid" '^Seccomp:\s+2$'
check "root filesystem is read-only" bash -c '! podman exec "$1" /usr/bin/touch /probe 2>/dev/null' _ "$container"
check "working directory (emptyDir) is writable" \
  podman exec -w /var/lib/walletd "$container" /usr/bin/touch probe

summary
