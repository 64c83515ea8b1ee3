#!/usr/bin/env bash
# mount-man-page.sh <zoqmount.1> <zoqmount> <version>
# The man page of zoqmount is clean under the roff linters, carries the
# project version, and shows every option that `zoqmount --help` lists (each
# in an example line), zoqmount's own mount options, its bounds and every
# exit status of the help's list.
set -euo pipefail
page=$1 program=$2 version=$3
# shellcheck source=man-page-lint.sh
source "$(dirname "$0")/man-page-lint.sh"

grep -q "^\.TH ZOQMOUNT 1 .*\"zoq32 $version\"" "$page" || problem "the title line does not carry version $version"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS 'WHAT THE MOUNT SHOWS' READS MEMORY 'EXIT STATUS' EXAMPLES \
               NOTES 'SEE ALSO'; do
  grep -qx "$section" <<<"$text" || problem "no section $section"
done

help=$("$program" --help)
examples=$(grep -E '^ *(.*\| *)?zoqmount ' <<<"$text" || true)
# The options of the help: each word that starts with '-' at the head of a
# line of its option list.
options=$(grep -E '^  -' <<<"$help" | awk '{ print $1; if ($1 ~ /,$/) print $2 }' | sed -E 's/,$//; s/=.*//')
[ "$(wc -l <<<"$options")" -ge 7 ] || problem "could not read the options of --help"
for option in $options; do
  grep -qE "(^|[ [|(])$option([ =,]|\$)" <<<"$text" || problem "option $option is not described"
  grep -qE "(^| )$option([ =]|\$)" <<<"$examples" || problem "no example of option $option"
done
for own in cache decoders; do
  grep -qE "(^| |,)$own=" <<<"$examples" || problem "no example of -o $own="
done
# The bounds, as the help states them, in the MEMORY section.
memory=$(sed -n '/^MEMORY$/,/^EXIT STATUS$/p' <<<"$text")
grep -q 'default 128' <<<"$help" && grep -q '128 MB by default' <<<"$memory" || problem "the cache's default is not in MEMORY"
grep -q 'default 8' <<<"$help" && grep -q '8 by default' <<<"$memory" || problem "the decoders' default is not in MEMORY"
grep -q '16 MB' <<<"$(sed -n '/^READS$/,/^MEMORY$/p' <<<"$text")" || problem "READS does not name the 16 MB of whole items"

listed=$(sed -n '/^EXIT STATUS$/,/^EXAMPLES$/p' <<<"$text" | grep -oE '^ {7}[0-9]+' | tr -d ' ' | tr '\n' ' ')
helped=$(sed -n '/^Exit status:/,$p' <<<"$help" | grep -oE '(^|[ ,:])[0-9] ' | tr -dc '0-9\n ' | tr -s ' \n' ' ' | sed 's/^ //')
[ "$listed" = "$helped" ] || problem "exit codes in the page: '$listed', in --help: '$helped'"

exit $fail
