#!/usr/bin/env bash
# mount-man-page.sh <zoqmount.1> <zoqmount> <version>
# The man page of zoqmount is clean under the roff linters, carries the
# project version, and shows every option that `zoqmount --help` lists (each
# in an example line), zoqmount's own mount options, its bounds and every
# exit status of the help's list.
set -euo pipefail
page=$1 program=$2 version=$3
fail=0
problem() { echo "FAIL: $*"; fail=1; }

have_groff=0 have_mandoc=0
command -v groff >/dev/null && have_groff=1
command -v mandoc >/dev/null && have_mandoc=1
if [ $have_groff -eq 0 ] && [ $have_mandoc -eq 0 ]; then
  echo "SKIP: neither groff nor mandoc is installed"
  exit 77
fi
if [ $have_groff -eq 1 ]; then
  out=$(groff -man -ww -z "$page" 2>&1) || problem "groff failed"
  [ -z "$out" ] || problem "groff -man -ww -z: $out"
fi
if [ $have_mandoc -eq 1 ]; then
  out=$(mandoc -Tlint "$page" 2>&1) || problem "mandoc -Tlint: $out"
  [ -z "$out" ] || problem "mandoc -Tlint: $out"
fi
if [ $have_mandoc -eq 1 ]; then
  text=$(mandoc -Tascii "$page" | sed 's/.\x08//g')
else
  text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
fi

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
