#!/usr/bin/env bash
# The Windows build under wine: checks that build-win32/ZOQ32.EXE is a
# self-contained 32-bit console program, runs the platform probe on both
# backends, the console cases (console_cases.py: the sample suite of
# tests/sample_archives and a table of command lines run by both builds), and a
# round trip of a real tree between the POSIX and the Windows build.
#
# Environment: JOBS (parallel runs, default 4); ZOQ_WIN32_BUILD and
# ZOQ_WIN32_HOST_BUILD override the two build folders (the POSIX build used
# here is made in build-w32host, apart from the main build).
set -euo pipefail
# Extracted files are compared with the tree, modes included, so both are
# made under the same mask.
umask 022

root=$(cd "$(dirname "$0")/../.." && pwd)
win=${ZOQ_WIN32_BUILD:-$root/build-win32}
host=${ZOQ_WIN32_HOST_BUILD:-$root/build-w32host}
jobs=${JOBS:-4}
exe=$win/ZOQ32.EXE
cross=${ZOQ_WIN32_CXX:-i686-w64-mingw32-g++-posix}

[ -f "$exe" ] || { echo "missing $exe: run make win32 first"; exit 1; }

# Wine follows the locale and the time zone of the process for the code
# pages and the local time; both are pinned so that every run sees the same.
# A fresh 32-bit prefix of our own, without the .NET and browser installers
# (which would ask) and without the menu builder (which writes under $HOME).
export WINEPREFIX=$win/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" LANG=C.UTF-8 TZ=UTC
unset LC_ALL

logs=$win/logs
work=$win/work
rm -rf "$logs" "$work"
mkdir -p "$logs" "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- the executable itself -------------------------------------------------
# objdump of the cross binutils reads the PE headers; `file`, where it is
# installed, must agree.
objdump=${ZOQ_WIN32_OBJDUMP:-i686-w64-mingw32-objdump}
headers=$("$objdump" -p "$exe")
if grep -q 'file format pei-i386' <<<"$headers" && grep -q '^Subsystem.*(Windows CUI)' <<<"$headers"; then
  pass "a 32-bit (i386) PE console program"
else
  fail "not a 32-bit PE console program: $(sed -n '2p;/^Subsystem/p' <<<"$headers" | tr '\n' ' ')"
fi
if command -v file >/dev/null; then
  description=$(file -b "$exe")
  case $description in
    *"PE32 executable (console) Intel 80386"*) pass "file: $description" ;;
    *) fail "file says: $description" ;;
  esac
fi
# Everything but the system's own DLLs must be linked in statically.
dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:upper:]' '[:lower:]' | sort -u)
foreign=$(echo "$dlls" | grep -v -x -E 'kernel32\.dll|user32\.dll|msvcrt\.dll|advapi32\.dll|ntdll\.dll' || true)
if [ -z "$dlls" ]; then
  fail "objdump lists no imported DLL"
elif [ -z "$foreign" ]; then
  pass "imports only system DLLs: $(tr '\n' ' ' <<<"$dlls")"
else
  fail "needs DLLs: $(tr '\n' ' ' <<<"$foreign")"
fi

# --- host build: the POSIX binary and the comparison tools ----------------
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DZOQ_TESTS=OFF -DZOQ_BENCH=OFF \
  >"$logs/host-configure.log"
cmake --build "$host" -j "$jobs" --target zoq32 zoq_platform >"$logs/host-build.log" 2>&1 ||
  { tail -30 "$logs/host-build.log"; exit 1; }
cmake --build "$win" -j "$jobs" --target zoq_platform >"$logs/win-platform.log" 2>&1 ||
  { tail -30 "$logs/win-platform.log"; exit 1; }
c++ -std=c++20 -O1 -Wall -Wextra -I"$root/src" "$root/tests/win32/PlatformProbe.cpp" \
  "$host/libzoq_platform.a" -o "$host/PlatformProbe"
"$cross" -std=c++20 -O1 -Wall -Wextra -I"$root/src" "$root/tests/win32/PlatformProbe.cpp" \
  "$win/libzoq_platform.a" -static -o "$win/PlatformProbe.exe"
c++ -std=c++20 -O1 -Wall -Wextra "$root/tests/win32/CompareArchives.cpp" -o "$host/CompareArchives"
posix_zoq=$host/zoq32
pass "host build and tools (${SECONDS}s so far)"

# --- a fresh wine prefix ---------------------------------------------------
# Only this prefix's server is stopped: WINEPREFIX names it.
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The server stays up between the many short runs of the cases.
wineserver -p5
trap 'wineserver -w' EXIT
timeout -k 10 180 wine wineboot -i </dev/null >"$logs/wineboot.out" 2>"$logs/wineboot.err" ||
  { fail "wineboot: exit code $?"; cat "$logs/wineboot.err" | tail -20; exit 1; }
# Wine's own habit of marking dot files hidden is switched off: Windows does
# not do it, and the attributes of both builds' archives are compared.
timeout -k 10 60 wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f </dev/null \
  >"$logs/reg.out" 2>"$logs/reg.err"
pass "wine prefix (${SECONDS}s so far)"

# Every run of the program: a time limit, no terminal on standard input, and
# wine's own messages kept out of the program's standard output.
cat >"$win/zoq32-wine" <<WRAPPER
#!/bin/sh
exec timeout -k 5 120 wine "$exe" "\$@" 2>>"$logs/wine-stderr.log"
WRAPPER
chmod +x "$win/zoq32-wine"
zoqw=$win/zoq32-wine

# A wine that cannot start a 32-bit program still exits 0, so a run that
# must fail with a known code comes first.
mkdir -p "$work/missing"
rc=0
(cd "$work/missing" && "$zoqw" l nothere </dev/null >"$logs/missing.out") || rc=$?
if [ "$rc" -eq 5 ] && grep -q "NOTHERE.ZOQ" "$logs/missing.out"; then
  pass "a missing archive ends with exit code 5 under wine"
else
  fail "missing archive: exit code $rc, output: $(cat "$logs/missing.out")"
  echo "wine does not run the program; stopping"
  exit 1
fi

# --- the platform probe on both backends -----------------------------------
expected=$root/tests/win32/PlatformProbe.expected
for side in posix windows; do
  dir=$work/probe-$side
  mkdir -p "$dir"
  if [ $side = posix ]; then
    (cd "$dir" && timeout 60 "$host/PlatformProbe" </dev/null) >"$logs/probe-$side.out"
  else
    (cd "$dir" && timeout -k 5 60 wine "$win/PlatformProbe.exe" </dev/null 2>>"$logs/wine-stderr.log") \
      >"$logs/probe-$side.out"
  fi
  if diff -u "$expected" "$logs/probe-$side.out" >"$logs/probe-$side.diff"; then
    pass "platform probe, $side backend"
  else
    fail "platform probe, $side backend:"; cat "$logs/probe-$side.diff"
  fi
done

# --- the console cases -----------------------------------------------------
if python3 "$root/tests/win32/console_cases.py" --posix "$posix_zoq" --windows "$exe" \
  --compare "$host/CompareArchives" --samples "$root/tests/sample_archives" --work "$work/cases" \
  --wine-log "$logs/wine-stderr.log" --jobs "$jobs" </dev/null >"$logs/console-cases.out" 2>&1; then
  tail -1 "$logs/console-cases.out"
else
  fail "console cases:"; head -60 "$logs/console-cases.out"
fi

# --- round trip of a real tree between the two builds ----------------------
tree=$work/tree
mkdir -p "$tree"
cp -r "$root/src" "$tree/src"
cp "$exe" "$tree/ZOQ32.BIN"
chmod 644 "$tree/ZOQ32.BIN"  # an archive keeps no execute bit
head -c 300000 /dev/zero >"$tree/zeros.dat"
: >"$tree/empty.txt"
printf 'dot file\n' >"$tree/.profile"
printf 'read only\n' >"$tree/ReadOnly.txt"
chmod a-w "$tree/ReadOnly.txt"
mkdir -p "$tree/empty dir" "$tree/deep/er/still"
seq 1 20000 | sed 's/$/ lines of numbers/' >"$tree/deep/er/still/Numbers.TXT"

file_times() {
  (cd "$1" && find . -type f -printf '%p %T@ %m\n' | sed -E 's/(\.[0-9]{7})[0-9]* / \1 /' | sort)
}

# Archives lie beside the tree, named in upper case so that both builds use
# the same spelling; the Windows build is given '\' paths, since '/' would
# start a switch.
roundtrip() {  # name, switches...
  local name=$1
  shift
  local p=${name}P.ZOQ w=${name}W.ZOQ
  (cd "$tree" && "$posix_zoq" a "../$p" -r "$@" </dev/null >"$logs/$name-add-posix.out") ||
    { fail "$name: POSIX add, exit code $?"; return; }
  (cd "$tree" && "$zoqw" a "..\\$w" -r "$@" </dev/null >"$logs/$name-add-windows.out") ||
    { fail "$name: Windows add, exit code $?"; return; }
  if "$host/CompareArchives" "$work/$p" "$work/$w" >"$logs/$name-compare.out"; then
    pass "$name: same archive from both builds ($(tail -1 "$logs/$name-compare.out"))"
    # The times each platform reports its own way: how many items differ.
    awk '$1 == "note" { n[$(NF - 3)]++ } END { for (f in n) printf "  %s differs in %d items\n", f, n[f] }' \
      "$logs/$name-compare.out" | sort
  else
    fail "$name: archives differ"; head -20 "$logs/$name-compare.out"
  fi
  local password=()
  for s in "$@"; do case $s in -g*) password=("$s") ;; esac; done
  local side out
  for side in posix windows; do
    out=$work/$name-$side-extracts
    mkdir -p "$out"
    local run
    if [ $side = posix ]; then
      run=("$posix_zoq" x "../$w")
    else
      run=("$zoqw" x "..\\$p")
    fi
    if ! (cd "$out" && "${run[@]}" -y "${password[@]}" </dev/null >"$logs/$name-x-$side.out"); then
      fail "$name: $side build cannot extract the other's archive"; continue
    fi
    # Directories are not items, so an empty one does not come back.
    # The last-write time (to the 100 ns of a FILETIME) and the permission
    # bits (read-only or not) come back too.
    if diff -r -x 'empty dir' "$tree" "$out" >"$logs/$name-x-$side.diff" &&
      diff <(file_times "$tree") <(file_times "$out") >>"$logs/$name-x-$side.diff"; then
      pass "$name: $side build extracts the other's archive"
    else
      fail "$name: $side extraction differs"; head -20 "$logs/$name-x-$side.diff"
    fi
    run[1]=t
    if ! (cd "$out" && "${run[@]}" "${password[@]}" </dev/null >"$logs/$name-t-$side.out"); then
      fail "$name: $side build tests the other's archive with exit code $?"
    fi
  done
}
roundtrip M2
roundtrip M3 -m3 -md64
roundtrip M1 -m1
roundtrip GARBLED -m2 -md16 -gPass

echo
echo "$(wine --version), ${SECONDS}s"
if [ $failures -eq 0 ]; then echo "check-win32: all passed"; else echo "check-win32: $failures failed"; fi
[ $failures -eq 0 ]
