#!/usr/bin/env bash
# Builds the Debian package and tests it as a machine that installs it would:
#   - the layout (binary, systemd unit, docs);
#   - lintian reports no error;
#   - unpacked, the binary serves and the unit passes `systemd-analyze verify`;
#   - installed with apt into a fresh Debian 12 minbase root (debootstrap), which has none of
#     the libraries: apt must pull every one from Depends, and the binary must serve there.
# Usage: deploy/package/test.sh
#   WALLETD_PACKAGE_BUILD=DIR  package a Release tree already configured with
#                              -DWALLETD_HARDEN=ON -DCMAKE_INSTALL_PREFIX=/usr (scripts/test.sh
#                              passes its build/); without it, build-package/ is made here.
# The .deb is left in the tree (the unit and image tests take it from there).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
bash "$repo_root/scripts/setup.sh" lintian debootstrap iproute2

build="${WALLETD_PACKAGE_BUILD:-$repo_root/build-package}"
if [ -z "${WALLETD_PACKAGE_BUILD:-}" ]; then
  bash "$repo_root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DWALLETD_TESTS=OFF \
    -DWALLETD_HARDEN=ON -DCMAKE_INSTALL_PREFIX=/usr
else
  # A tree that would give a package unlike the one shipped is refused, not packaged.
  for setting in WALLETD_HARDEN:BOOL=ON CMAKE_INSTALL_PREFIX:PATH=/usr WALLETD_SANITIZE:BOOL=OFF; do
    grep -qx "$setting" "$build/CMakeCache.txt" ||
      { echo "$build is not configured with ${setting%%:*}=${setting#*=}" >&2; exit 1; }
  done
  grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$build/CMakeCache.txt" ||
    { echo "$build is not a Release build" >&2; exit 1; }
  cmake --build "$build" --parallel "$(nproc)" --target walletd package_manual package_changelog
fi
rm -f "$build"/walletd_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb="$(ls "$build"/walletd_*.deb)"
echo "package: $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb --field "$deb" Depends

scratch="$(mktemp -d)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

has_files() {
  local listing
  listing="$(dpkg-deb --contents "$deb" | awk '{print $6}')"
  for f in ./usr/bin/walletd ./usr/lib/systemd/system/walletd.service \
           ./usr/share/doc/walletd/copyright ./usr/share/doc/walletd/changelog.gz \
           ./usr/share/doc/walletd/README.md ./usr/share/doc/walletd/DEPLOYMENT.md \
           ./usr/share/man/man1/walletd.1.gz; do
    grep -qx "$f" <<<"$listing" || { echo "missing $f"; return 1; }
  done
}
check "package holds the binary, the unit, the docs and the manual page" has_files
changelog_names_version() {
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/walletd/changelog.gz | gzip -dc |
    head -n 1 | grep -qF "walletd ($(dpkg-deb --field "$deb" Version))"
}
check "the changelog's latest entry is the package's version" changelog_names_version

lintian_clean() {
  # Warnings are printed and kept (see deploy/README.md); an error fails the check.
  lintian --fail-on error --info "$deb" | tee "$scratch/lintian.txt"
}
check "lintian: no errors" lintian_clean

# serves_in_netns COMMAND...: starts the binary in a private network namespace (so the fixed
# port 30505 never meets another process's) beside a fake object store, and checks /alive,
# the key routes and a form upload (which needs the libcurl that the binary opens late).
serves_in_netns() {
  unshare -n bash -c '
    source "$1"; shift
    ip link set lo up
    python3 "$repo_root/tools/fakestore/fakestore.py" --port 9000 "${fakestore_args[@]}" >/dev/null &
    store=$!
    (cd "$(mktemp -d)" && exec "$@") >/dev/null 2>&1 &
    trap "kill $! $store 2>/dev/null" EXIT
    wait_alive http://127.0.0.1:30505 20 && key_routes_work http://127.0.0.1:30505 &&
      form_upload_works http://127.0.0.1:30505 http://127.0.0.1:9000' \
    _ "$deploy_root/lib.sh" "$@"
}
dpkg-deb -x "$deb" "$scratch/unpacked"
check "unpacked binary serves /alive, the key routes and an upload" \
  serves_in_netns "$scratch/unpacked/usr/bin/walletd"
if [ "$has_version_flag" = 1 ]; then
  check "unpacked binary: --version" bash -c '"$1" --version | grep -q "^walletd "' _ \
    "$scratch/unpacked/usr/bin/walletd"
fi

# The unit as installed, with ExecStart pointing at the unpacked binary.
installed_unit_verifies() {
  mkdir -p "$scratch/unit"
  sed "s|^ExecStart=/usr/bin/walletd|ExecStart=$scratch/unpacked/usr/bin/walletd|" \
    "$scratch/unpacked/usr/lib/systemd/system/walletd.service" > "$scratch/unit/walletd.service"
  unit_verifies "$scratch/unit/walletd.service"
}
check "installed unit: systemd-analyze verify, no warning" installed_unit_verifies

# A fresh minbase root has none of the service's libraries.
clean_root_install() {
  local root="$scratch/root"
  mkdir -p "$root"
  tar --numeric-owner -C "$root" -xf "$(minbase_tarball)"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  cp "$deb" "$root/tmp/walletd.deb"
  unshare -m bash -c '
    mount -t proc proc "$1/proc"
    chroot "$1" bash -c "export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
      apt-get install -y -qq --no-install-recommends /tmp/walletd.deb"' _ "$root" \
    > "$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; return 1; }
}
check "apt installs the package into a fresh minbase root" clean_root_install
check "binary in the fresh root serves /alive, the key routes and an upload" \
  serves_in_netns chroot "$scratch/root" /usr/bin/walletd
if [ "$has_version_flag" = 1 ]; then
  check "binary in the fresh root: --version" chroot "$scratch/root" /usr/bin/walletd --version
fi

summary
