#!/usr/bin/env bash
# recognition.sh <zoq32> <data dir>
# `file -m` with the magic entry names a real archive (with its first item)
# and an empty one, and leaves near misses alone; the MIME entry compiles
# with update-mime-database into a case-insensitive *.zoq glob and a magic
# rule on the archive's six signature bytes.
set -euo pipefail
zoq32=$1 data=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }
if ! command -v file >/dev/null; then
  echo "SKIP: file is not installed"
  exit 77
fi

cd "$work"
printf 'one\n' >notes.txt
mkdir sub && printf 'two\n' >sub/more.txt
"$zoq32" a real -r >/dev/null
"$zoq32" a real.zoq >/dev/null  # an update keeps the first item first
head -c 8 real.ZOQ >empty.zoq
# Near misses: the last signature byte off by one; the signature's first
# three letters in text; a truncated signature.
{ printf 'ZOQ\xc6\xd2\xc0'; tail -c +7 real.ZOQ; } >near.zoq
printf 'ZOQ32 archive notes\n' >text.zoq
printf 'ZOQ\xc6\xd2' >short.zoq

magic=$data/magic/zoq32
check() {  # check <file> <expected description>
  local got
  got=$(file -b -m "$magic" "$1")
  [ "$got" = "$2" ] || problem "file $1: '$got', expected '$2'"
}
check real.ZOQ 'ZOQ32 archive data, version 0.03, first item "notes.txt"'
check empty.zoq 'ZOQ32 archive data, empty'
for miss in near.zoq text.zoq short.zoq; do
  got=$(file -b -m "$magic" "$miss")
  [[ $got != *ZOQ32* ]] || problem "file $miss: '$got'"
done
got=$(file -b --mime-type -m "$magic" real.ZOQ)
[ "$got" = application/x-zoq32 ] || problem "file --mime-type: '$got'"
got=$(file -b --extension -m "$magic" real.ZOQ)
[ "$got" = zoq ] || problem "file --extension: '$got'"

if command -v update-mime-database >/dev/null; then
  mkdir -p mime/packages
  cp "$data/mime/zoq32.xml" mime/packages/
  update-mime-database mime >/dev/null 2>&1 || problem "update-mime-database rejects zoq32.xml"
  # globs2 rows are weight:type:pattern[:flags]; "cs" would mean case-sensitive.
  glob=$(grep ':application/x-zoq32:' mime/globs2 || true)
  [ "$glob" = '50:application/x-zoq32:*.zoq' ] || problem "globs2 row: '$glob'"
  # The compiled rule: ">0=" then the value length (big-endian u16) and the
  # bytes; they must be the signature of the real archive.
  rule=$(sed -n '/^\[50:application\/x-zoq32\]$/{n;p}' mime/magic | head -c 11 | od -An -tx1 | tr -d ' \n')
  signature=$(head -c 6 real.ZOQ | od -An -tx1 | tr -d ' \n')
  [ "$rule" = "3e303d0006$signature" ] || problem "MIME magic rule $rule, signature $signature"
else
  echo "note: update-mime-database is not installed; the MIME entry was not compiled"
  grep -q 'type="application/x-zoq32"' "$data/mime/zoq32.xml" || problem "no application/x-zoq32"
fi

exit $fail
