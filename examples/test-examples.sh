#!/usr/bin/env bash
# Runs one example on an archive the program made and checks its output:
#   test-examples.sh zoqls ZOQ32 ZOQLS
#   test-examples.sh zoq2tar ZOQ32 PYTHON   (ZOQ_LIBRARY and PYTHONPATH set)
set -eu
example=$1 zoq32=$2 tool=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p src/sub
seq 1 20000 > src/numbers.txt
printf 'hello\n' > src/sub/hello.txt
: > src/empty
touch -d '2020-02-03 04:05:06 UTC' src/numbers.txt src/sub/hello.txt src/empty
(cd src && "$zoq32" a ../arc -r > /dev/null)
fail() { echo "$example: $*" >&2; exit 1; }
case $example in
  zoqls)
    out=$("$tool" arc.ZOQ)
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 3 ] || fail "expected 3 lines, got: $out"
    printf '%s\n' "$out" | grep -q "^ *108894 .* m2 2020-02-03 04:05:06 numbers.txt$" || fail "no numbers.txt line: $out"
    printf '%s\n' "$out" | grep -q "^         6          6 363a3020 m0 2020-02-03 04:05:06 sub/hello.txt$" ||
      fail "no sub/hello.txt line: $out"
    "$tool" missing.zoq 2> err && fail "a missing archive did not fail"
    grep -q "not found" err || fail "no message for a missing archive"
    ;;
  zoq2tar)
    "$tool" "$here/zoq2tar.py" arc.ZOQ arc.tar
    mkdir x && tar -xf arc.tar -C x
    diff -r src x > /dev/null || fail "the tar's files differ from the originals"
    [ "$(tar -tf arc.tar | sort | tr '\n' ' ')" = "empty numbers.txt sub/hello.txt " ] || fail "names: $(tar -tf arc.tar)"
    [ "$(stat -c %Y x/sub/hello.txt)" = "$(stat -c %Y src/sub/hello.txt)" ] || fail "the time was not kept"
    ;;
  *) fail "unknown example" ;;
esac
echo "$example: ok"
