#!/usr/bin/env bash
# check-deb.sh <zoq32_<version>_<arch>.deb> <version>
# The package's fields and file list (`dpkg-deb -c`: exactly the files of
# installed-files.txt below /usr), then `dpkg -i` into a throw-away root: the
# installed program runs, `dpkg -L` lists the files, and `dpkg -r` removes
# every one of them.
set -euo pipefail
deb=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
fail=0
problem() { echo "FAIL: $*"; fail=1; }

[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "zoq32_${version}_${arch}.deb" ] || problem "package file name $(basename "$deb")"
for field in Package:zoq32 Version:$version Architecture:$arch Section:utils; do
  got=$(dpkg-deb -f "$deb" "${field%%:*}")
  [ "$got" = "${field#*:}" ] || problem "field ${field%%:*}: '$got', expected '${field#*:}'"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || problem "Depends: '$depends'"

expected=$( { sed 's|^|/usr/|' "$here/installed-files.txt"
              for licence in LICENSE COPYING; do
                [ -f "$source_dir/$licence" ] && echo "/usr/share/doc/zoq32/$licence"
              done; true; } | sort)
# Rows of `dpkg-deb -c` are tar -tv lines; keep the regular files' paths.
listed=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }' | sort)
[ "$listed" = "$expected" ] || problem "dpkg-deb -c lists other files:
$(diff <(echo "$expected") <(echo "$listed") || true)"
expected_links=$(sed 's|^|/usr/|' "$here/installed-links.txt" | sort)
links=$(dpkg-deb -c "$deb" | awk '$1 ~ /^l/ { sub(/^\./, "", $6); print $6 }' | sort)
[ "$links" = "$expected_links" ] || problem "dpkg-deb -c lists other links:
$(diff <(echo "$expected_links") <(echo "$links") || true)"
mode=$(dpkg-deb -c "$deb" | awk '$6 == "./usr/bin/zoq32" { print $1 }')
[ "$mode" = -rwxr-xr-x ] || problem "usr/bin/zoq32 has mode $mode"

# A throw-away root with an empty package database; the libraries the
# package depends on live in the real system, not in the root.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The package's maintainer scripts (ldconfig for the shared library) run
# chrooted into the root: give it /bin/sh and /sbin/ldconfig with the
# libraries they load, all outside /usr.
mkdir -p "$root/etc" "$root/bin" "$root/sbin"
: > "$root/etc/ld.so.conf"
for tool in sh:bin ldconfig:sbin; do
  path=$(command -v "${tool%%:*}" || true)
  [ -n "$path" ] || { problem "no ${tool%%:*} on this machine"; continue; }
  cp -L "$path" "$root/${tool#*:}/${tool%%:*}"
  for lib in $(ldd "$path" 2>/dev/null | grep -o '/[^ ]*' || true); do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
done
dpkg_root=(dpkg --root="$root" --log=/dev/null --force-depends)
[ "$(id -u)" -eq 0 ] || dpkg_root+=(--force-not-root)
"${dpkg_root[@]}" -i "$deb" >"$root/dpkg.out" 2>&1 || { cat "$root/dpkg.out"; problem "dpkg -i failed"; }
grep -qi 'warning\|error' "$root/dpkg.out" && problem "dpkg -i: $(cat "$root/dpkg.out")"

out=$("$root/usr/bin/zoq32" 2>&1) || problem "the installed program failed"
grep -q '^Usage: ZOQ32' <<<"$out" || problem "the installed program prints no usage"
# The installed module finds the installed library by its soname.
if command -v python3 >/dev/null; then
  env -u ZOQ_LIBRARY LD_LIBRARY_PATH="$root/usr/lib" PYTHONPATH="$root/usr/lib/python3/dist-packages" \
    python3 -c 'import zoq; assert zoq._lib._name == "libzoq.so.0" or zoq._lib._name.endswith("/libzoq.so.0")' ||
    problem "the installed Python module does not load the installed library"
fi
installed=$("${dpkg_root[@]}" -L zoq32 | while read -r path; do if [ -f "$root$path" ] && [ ! -L "$root$path" ]; then echo "$path"; fi; done | sort)
[ "$installed" = "$expected" ] || problem "dpkg -L lists other files:
$(diff <(echo "$expected") <(echo "$installed") || true)"

"${dpkg_root[@]}" -r zoq32 >"$root/dpkg.out" 2>&1 || { cat "$root/dpkg.out"; problem "dpkg -r failed"; }
left=$(cd "$root" && find usr -type f -o -type l 2>/dev/null | sort || true)
[ -z "$left" ] || problem "files left after dpkg -r: $left"

[ $fail -eq 0 ] && echo "check-deb: $(basename "$deb") is good ($(grep -c '' <<<"$expected") files)"
exit $fail
