#!/usr/bin/env bash
# The installed manual pages: man finds each by name in the installed tree,
# renders it without a single warning of any of groff's kinds, and its NAME
# line is one that whatis and apropos can index. Usage: check_manpage.sh ROOT
set -euo pipefail
root=$1
fail() { echo "FAIL: $*"; exit 1; }
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# Renders the page of NAME and checks it; the rendered text is left in $text.
render() {
  local name=$1 page
  page=$(MANPATH="$root/usr/share/man" man -w "$name") || fail "man -w $name found nothing"
  [ "$page" = "$root/usr/share/man/man1/$name.1.gz" ] || fail "man found $page"
  text=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings=w -l "$page" 2>"$errors")
  if [ -s "$errors" ]; then
    cat "$errors"
    fail "warnings while rendering $page"
  fi
  for heading in SYNOPSIS OPTIONS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
    grep -q "^$heading" <<<"$text" || fail "rendered page $name lacks $heading"
  done
  whatis=$(lexgrog "$page") || fail "lexgrog cannot read the NAME section: $whatis"
  [[ $whatis == *"\"$name - "* ]] || fail "NAME section reads: $whatis"
}

render wishboard
grep -q 'WISHBOARD_CHARSET=utf8' <<<"$text" || fail "rendered page lacks WISHBOARD_CHARSET"
grep -q 'WISHBOARD_ACTIVITY_LOG' <<<"$text" || fail "rendered page lacks WISHBOARD_ACTIVITY_LOG"

render wishboard-admin
grep -q '^COMMANDS' <<<"$text" || fail "rendered page wishboard-admin lacks COMMANDS"
for command in list show remove notice edit check export caller; do
  grep -qE "^       $command( |$)" <<<"$text" || fail "wishboard-admin(1) does not describe $command"
done
grep -q 'WISHBOARD_ACTIVITY_LOG' <<<"$text" || fail "wishboard-admin(1) lacks WISHBOARD_ACTIVITY_LOG"
grep -q 'PathChanged=' <<<"$text" || fail "wishboard-admin(1) lacks the systemd path unit"
echo "man pages render cleanly"
