#!/usr/bin/env bash
# The manual pages and the shell completion against the programs' own help: every command and
# option pinwright-cli offers, and every option of the window program, must be in its page (and,
# for pinwright-cli, in the completion); both pages render without warnings and carry the
# programs' version.
# Usage: check_manpages.sh PINWRIGHT-CLI PINWRIGHT PACKAGING-FOLDER
set -uo pipefail
cli=$1 gui=$2 pkg=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The page as plain words: roff's \- is a hyphen, font changes go.
page_text() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\(em/-/g' "$1"; }
cli_page=$(page_text "$pkg/man/pinwright-cli.1")
gui_page=$(page_text "$pkg/man/pinwright.1")
completion=$(cat "$pkg/completion/pinwright-cli")

# Options as the help lists them ("  -h,--help", "  --port TEXT"), and the commands.
options_of() { sed -n 's/^  \(-[a-z],\)\{0,1\}\(--[a-z][a-z-]*\).*/\2/p'; }
commands=$("$cli" --help | sed -n '/^Subcommands:/,$p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "pinwright-cli --help lists no commands"

has_word() { grep -qE -- "(^|[^a-z-])$2([^a-z-]|$)" <<<"$1"; }
for option in $("$cli" --help | options_of); do
  has_word "$cli_page" "$option" || fail "pinwright-cli.1 lacks the option $option"
  has_word "$completion" "$option" || fail "the completion lacks the option $option"
done
for command in $commands; do
  grep -q "^\.B $command\$" "$pkg/man/pinwright-cli.1" || fail "pinwright-cli.1 lacks the command $command"
  has_word "$completion" "$command" || fail "the completion lacks the command $command"
  for option in $("$cli" "$command" --help | options_of); do
    has_word "$cli_page" "$option" || fail "pinwright-cli.1 lacks $command $option"
    has_word "$completion" "$option" || fail "the completion lacks $command $option"
  done
done

# The window program: its slash options (their four-character keys) and the double-dash ones.
gui_help=$("$gui" --help) || fail "pinwright --help failed"
for key in $(sed -n 's/^  \(\/[a-z]\{2\}[a-z:]\).*/\1/p' <<<"$gui_help"); do
  grep -qF -- "$key" <<<"$gui_page" || fail "pinwright.1 lacks the option $key"
done
for option in $(options_of <<<"$gui_help"); do
  has_word "$gui_page" "$option" || fail "pinwright.1 lacks the option $option"
done

# The version in each page's title line is the programs' own.
version=$("$cli" --version | awk 'NR == 1 {print $2}')
for page in pinwright pinwright-cli; do
  grep -q "^\.TH .*\"Pinwright $version\"" "$pkg/man/$page.1" || fail "$page.1 does not say version $version"
done
[ "$("$gui" --version | head -n 1)" = "pinwright $version" ] || fail "pinwright --version does not say $version"
# Both name the licence.
for program in "$cli" "$gui"; do
  "$program" --version | grep -qx 'License GPL-3.0-or-later: .*' || fail "$(basename "$program") --version names no licence"
done

# Both pages render, and groff finds nothing to warn about.
for page in pinwright pinwright-cli; do
  warnings=$(MANWIDTH=80 man --warnings -l "$pkg/man/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1 renders with warnings: $warnings"
  MANWIDTH=80 man -l "$pkg/man/$page.1" 2>/dev/null | grep -q "EXIT STATUS" || fail "$page.1 does not render"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures problems"
  exit 1
fi
echo "manual pages and completion cover every command and option"
