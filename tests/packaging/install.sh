#!/usr/bin/env bash
# install.sh <build dir> <source dir> <version>
# Installs the build the way `make install` does, one component after
# another (each writes its own manifest, so the one of the user's last
# `make install` stays):
# - with the prefix /usr into a scratch DESTDIR: exactly the files of
#   installed-files.txt (and of installed-files-zoqmount.txt where zoqmount
#   is built) and the links of installed-links.txt land there, each from one
#   component; the programs run, the man pages render with `man -l`,
#   the pkg-config file says prefix=/usr and points at the installed header
#   and library; the uninstall script removes every file and the folders
#   made for them;
# - with a prefix of its own (as PREFIX=/opt/x): the installed C example
#   builds with `pkg-config --cflags --libs zoq` and lists an archive of the
#   installed program. $ZOQ_EXAMPLE_CC compiles it, with $ZOQ_EXAMPLE_FLAGS
#   (the sanitizers of an instrumented build).
set -euo pipefail
build=$1 source=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }

components=$(grep -v '^$' "$build/deb/components.txt")
install_components() {  # install_components <DESTDIR> <prefix>
  local component
  for component in $components; do
    DESTDIR=$1 cmake --install "$build" --component "$component" --prefix "$2" >/dev/null
  done
}
# pc_check <DESTDIR> <prefix>: the pkg-config file's prefix, version, and
# the folders it names hold the header and the library.
pc_check() {
  local pc=$1$2/lib/pkgconfig/zoq.pc
  [ -f "$pc" ] || { problem "no $pc"; return; }
  grep -qx "prefix=$2" "$pc" || problem "zoq.pc does not say prefix=$2: $(grep '^prefix=' "$pc")"
  grep -qx "Version: $version" "$pc" || problem "zoq.pc does not say Version: $version"
  command -v pkg-config >/dev/null || { echo "note: pkg-config is not installed; zoq.pc not read"; return; }
  local pcenv=(env PKG_CONFIG_LIBDIR="$(dirname "$pc")" PKG_CONFIG_SYSROOT_DIR="$1")
  [ -f "$("${pcenv[@]}" pkg-config --variable=includedir zoq)/zoq.h" ] ||
    problem "zoq.pc: includedir $("${pcenv[@]}" pkg-config --variable=includedir zoq) holds no zoq.h"
  [ -L "$("${pcenv[@]}" pkg-config --variable=libdir zoq)/libzoq.so" ] ||
    problem "zoq.pc: libdir $("${pcenv[@]}" pkg-config --variable=libdir zoq) holds no libzoq.so"
}

stage=$root/stage
install_components "$stage" /usr

lists=("$here/installed-files.txt")
mount_built=0
if grep -qx zoqmount <<<"$components"; then
  mount_built=1
  lists+=("$here/installed-files-zoqmount.txt")
fi
expected=$(cat "${lists[@]}" | sed 's|^|usr/|' | sort)
actual=$(cd "$stage" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || problem "installed files differ:
$(diff <(echo "$expected") <(echo "$actual") || true)"
# The shared library's links (its soname and the name to build against).
expected_links=$(sed 's|^|usr/|' "$here/installed-links.txt" | sort)
actual_links=$(cd "$stage" && find . -type l | sed 's|^\./||' | sort)
[ "$actual_links" = "$expected_links" ] || problem "installed links differ:
$(diff <(echo "$expected_links") <(echo "$actual_links") || true)"
# Every file and link comes from one component.
listed=$(for component in $components; do cat "$build/install_manifest_$component.txt"; echo; done | grep -v '^$' | sort)
[ "$listed" = "$(sed 's|^|/|' <<<"$expected"$'\n'"$expected_links" | sort)" ] ||
  problem "the components' manifests do not list each installed file once:
$(diff <(sed 's|^|/|' <<<"$expected"$'\n'"$expected_links" | sort) <(echo "$listed") || true)"

prog=$stage/usr/bin/zoq32
if [ -x "$prog" ]; then
  out=$("$prog" 2>&1) && rc=0 || rc=$?
  [ $rc -eq 0 ] || problem "the installed program exits with $rc"
  grep -q '^ZOQ32 Version 0.03 Beta' <<<"$out" || problem "the installed program prints no banner"
  grep -q '^Usage: ZOQ32' <<<"$out" || problem "the installed program prints no usage"
else
  problem "no program at usr/bin/zoq32"
fi

if [ $mount_built -eq 1 ]; then
  out=$("$stage/usr/bin/zoqmount" --version 2>&1) || problem "the installed zoqmount exits with $?"
  [ "$out" = "zoqmount $version" ] || problem "the installed zoqmount says '$out'"
fi

pages=("$stage/usr/share/man/man1/zoq32.1")
[ $mount_built -eq 1 ] && pages+=("$stage/usr/share/man/man1/zoqmount.1")
if command -v man >/dev/null; then
  for page in "${pages[@]}"; do
    shown=$(MANPAGER=cat MANWIDTH=80 man -l "$page" 2>&1) || problem "man -l $page failed: $shown"
    grep -q "zoq32 $version" <<<"$shown" || problem "man -l $page does not show version $version"
    grep -q 'EXIT STATUS' <<<"$shown" || problem "man -l $page shows no EXIT STATUS"
  done
else
  echo "note: man is not installed; man -l not tried"
fi
for doc in README.md LICENSE; do
  cmp -s "$source/$doc" "$stage/usr/share/doc/zoq32/$doc" || problem "usr/share/doc/zoq32/$doc differs from the source"
done
pc_check "$stage" /usr

for component in $components; do
  DESTDIR=$stage cmake -DMANIFEST="$build/install_manifest_$component.txt" -P "$source/cmake/Uninstall.cmake" >/dev/null
done
left=$(cd "$stage" && find . -mindepth 1 | sort)
# The shared folders stay (they hold other packages' files on a real system);
# the ones made for zoq32 alone go.
shared=$(printf '%s\n' ./usr ./usr/bin ./usr/include ./usr/lib ./usr/lib/pkgconfig ./usr/lib/python3 \
         ./usr/lib/python3/dist-packages ./usr/share ./usr/share/bash-completion \
         ./usr/share/bash-completion/completions ./usr/share/doc ./usr/share/man \
         ./usr/share/man/man1 ./usr/share/mime ./usr/share/mime/packages | sort)
[ "$left" = "$shared" ] || problem "after uninstalling:
$(diff <(echo "$shared") <(echo "$left") || true)"

# A prefix of its own, no DESTDIR: what `make install PREFIX=/opt/x` gives.
prefix=$root/opt/x
install_components "" "$prefix"
pc_check "" "$prefix"
if command -v pkg-config >/dev/null && [ -n "${ZOQ_EXAMPLE_CC:-}" ]; then
  export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
  # shellcheck disable=SC2046,SC2086
  "$ZOQ_EXAMPLE_CC" ${ZOQ_EXAMPLE_FLAGS:-} "$prefix/share/doc/zoq32/examples/zoqls.c" \
    $(pkg-config --cflags --libs zoq) -o "$root/zoqls" ||
    problem "zoqls.c does not build with pkg-config --cflags --libs zoq"
  mkdir "$root/in"
  printf 'hello\n' > "$root/in/hello.txt"
  (cd "$root/in" && "$prefix/bin/zoq32" a ../arc >/dev/null) || problem "the installed program could not pack"
  listing=$(LD_LIBRARY_PATH=$(pkg-config --variable=libdir zoq) "$root/zoqls" "$root/arc.ZOQ" 2>&1) ||
    problem "zoqls failed: $listing"
  grep -q '^         6          6 363a3020 m0 .* hello.txt$' <<<"$listing" || problem "zoqls lists: $listing"
else
  echo "note: pkg-config or a C compiler is missing; the example was not built"
fi

exit $fail
