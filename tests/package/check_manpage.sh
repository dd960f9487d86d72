#!/usr/bin/env bash
# The installed manual page: man finds it by name in the installed tree,
# renders it without a single warning of any of groff's kinds, and its NAME
# line is one that whatis and apropos can index. Usage: check_manpage.sh ROOT
set -euo pipefail
root=$1
fail() { echo "FAIL: $*"; exit 1; }
page=$(MANPATH="$root/usr/share/man" man -w wishboard) || fail "man -w wishboard found nothing"
[ "$page" = "$root/usr/share/man/man1/wishboard.1.gz" ] || fail "man found $page"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
text=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings=w -l "$page" 2>"$errors")
if [ -s "$errors" ]; then
  cat "$errors"
  fail "warnings while rendering $page"
fi
for heading in SYNOPSIS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -q "^$heading" <<<"$text" || fail "rendered page lacks $heading"
done
grep -q 'WISHBOARD_CHARSET=utf8' <<<"$text" || fail "rendered page lacks WISHBOARD_CHARSET"
whatis=$(lexgrog "$page") || fail "lexgrog cannot read the NAME section: $whatis"
[[ $whatis == *'"wishboard - '* ]] || fail "NAME section reads: $whatis"
echo "man page renders cleanly"
