#!/usr/bin/env bash
# check-deb.sh <folder of the .debs> <version> <zoq32 of the plain build>
# The Debian packages zoq32, zoqmount, libzoq0, libzoq-dev and python3-zoq:
# - each one's fields, control files and file list (package-files.txt);
# - lintian: no error, no warning, no hardening tag;
# - all five installed with dpkg into a throw-away root: the program runs
#   and packs the same bytes as the plain build's (bench/same-archives.sh),
#   zoqmount runs (and, where /dev/fuse and fusermount3 are, mounts an
#   archive of the installed program and reads it),
#   the module loads the installed library and reads an archive, the C
#   example builds with the installed pkg-config file and runs, dpkg -V
#   finds every file intact, dpkg -L lists the files; then all five purged,
#   leaving nothing.
set -euo pipefail
dir=$1 version=$2 plain=$3
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
fail=0
problem() { echo "FAIL: $*"; fail=1; }

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
table=$(grep -v '^#' "$here/package-files.txt" | sed "s|MULTIARCH|$multiarch|")
packages=$(awk '{ print $1 }' <<<"$table" | uniq)
deb_of() {  # deb_of <package>: its file
  local package_arch=$arch
  [ "$1" = python3-zoq ] && package_arch=all
  echo "$dir/${1}_${version}_${package_arch}.deb"
}
for package in $packages; do
  if [ ! -f "$(deb_of "$package")" ]; then
    echo "FAIL: no package $(deb_of "$package")"
    [ "$package" = zoqmount ] && echo "(zoqmount is built where libfuse3 is found: Debian package libfuse3-dev)"
    exit 1
  fi
done

# Fields: <package> <field> <the whole value, an extended regex>.
while read -r package field value; do
  got=$(dpkg-deb -f "$(deb_of "$package")" "$field")
  [[ $got =~ ^($value)$ ]] || problem "$package: field $field is '$got', expected '$value'"
done <<EOF
zoq32 Version $version
zoq32 Architecture $arch
zoq32 Section utils
zoq32 Depends (.*, )?libc6 .*libstdc\+\+6 .*
zoqmount Version $version
zoqmount Architecture $arch
zoqmount Section utils
zoqmount Depends (.*, )?libfuse3-3 .*, fuse3
libzoq0 Architecture $arch
libzoq0 Section libs
libzoq0 Multi-Arch same
libzoq0 Depends (.*, )?libc6 .*libstdc\+\+6 .*
libzoq-dev Architecture $arch
libzoq-dev Section libdevel
libzoq-dev Multi-Arch same
libzoq-dev Depends libzoq0 \(= $version\)
python3-zoq Architecture all
python3-zoq Section python
python3-zoq Depends libzoq0 \(>= $version\), python3
EOF

# Control files: the library comes with its shlibs line and the ldconfig
# trigger instead of maintainer scripts; the module's scripts byte-compile
# it and clean up after it.
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
while read -r package files; do
  dpkg-deb -e "$(deb_of "$package")" "$control/$package"
  got=$(cd "$control/$package" && ls | tr '\n' ' ')
  [ "$got" = "$files " ] || problem "$package: control files '$got', expected '$files '"
done <<EOF
zoq32 control md5sums
zoqmount control md5sums
libzoq0 control md5sums shlibs triggers
libzoq-dev control md5sums
python3-zoq control md5sums postinst prerm
EOF
[ "$(cat "$control/libzoq0/shlibs")" = "libzoq 0 libzoq0 (>= $version)" ] ||
  problem "libzoq0: shlibs is '$(cat "$control/libzoq0/shlibs")'"
[ "$(cat "$control/libzoq0/triggers")" = "activate-noawait ldconfig" ] ||
  problem "libzoq0: triggers is '$(cat "$control/libzoq0/triggers")'"

# Files and links: the rows of `dpkg-deb -c` are tar -tv lines.
for package in $packages; do
  expected=$(awk -v p="$package" '$1 == p { $1 = ""; print substr($0, 2) }' <<<"$table" | sort)
  listed=$(dpkg-deb -c "$(deb_of "$package")" | awk '$1 ~ /^[-l]/ { $1 = $2 = $3 = $4 = $5 = ""; print }' |
           sed 's|^ *\./||' | sort)
  [ "$listed" = "$expected" ] || problem "$package: dpkg-deb -c lists other files:
$(diff <(echo "$expected") <(echo "$listed") || true)"
done
for program in zoq32 zoqmount; do
  mode=$(dpkg-deb -c "$(deb_of $program)" | awk -v p="./usr/bin/$program" '$6 == p { print $1 }')
  [ "$mode" = -rwxr-xr-x ] || problem "usr/bin/$program has mode $mode"
  [ "$(dpkg-deb -c "$(deb_of $program)" | awk '{ print $2 }' | sort -u)" = root/root ] ||
    problem "$program: files not owned by root"
done

all_debs=()
for package in $packages; do all_debs+=("$(deb_of "$package")"); done
if command -v lintian >/dev/null; then
  lint=$(lintian --fail-on error,warning --display-info "${all_debs[@]}" 2>&1) && rc=0 || rc=$?
  lint=$(grep -v '^running with root privileges' <<<"$lint" || true)
  if [ $rc -ne 0 ]; then
    problem "lintian found errors or warnings:
$lint"
  elif grep -q 'hardening-' <<<"$lint"; then
    problem "lintian: the hardening flags are missing:
$(grep 'hardening-' <<<"$lint")"
  elif [ -n "$lint" ]; then
    echo "lintian notes (info only):
$lint"
  fi
else
  problem "lintian is not installed (apt-get install lintian)"
fi

# A throw-away root with an empty package database; the libraries and the
# interpreter the packages depend on are those of the real system. The
# module's maintainer scripts run chrooted into the root: it gets /bin/sh and
# rm (and ldconfig, which dpkg looks for) with the libraries they load, and a
# plain file for /dev/null.
root=$(mktemp -d)
trap 'fusermount3 -uz "$root/work/mnt" 2>/dev/null || true; rm -rf "$control" "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc" "$root/bin" "$root/sbin" "$root/dev"
touch "$root/var/lib/dpkg/status" "$root/dev/null"
: > "$root/etc/ld.so.conf"
for tool in sh:bin rm:bin ldconfig:sbin; do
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
"${dpkg_root[@]}" -i "${all_debs[@]}" >"$root/dpkg.out" 2>&1 || { cat "$root/dpkg.out"; problem "dpkg -i failed"; }
# (--force-depends reports the system's packages missing from the root as
# "dependency problems", neither warning nor error.)
grep -qi 'warning\|error' "$root/dpkg.out" && problem "dpkg -i: $(cat "$root/dpkg.out")"
status=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f '${Package} ${Status}\n' | sort)
expected_status=$(for package in $packages; do echo "$package install ok installed"; done | sort)
[ "$status" = "$expected_status" ] || problem "installed packages:
$status"
verify=$("${dpkg_root[@]}" -V 2>&1) || problem "dpkg -V failed: $verify"
[ -z "$verify" ] || problem "dpkg -V: $verify"
for package in $packages; do
  expected=$(awk -v p="$package" '$1 == p { print "/" $2 }' <<<"$table" | sort)
  installed=$("${dpkg_root[@]}" -L "$package" | while read -r path; do
                if [ -f "$root$path" ] || [ -L "$root$path" ]; then echo "$path"; fi; done | sort)
  [ "$installed" = "$expected" ] || problem "dpkg -L $package lists other files:
$(diff <(echo "$expected") <(echo "$installed") || true)"
done

prog=$root/usr/bin/zoq32
libdir=$root/usr/lib/$multiarch
out=$("$prog" 2>&1) || problem "the installed program failed"
grep -q '^Usage: ZOQ32' <<<"$out" || problem "the installed program prints no usage"

# The package is built with other flags than the plain build: the packed
# bytes must not change (a text, a program and a tree, at every dictionary
# size and with method 3).
corpus=$root/corpus
mkdir -p "$corpus/tree"
cp "$source_dir/README.md" "$corpus/readme.md"
cp "$plain" "$corpus/program"
cp -r "$source_dir/src/lz" "$source_dir/src/api" "$corpus/tree/"
same=$(bash "$source_dir/bench/same-archives.sh" "$plain" "$prog" "$corpus" 4) ||
  problem "the package's program packs other bytes than $plain:
$(grep -v '^same' <<<"$same")"

# An archive of the installed program for the module and the example.
mkdir -p "$root/work/in/sub"
printf 'hello\n' > "$root/work/in/hello.txt"
seq 1 5000 > "$root/work/in/sub/numbers.txt"
(cd "$root/work/in" && "$prog" a ../arc -r >/dev/null) || problem "the installed program could not pack"

# zoqmount runs; where FUSE can be used here, it mounts the archive and the
# files read as packed.
out=$("$root/usr/bin/zoqmount" --version 2>&1) || problem "the installed zoqmount failed: $out"
[ "$out" = "zoqmount $version" ] || problem "the installed zoqmount says '$out'"
if [ -c /dev/fuse ] && command -v fusermount3 >/dev/null; then
  mkdir "$root/work/mnt"
  mounted=0
  "$root/usr/bin/zoqmount" "$root/work/arc.ZOQ" "$root/work/mnt" 2>"$root/mount.err" || mounted=$?
  if [ "$mounted" -eq 0 ]; then
    cmp -s "$root/work/mnt/sub/numbers.txt" "$root/work/in/sub/numbers.txt" ||
      problem "the installed zoqmount shows other bytes of sub/numbers.txt"
    fusermount3 -u "$root/work/mnt" || problem "could not unmount $root/work/mnt"
  elif [ "$mounted" -eq 3 ]; then
    # Exit code 3: FUSE refused the mount (a container with the device but
    # without the right to mount); the archive and command line were taken.
    echo "note: this process may not mount ($(head -n 1 "$root/mount.err")); the installed zoqmount mounted nothing"
  else
    problem "the installed zoqmount could not mount (exit code $mounted): $(cat "$root/mount.err")"
  fi
else
  echo "note: no /dev/fuse or fusermount3 here; the installed zoqmount mounted nothing"
fi

# The module, from the installed tree, loads the installed library by its
# soname (not one named by ZOQ_LIBRARY) and reads the archive.
if command -v python3 >/dev/null; then
  names=$(env -u ZOQ_LIBRARY PYTHONDONTWRITEBYTECODE=1 LD_LIBRARY_PATH="$libdir" \
            PYTHONPATH="$root/usr/lib/python3/dist-packages" python3 -c '
import sys, zoq
loaded = [line.split()[-1] for line in open("/proc/self/maps") if "libzoq" in line]
assert set(loaded) == {sys.argv[1]}, loaded
with zoq.ZoqFile(sys.argv[2]) as archive:
    print(" ".join(info.filename for info in archive.infolist()))
' "$libdir/libzoq.so.$version" "$root/work/arc.ZOQ" 2>&1) ||
    problem "the installed module does not load the installed library: $names"
  [ "$names" = "hello.txt sub/numbers.txt" ] || problem "the installed module lists '$names'"
  tested=$(env -u ZOQ_LIBRARY PYTHONDONTWRITEBYTECODE=1 LD_LIBRARY_PATH="$libdir" \
             PYTHONPATH="$root/usr/lib/python3/dist-packages" python3 -m zoq -t "$root/work/arc.ZOQ" 2>&1) ||
    problem "python3 -m zoq -t of the installed module failed: $tested"
  [ "$tested" = "Done testing" ] || problem "python3 -m zoq -t of the installed module says '$tested'"
else
  echo "note: python3 is not installed; the module was not loaded"
fi

# The C example, built against the installed header, link and pkg-config
# file: the sysroot moves the file's /usr paths into the root.
if command -v pkg-config >/dev/null && command -v cc >/dev/null; then
  [ "$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --variable=prefix zoq)" = /usr ] ||
    problem "zoq.pc: prefix is not /usr"
  [ "$(PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config --modversion zoq)" = "$version" ] ||
    problem "zoq.pc: version is not $version"
  pc=(env PKG_CONFIG_SYSROOT_DIR="$root" PKG_CONFIG_LIBDIR="$libdir/pkgconfig" pkg-config)
  # shellcheck disable=SC2046
  cc "$root/usr/share/doc/libzoq-dev/examples/zoqls.c" $("${pc[@]}" --cflags --libs zoq) -o "$root/zoqls" 2>&1 ||
    problem "zoqls.c does not build with pkg-config --cflags --libs zoq"
  listing=$(LD_LIBRARY_PATH="$libdir" "$root/zoqls" "$root/work/arc.ZOQ" 2>&1) || problem "zoqls failed: $listing"
  grep -q ' sub/numbers.txt$' <<<"$listing" || problem "zoqls lists: $listing"
else
  echo "note: pkg-config or cc is not installed; the C example was not built"
fi

"${dpkg_root[@]}" -P python3-zoq libzoq-dev zoqmount zoq32 libzoq0 >"$root/dpkg.out" 2>&1 ||
  { cat "$root/dpkg.out"; problem "dpkg -P failed"; }
grep -qi 'warning\|error' "$root/dpkg.out" && problem "dpkg -P: $(cat "$root/dpkg.out")"
left=$(cd "$root" && find usr 2>/dev/null | sort || true)
[ -z "$left" ] || problem "left after dpkg -P: $left"

[ $fail -eq 0 ] && echo "check-deb: $(for package in $packages; do basename "$(deb_of "$package")"; done | tr '\n' ' ')are good"
exit $fail
