#!/usr/bin/env bash
# build-debs.sh <build dir> <version>
# Builds one Debian package per stanza of <build dir>/deb/control (made from
# control.in) out of the install component of the same name (a stanza whose
# component the build has none of is left out), with the Debian
# tools of dpkg-dev, into <build dir>/<package>_<version>_<arch>.deb:
#   1. `cmake --install --component <package> --prefix /usr` into
#      deb/work/debian/<package>; ELF files stripped as dh_strip does, man
#      pages gzipped, copyright and changelog.gz in usr/share/doc/<package>,
#      the maintainer scripts of this folder named <package>.<script>, and
#      its <package>.lintian-overrides as usr/share/lintian/overrides/<package>;
#   2. a package with a shared library in the library folder gets a shlibs
#      file and the ldconfig trigger (no ldconfig call of its own);
#   3. dpkg-shlibdeps gives the dependencies on libraries (finding the
#      shlibs files of step 2 in the packages being built), dpkg-gencontrol
#      writes the control file, dpkg-deb packs it owned by root.
# The build folder must be configured for the packages (the Makefile's
# package-build: prefix /usr, the multiarch library folder,
# ZOQ_DEB_DOCS, dpkg-buildflags).
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
here=$(cd "$(dirname "$0")" && pwd)
die() { echo "build-debs: $*" >&2; exit 1; }

for tool in dpkg-deb dpkg-gencontrol dpkg-shlibdeps dpkg-parsechangelog dpkg-architecture strip objdump; do
  command -v "$tool" >/dev/null || die "needs $tool (Debian packages dpkg-dev and binutils)"
done
umask 022
work=$build/deb/work
rm -rf "$work"
mkdir -p "$work/debian"
cp "$build/deb/control" "$work/debian/control"
cp "$here/changelog" "$work/debian/changelog"
cd "$work"

logged=$(dpkg-parsechangelog -SVersion)
[ "$logged" = "$version" ] || die "packaging/deb/changelog starts with version $logged, the project is $version"
# File times in the packages are those of the changelog's last entry.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -STimestamp)
export SOURCE_DATE_EPOCH
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=usr/lib/$multiarch

packages=$(sed -n 's/^Package: *//p' debian/control)
components=$(grep -v '^$' "$build/deb/components.txt" || true)
for component in $components; do
  grep -qx "$component" <<<"$packages" ||
    die "install component '$component' is no package of packaging/deb/control.in"
done
# A package whose component this build has none of (zoqmount without
# libfuse3) is left out, with a line that says so.
for package in $packages; do
  grep -qx "$package" <<<"$components" || echo "build-debs: no $package package: this build does not make it" >&2
done
packages=$(grep -xF "$components" <<<"$packages" || true)

is_elf() { [ "$(head -c 4 "$1" | od -An -c | tr -d ' ')" = '177ELF' ]; }

for package in $packages; do
  root=debian/$package
  DESTDIR=$PWD/$root cmake --install "$build" --component "$package" --prefix /usr >/dev/null
  [ -n "$(find "$root" -type f 2>/dev/null)" ] || die "install component $package installs no file"

  while IFS= read -r -d '' file; do
    if [[ $file == *.a ]]; then
      strip --strip-debug --remove-section=.comment --remove-section=.note --enable-deterministic-archives "$file"
    elif [[ $file == *.so || $file == *.so.* ]] && is_elf "$file"; then
      strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    elif is_elf "$file"; then
      strip --remove-section=.comment --remove-section=.note "$file"
    fi
  done < <(find "$root" -type f -print0)
  if [ -d "$root/usr/share/man" ]; then
    find "$root/usr/share/man" -type f ! -name '*.gz' -exec gzip -9n {} +
  fi
  # A tag lintian gives wrongly, with the reason in the file (dh_lintian's place).
  if [ -f "$here/$package.lintian-overrides" ]; then
    install -d "$root/usr/share/lintian/overrides"
    install -m 644 "$here/$package.lintian-overrides" "$root/usr/share/lintian/overrides/$package"
  fi
  doc=$root/usr/share/doc/$package
  install -d "$doc"
  install -m 644 "$here/copyright" "$doc/copyright"
  gzip -9nc "$here/changelog" > "$doc/changelog.gz"

  install -d "$root/DEBIAN"
  for script in preinst postinst prerm postrm; do
    if [ -f "$here/$package.$script" ]; then install -m 755 "$here/$package.$script" "$root/DEBIAN/$script"; fi
  done
  # Shared libraries with a soname, in the library folder: one shlibs line
  # each (libzoq.so.0 -> "libzoq 0 libzoq0 (>= <version>)").
  : > "$root/DEBIAN/shlibs"
  while IFS= read -r -d '' lib; do
    is_elf "$lib" || continue
    soname=$(objdump -p "$lib" | sed -n 's/^ *SONAME *//p')
    [[ $soname =~ ^(.+)\.so\.([0-9]+)$ ]] || continue
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]} $package (>= $version)" >> "$root/DEBIAN/shlibs"
  done < <(find "$root/$libdir" -maxdepth 1 -type f -name '*.so.*' -print0 2>/dev/null)
  if [ -s "$root/DEBIAN/shlibs" ]; then
    sort -u -o "$root/DEBIAN/shlibs" "$root/DEBIAN/shlibs"
    chmod 644 "$root/DEBIAN/shlibs"
    echo "activate-noawait ldconfig" > "$root/DEBIAN/triggers"
  else
    rm "$root/DEBIAN/shlibs"
  fi
done

for package in $packages; do
  root=debian/$package
  : > "debian/$package.substvars"
  objects=()
  while IFS= read -r -d '' file; do
    if is_elf "$file"; then objects+=("$file"); fi
  done < <(find "$root" -type f ! -name '*.a' -print0)
  if [ ${#objects[@]} -gt 0 ]; then
    dpkg-shlibdeps -T"debian/$package.substvars" "${objects[@]}"
  fi
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) > "$root/DEBIAN/md5sums"
  chmod 644 "$root/DEBIAN/md5sums"
  dpkg-gencontrol -p"$package" -T"debian/$package.substvars" -P"$root" -fdebian/files
  rm -f "$build/${package}_${version}_"*.deb
  dpkg-deb --root-owner-group --build "$root" "$build" >/dev/null
done
sed 's/ .*//' debian/files | sed "s|^|built $build/|"
