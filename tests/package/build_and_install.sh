#!/usr/bin/env bash
# Builds the Debian package from a build tree and installs it twice: with
# dpkg into a root directory of its own (proving the package installs, with
# its own package database) and unpacked with dpkg -x into OUT/root, where
# the tests look at the installed files; the install steps of README.md and
# docs/setup.md name the package file cpack makes.
# Usage: build_and_install.sh SOURCE BUILD OUT [ARCHITECTURE]
# ARCHITECTURE is the one a cross build packages for (default: this machine's).
set -euo pipefail
source=$1
build=$2
out=$3
arch=${4:-$(dpkg --print-architecture)}
rm -rf "$out"
mkdir -p "$out/pkg" "$out/root" "$out/dpkg-root/var/lib/dpkg/info" "$out/dpkg-root/var/lib/dpkg/updates"
touch "$out/dpkg-root/var/lib/dpkg/status"

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/pkg" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  exit 1
fi
debs=("$out"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}

fail() { echo "FAIL: $*"; exit 1; }
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = wishboard ] || fail "package name is '$(field Package)'"
[ "$(field Architecture)" = "$arch" ] || fail "architecture '$(field Architecture)', not $arch"
# The dependencies come from the libraries the program links: the C library
# and the terminal library at least.
depends=$(field Depends)
for lib in libc6 libncursesw6 libstdc++6; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
shown="./build-pkg/$(field Package)_$(field Version)_*.deb"
for doc in README.md docs/setup.md; do
  grep -qF "apt install $shown" "$source/$doc" || fail "$doc does not install $shown"
done
for path in ./usr/bin/wishboard ./usr/share/man/man1/wishboard.1.gz \
            ./usr/bin/wishboard-admin ./usr/share/man/man1/wishboard-admin.1.gz \
            ./usr/share/doc/wishboard/README.md ./usr/share/doc/wishboard/docs/setup.md \
            ./usr/share/doc/wishboard/examples/demo/door.cfg ./usr/share/doc/wishboard/examples/wishboard-node \
            ./usr/share/doc/wishboard/copyright ./usr/share/doc/wishboard/changelog.gz \
            ./usr/share/doc/wishboard/examples/logrotate/wishboard \
            ./usr/share/doc/wishboard/examples/systemd/wishboard-export.path; do
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -qx "$path" || fail "package lacks $path"
done

# dpkg installs it into an empty root (the libraries it depends on are not
# there, hence --force-depends; it has no maintainer scripts to run). That
# root's dpkg knows no foreign architecture: a cross build's package needs
# --force-architecture there.
foreign=()
[ "$arch" = "$(dpkg --print-architecture)" ] || foreign=(--force-architecture)
dpkg --root="$out/dpkg-root" --force-not-root --force-depends --force-bad-path "${foreign[@]}" \
  -i "$deb" >"$out/dpkg.log" 2>&1 || { cat "$out/dpkg.log"; fail "dpkg -i"; }
status=$(dpkg-query --admindir="$out/dpkg-root/var/lib/dpkg" -W -f='${Status}' wishboard)
[ "$status" = "install ok installed" ] || fail "dpkg status '$status'"
[ -x "$out/dpkg-root/usr/bin/wishboard" ] || fail "dpkg left no /usr/bin/wishboard"
[ -x "$out/dpkg-root/usr/bin/wishboard-admin" ] || fail "dpkg left no /usr/bin/wishboard-admin"

dpkg -x "$deb" "$out/root"
echo "built and installed $(basename "$deb")"
