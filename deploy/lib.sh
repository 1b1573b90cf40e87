# Shared pieces of the deployment tests; sourced, never run.

# What the service binary supports today. Each switch turns to 1 when the service gains the
# feature (settings, admin listener, graceful drain), and the tests then check it strictly.
has_version_flag=1    # `walletd --version` prints the version and exits 0
has_listen_setting=1  # --listen / WALLETD_LISTEN choose the address (otherwise always :30505)
has_admin_listener=1  # WALLETD_ADMIN_LISTEN serves /healthz, /readyz (503 while draining), /metrics
has_graceful_drain=1  # SIGTERM: stop accepting, finish requests in flight, exit 0

deploy_root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo_root="$(cd "$deploy_root/.." && pwd)"
# Survives between runs (debootstrap root, nothing of the repository's).
deploy_cache="${WALLETD_DEPLOY_CACHE:-/var/cache/walletd-deploy}"

passed=0
failed=0
skipped=0
check() {  # check NAME COMMAND...: runs the command, counts and prints the outcome
  local name="$1"; shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok   $name"
  else
    failed=$((failed + 1)); echo "FAIL $name"
  fi
}
# A check that the service cannot pass yet: reported and counted as skipped, never as passed.
pending() {  # pending NAME WHAT_IT_WAITS_FOR OBSERVED
  skipped=$((skipped + 1)); echo "skip $1 (waits for $2; observed: $3)"
}
summary() {  # the closing line that CI reads; exit status 1 when anything failed
  echo "$passed passed, $failed failed$([ "$skipped" -gt 0 ] && echo ", $skipped skipped")"
  [ "$failed" -eq 0 ]
}

# wait_alive URL [SECONDS]: true once GET URL/alive answers "ok"
wait_alive() {
  local url="$1" deadline=$((SECONDS + ${2:-20}))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ "$(curl -s --max-time 2 "$url/alive" 2>/dev/null)" = "ok" ] && return 0
    sleep 0.2
  done
  return 1
}

# key_routes_work URL: a fresh mnemonic, then the key pair below it, both without "err"
key_routes_work() {
  local url="$1" mnemonic pair
  mnemonic="$(curl -sf --max-time 10 -X POST "$url/createMnemonic" |
    python3 -c 'import json,sys; r=json.load(sys.stdin); assert r["err"]==""; print(r["mnemonic"])')" ||
    return 1
  [ "$(wc -w <<<"$mnemonic")" -eq 12 ] || return 1
  pair="$(curl -sf --max-time 10 "$url/deriveKeyPair" -H 'Content-Type: application/json' \
    -d "{\"mnemonic\":\"$mnemonic\",\"index\":7}")" || return 1
  python3 -c 'import json,sys; r=json.loads(sys.argv[1]); assert r["err"]==""
assert r["priKey"].startswith("-----BEGIN PRIVATE KEY-----") and "PUBLIC KEY" in r["pubKey"]' "$pair"
}

# form_upload_works URL STORE_URL [STORE_URL_HERE]: a form upload through the service into
# the fake store (tools/fakestore, credentials AKIDdeploy / deploy-secret / deploy-token)
# stores the bytes sent. STORE_URL is the store as the service reaches it, STORE_URL_HERE as
# this script does (default: the same). The service writes the file into its working
# directory first, and opens libcurl.
form_upload_works() {
  local url="$1" store="$2" store_here="${3:-$2}" file name reply
  file="$(mktemp)"; name="deploy-$RANDOM$RANDOM.bin"
  head -c 200000 /dev/urandom > "$file"
  reply="$(curl -s --max-time 30 "$url/uploadFileToOst" -F "ostPath=$store/dir/" -F "name=$name" \
    -F tempSecretId=AKIDdeploy -F tempSecretKey=deploy-secret -F sessionToken=deploy-token \
    -F "file=@$file")"
  if [ "$reply" != '{"err":""}' ]; then echo "reply: $reply"; rm -f "$file"; return 1; fi
  curl -sf --max-time 10 "$store_here/_fake/object?key=dir%2F$name" | cmp -s - "$file"
  local rc=$?
  rm -f "$file"
  return $rc
}
fakestore_args=(--secret-id AKIDdeploy --secret-key deploy-secret --session-token deploy-token)

# The Debian mirror apt uses here (deb822 or one-line sources), for debootstrap.
apt_mirror() {
  local uri
  uri="$(awk '
    /^[[:space:]]*$/ { if (suite && uris != "") { print uris; exit } suite = 0; uris = ""; next }
    /^URIs:/ { uris = $2 }
    /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") suite = 1 }
    /^deb[[:space:]]/ { for (i = 2; i <= NF; i++) if ($i == "bookworm") { print $(i - 1); exit } }
    END { if (suite && uris != "") print uris }' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
    /etc/apt/sources.list.d/*.list 2>/dev/null | head -n 1)"
  echo "${uri:-http://deb.debian.org/debian}"
}

# minbase_tarball: prints the path of a Debian 12 minbase root as a tar file, made with
# debootstrap on first use (about 75 s) and kept in the cache for later runs.
minbase_tarball() {
  local tar="$deploy_cache/bookworm-minbase.tar" tmp
  if [ ! -s "$tar" ]; then
    mkdir -p "$deploy_cache"
    tmp="$(mktemp -d "$deploy_cache/debootstrap.XXXXXX")"
    debootstrap --variant=minbase bookworm "$tmp" "$(apt_mirror)" >&2
    rm -rf "$tmp"/var/cache/apt/archives/*.deb "$tmp"/var/lib/apt/lists/*
    tar --numeric-owner -C "$tmp" -cf "$tar.part" . && mv "$tar.part" "$tar"
    rm -rf "$tmp"
  fi
  echo "$tar"
}


free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Container images, shared by the container and Kubernetes tests.
base_image=localhost/walletd-base:bookworm
image="${WALLETD_IMAGE:-localhost/walletd:latest}"
package_image=localhost/walletd-package:latest

podman_setup() {
  bash "$repo_root/scripts/setup.sh" podman buildah runc catatonit debootstrap netavark aardvark-dns iptables
  export CONTAINERS_CONF="$deploy_root/container/containers.conf"
}

# build_images: the base from debootstrap (once), the package image, then the runtime image.
# The package image wraps WALLETD_DEB, a .deb already made (deploy/package/test.sh), where
# it is set; otherwise package.Containerfile compiles the repository's tracked and new
# files (not build trees) into one.
base_image_exists() {
  podman image exists "$base_image" ||
    podman import --change 'CMD ["/bin/bash"]' "$(minbase_tarball)" "$base_image" >/dev/null
}
build_images() {
  local context rc=0
  base_image_exists || return 1
  context="$(mktemp -d)"
  if [ -n "${WALLETD_DEB:-}" ]; then
    cp "$WALLETD_DEB" "$context/walletd.deb"
    printf 'FROM scratch\nCOPY walletd.deb /walletd.deb\n' > "$context/Containerfile"
    podman build -q -t "$package_image" "$context" >/dev/null || rc=$?
  else
    (cd "$repo_root" && git ls-files -z --cached --others --exclude-standard |
      xargs -0 -I{} find {} -maxdepth 0 -type f -print0 | tar --null -T - -cf -) | tar -C "$context" -xf -
    podman build --layers -q -f "$deploy_root/container/package.Containerfile" -t "$package_image" \
      "$context" >/dev/null || rc=$?
  fi
  if [ "$rc" = 0 ]; then
    podman build --layers -q -f "$deploy_root/container/Containerfile" -t "$image" "$context" >/dev/null ||
      rc=$?
  fi
  rm -rf "$context"
  return $rc
}

image_size_mib() {
  podman image inspect --format '{{.Size}}' "$image" | awk '{printf "%.1f", $1 / 1048576}'
}

# exposure_within TENTHS COMMAND...: COMMAND is a `systemd-analyze security` without its
# threshold; passes when it exits 0 with --threshold=TENTHS (20 is an exposure of 2.0) and
# prints its overall exposure line, which it shows.
exposure_within() {
  local tenths="$1" out rc=0; shift
  out="$("$@" --threshold="$tenths" 2>&1)" || rc=$?
  grep 'Overall exposure level' <<<"$out" || { echo "$out"; return 1; }
  [ "$rc" = 0 ]
}

# unit_verifies UNIT_FILE: systemd-analyze verify passes and says nothing (it only warns,
# with status 0, about an unknown or misspelt setting).
unit_verifies() {
  local out
  out="$(systemd-analyze verify "$1" 2>&1)" || { echo "$out"; return 1; }
  [ -z "$out" ] || { echo "$out"; return 1; }
}
