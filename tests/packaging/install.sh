#!/usr/bin/env bash
# install.sh <build dir> <source dir> <version>
# Installs the build's component "zoq32" with the prefix /usr into a scratch
# DESTDIR: exactly the files of installed-files.txt land there, the program
# runs, the man page renders with `man -l`, and the uninstall script removes
# every file and the folders made for them.
set -euo pipefail
build=$1 source=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }

DESTDIR=$root/stage cmake --install "$build" --component zoq32 --prefix /usr >/dev/null

expected=$( { sed 's|^|usr/|' "$here/installed-files.txt"
              for licence in LICENSE COPYING; do
                [ -f "$source/$licence" ] && echo "usr/share/doc/zoq32/$licence"
              done; true; } | sort)
actual=$(cd "$root/stage" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || problem "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"
# The shared library's links (its soname and the name to build against).
expected_links=$(sed 's|^|usr/|' "$here/installed-links.txt" | sort)
actual_links=$(cd "$root/stage" && find . -type l | sed 's|^\./||' | sort)
[ "$actual_links" = "$expected_links" ] || problem "installed links differ:
$(diff <(echo "$expected_links") <(echo "$actual_links") || true)"

prog=$root/stage/usr/bin/zoq32
if [ -x "$prog" ]; then
  out=$("$prog" 2>&1) && rc=0 || rc=$?
  [ $rc -eq 0 ] || problem "the installed program exits with $rc"
  grep -q '^ZOQ32 Version 0.03 Beta' <<<"$out" || problem "the installed program prints no banner"
  grep -q '^Usage: ZOQ32' <<<"$out" || problem "the installed program prints no usage"
else
  problem "no program at usr/bin/zoq32"
fi

page=$root/stage/usr/share/man/man1/zoq32.1
if command -v man >/dev/null; then
  shown=$(MANPAGER=cat MANWIDTH=80 man -l "$page" 2>&1) || problem "man -l failed: $shown"
  grep -q "zoq32 $version" <<<"$shown" || problem "man -l does not show version $version"
  grep -q 'EXIT STATUS' <<<"$shown" || problem "man -l shows no EXIT STATUS"
else
  echo "note: man is not installed; man -l not tried"
fi
for doc in README.md; do
  cmp -s "$source/$doc" "$root/stage/usr/share/doc/zoq32/$doc" || problem "usr/share/doc/zoq32/$doc differs from the source"
done

manifest=$build/install_manifest_zoq32.txt
[ "$(grep -c '' "$manifest")" -eq "$(( $(grep -c '' <<<"$expected") + $(grep -c '' <<<"$expected_links") ))" ] ||
  problem "the manifest does not list every installed file and link"
DESTDIR=$root/stage cmake -DMANIFEST="$manifest" -P "$source/cmake/Uninstall.cmake" >/dev/null
left=$(cd "$root/stage" && find . -mindepth 1 | sort)
# The shared folders stay (they hold other packages' files on a real system);
# the ones made for zoq32 alone go.
shared=$(printf '%s\n' ./usr ./usr/bin ./usr/include ./usr/lib ./usr/lib/pkgconfig ./usr/lib/python3 \
         ./usr/lib/python3/dist-packages ./usr/share ./usr/share/bash-completion \
         ./usr/share/bash-completion/completions ./usr/share/doc ./usr/share/man \
         ./usr/share/man/man1 ./usr/share/mime ./usr/share/mime/packages | sort)
[ "$left" = "$shared" ] || problem "after uninstalling:
$(diff <(echo "$shared") <(echo "$left") || true)"

exit $fail
