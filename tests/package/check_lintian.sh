#!/usr/bin/env bash
# lintian, as Debian's archive would run it, on the package built for the
# tests: every error or warning must be one that docs/packaging.md explains
# (its section "What lintian says" names each such tag in backquotes at the
# start of a list item). Info and pedantic remarks are shown, not judged.
# Usage: check_lintian.sh SOURCE OUT
set -euo pipefail
source=$1
out=$2
debs=("$out"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one package, found: ${debs[*]}"; exit 1; }
report=$out/lintian.txt
# With --fail-on none lintian fails only when it cannot read the package;
# the tags themselves are judged here.
status=0
lintian -i -I --pedantic --fail-on none "${debs[0]}" >"$report" 2>&1 || status=$?
grep -vE '^N:|running with root privileges' "$report" || true
[ "$status" -eq 0 ] || { echo "FAIL: lintian could not check the package (status $status)"; exit 1; }

explained=$(sed -n '/^## What lintian says/,/^## /p' "$source/docs/packaging.md" |
  sed -nE 's/^- `([a-z0-9-]+)`.*/\1/p')
unexplained=()
while read -r kind tag; do
  grep -qxF "$tag" <<<"$explained" || unexplained+=("$kind $tag")
done < <(sed -nE 's/^([EW]): [^ ]+: ([a-z0-9-]+).*/\1 \2/p' "$report" | sort -u)
if ((${#unexplained[@]})); then
  printf 'FAIL: lintian %s, which docs/packaging.md does not explain\n' "${unexplained[@]}"
  exit 1
fi
echo "lintian: no error or warning that the docs do not explain"
