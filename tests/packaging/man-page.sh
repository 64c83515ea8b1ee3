#!/usr/bin/env bash
# man-page.sh <zoq32.1> <SwitchTable.h> <version>
# The man page is clean under the roff linters, carries the project version,
# and shows every command, every switch of the program's switch table and
# every exit code; each command and switch in an example line.
set -euo pipefail
page=$1 table=$2 version=$3
# shellcheck source=man-page-lint.sh
source "$(dirname "$0")/man-page-lint.sh"

grep -q "^\.TH ZOQ32 1 .*\"zoq32 $version\"" "$page" || problem "the title line does not carry version $version"

for section in NAME SYNOPSIS DESCRIPTION COMMANDS SWITCHES MASKS 'OVERWRITE QUESTIONS' \
               'EXIT STATUS' ENVIRONMENT FILES 'PLATFORM NOTES' LIMITS EXAMPLES 'SEE ALSO'; do
  grep -qx "$section" <<<"$text" || problem "no section $section"
done

# Example lines: the rendered lines that run the program.
examples=$(grep -E '^ *zoq32 ' <<<"$text" || true)
has_example() {  # has_example <regex for the word after a space>
  grep -qE "(^| )$1( |\$)" <<<"$examples"
}

for command in a d e x t l v; do
  grep -qE "^ {7}$command\$|^ {7}$command  " <<<"$text" || problem "command $command is not described"
  grep -qE "^ *zoq32 $command " <<<"$examples" || problem "no example of command $command"
done

# Every row of the switch table: {"NAME", SwitchKind::Kind}. A String switch
# takes its value right after the name.
rows=$(grep -oE '\{"[^"]+", *SwitchKind::[A-Za-z]+\}' "$table" | sed -E 's/\{"([^"]+)", *SwitchKind::([A-Za-z]+)\}/\1 \2/')
[ "$(wc -l <<<"$rows")" -ge 19 ] || problem "could not read the switch table $table"
while read -r name kind; do
  switch=-$(tr '[:upper:]' '[:lower:]' <<<"$name")
  quoted=$(sed 's/[?]/[?]/g' <<<"$switch")
  if [ "$kind" = String ]; then
    grep -qE "(^|[ ,(])$quoted[a-z]" <<<"$text" || problem "switch $switch<value> is not described"
    has_example "'?$quoted[^ ]+'?" || problem "no example of switch $switch<value>"
  else
    grep -qE "(^|[ ,(])$quoted([ ,).]|\$)" <<<"$text" || problem "switch $switch is not described"
    has_example "'?$quoted'?" || problem "no example of switch $switch"
  fi
done <<<"$rows"

exit_codes=$(sed -n '/^EXIT STATUS$/,/^ENVIRONMENT$/p' <<<"$text" | grep -oE '^ {7}[0-9]+' | tr -d ' ' | tr '\n' ' ')
[ "$exit_codes" = "0 1 2 4 5 7 8 " ] || problem "exit codes listed: '$exit_codes', expected 0 1 2 4 5 7 8"

grep -q 'TZ' <<<"$(sed -n '/^ENVIRONMENT$/,/^FILES$/p' <<<"$text")" || problem "ENVIRONMENT does not name TZ"
grep -q 'ARC\.\$\$\$' <<<"$text" || problem "FILES does not name the temporary archive"

exit $fail
