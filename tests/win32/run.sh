#!/usr/bin/env bash
# The Windows build under wine: checks that build-win32/ZOQ32.EXE is a
# self-contained 32-bit console program, runs the platform probe on both
# backends, the console test programs against the executable, and a round
# trip of a real tree between the POSIX and the Windows build.
#
# Environment: JOBS (parallel shards, default 4); ZOQ_WIN32_BUILD and
# ZOQ_WIN32_HOST_BUILD override the two build folders.
set -euo pipefail
# Extracted files are compared with the tree, modes included, so both are
# made under the same mask.
umask 022

root=$(cd "$(dirname "$0")/../.." && pwd)
win=${ZOQ_WIN32_BUILD:-$root/build-win32}
host=${ZOQ_WIN32_HOST_BUILD:-$root/build-win32-host}
jobs=${JOBS:-4}
exe=$win/ZOQ32.EXE
cross=${ZOQ_WIN32_CXX:-i686-w64-mingw32-g++-posix}

[ -f "$exe" ] || { echo "missing $exe: run make win32 first"; exit 1; }

# Wine follows the locale and the time zone of the process for the code
# pages and the local time; both are pinned so that every run sees the same.
export WINEPREFIX=$win/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 TZ=UTC
unset LC_ALL

logs=$win/logs
work=$win/work
rm -rf "$logs" "$work"
mkdir -p "$logs" "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# --- the executable itself -------------------------------------------------
description=$(file -b "$exe")
case $description in
  *"PE32 executable (console) Intel 80386"*) pass "file: $description" ;;
  *) fail "file says: $description" ;;
esac
# Everything but the system's own DLLs must be linked in statically.
dlls=$(objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
foreign=$(echo "$dlls" | grep -v -x -E 'kernel32\.dll|user32\.dll|msvcrt\.dll|advapi32\.dll|ntdll\.dll' || true)
if [ -z "$dlls" ]; then
  fail "objdump lists no imported DLL"
elif [ -z "$foreign" ]; then
  pass "imports only system DLLs: $(tr '\n' ' ' <<<"$dlls")"
else
  fail "needs DLLs: $(tr '\n' ' ' <<<"$foreign")"
fi

# --- host build: the POSIX binary, the console test programs, the tools ----
cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DZOQ_BENCH=OFF >"$logs/host-configure.log"
host_targets=(zoq32 zoq_platform)
# Every test program that runs the binary (through RunZoq) is a console test.
console_tests=()
mapfile -t folders < <(sed -n 's/^ *zoq_tests(\([A-Za-z0-9_]*\) .*/\1/p' "$root/CMakeLists.txt")
for folder in "${folders[@]}"; do
  compgen -G "$root/tests/$folder/*.cpp" >/dev/null || continue
  if grep -q -E 'RunZoq|Zoq32Binary' "$root/tests/$folder"/*.cpp "$root/tests/$folder"/*.h 2>/dev/null; then
    console_tests+=("test_$folder")
  fi
done
host_targets+=("${console_tests[@]}")
cmake --build "$host" -j "$jobs" --target "${host_targets[@]}" >"$logs/host-build.log" 2>&1 ||
  { tail -30 "$logs/host-build.log"; exit 1; }
cmake --build "$win" -j "$jobs" --target zoq_platform >"$logs/win-platform.log"
c++ -std=c++20 -O1 -Wall -Wextra -I"$root/src" "$root/tests/win32/PlatformProbe.cpp" \
  "$host/libzoq_platform.a" -o "$host/PlatformProbe"
"$cross" -std=c++20 -O1 -Wall -Wextra -I"$root/src" "$root/tests/win32/PlatformProbe.cpp" \
  "$win/libzoq_platform.a" -static -o "$win/PlatformProbe.exe"
c++ -std=c++20 -O1 -Wall -Wextra "$root/tests/win32/CompareArchives.cpp" -o "$host/CompareArchives"
posix_zoq=$host/zoq32

# --- a fresh wine prefix ---------------------------------------------------
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# The server stays up between the many short runs of the console tests.
wineserver -p5
trap 'wineserver -w' EXIT
wine wineboot -i >"$logs/wineboot.out" 2>"$logs/wineboot.err"
# Wine's own habit of marking dot files hidden is switched off: Windows does
# not do it, and the attributes of both builds' archives are compared.
wine reg add 'HKCU\Software\Wine' /v ShowDotFiles /d Y /f >"$logs/reg.out" 2>"$logs/reg.err"

# The program's stdout is kept; wine's own messages go to the log.
cat >"$win/zoq32-wine" <<WRAPPER
#!/bin/sh
exec wine "$exe" "\$@" 2>>"$logs/wine-stderr.log"
WRAPPER
chmod +x "$win/zoq32-wine"
zoqw=$win/zoq32-wine

# A wine that cannot start a 32-bit program still exits 0, so a run that
# must fail with a known code comes first.
mkdir -p "$work/missing"
rc=0
(cd "$work/missing" && "$zoqw" l nothere >"$logs/missing.out") || rc=$?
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
    (cd "$dir" && "$host/PlatformProbe") >"$logs/probe-$side.out"
  else
    (cd "$dir" && wine "$win/PlatformProbe.exe" 2>>"$logs/wine-stderr.log") >"$logs/probe-$side.out"
  fi
  if diff -u "$expected" "$logs/probe-$side.out" >"$logs/probe-$side.diff"; then
    pass "platform probe, $side backend"
  else
    fail "platform probe, $side backend:"; cat "$logs/probe-$side.diff"
  fi
done

# --- the console test programs against ZOQ32.EXE ---------------------------
# ZOQ32_WINDOWS tells the tests that '/' starts a switch and that archive
# names are upper-cased; shards run side by side, since every run starts wine.
for t in "${console_tests[@]}"; do
  pids=()
  for ((i = 0; i < jobs; i++)); do
    (cd "$host" && ZOQ32_BINARY=$zoqw ZOQ32_WINDOWS=1 GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$i \
      "./$t" --gtest_brief=1 >"$logs/$t-$i.log" 2>&1) &
    pids+=($!)
  done
  shard_failed=0
  for ((i = 0; i < jobs; i++)); do wait "${pids[$i]}" || shard_failed=1; done
  # Each shard ends with "[  PASSED  ] n tests." and, when some were
  # skipped, "[  SKIPPED ] n tests."
  passed=$(cat "$logs/$t"-*.log | sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
  skipped=$(cat "$logs/$t"-*.log | sed -n 's/^\[  SKIPPED \] \([0-9]*\) test.*/\1/p' | awk '{ n += $1 } END { print n + 0 }')
  if [ $shard_failed -eq 0 ]; then
    pass "$t under wine: ${passed:-0} passed, ${skipped:-0} skipped"
  else
    fail "$t under wine:"
    grep -h -E '^\[  FAILED  \]|Failure|Which is' "$logs/$t"-*.log | head -60 || true
  fi
done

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
  (cd "$tree" && "$posix_zoq" a "../$p" -r "$@" >"$logs/$name-add-posix.out") ||
    { fail "$name: POSIX add, exit code $?"; return; }
  (cd "$tree" && "$zoqw" a "..\\$w" -r "$@" >"$logs/$name-add-windows.out") ||
    { fail "$name: Windows add, exit code $?"; return; }
  if "$host/CompareArchives" "$work/$p" "$work/$w" >"$logs/$name-compare.out"; then
    pass "$name: same archive from both builds ($(tail -1 "$logs/$name-compare.out"))"
    grep '^note' "$logs/$name-compare.out" | sed 's/^/  /' | head -8 || true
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
    if ! (cd "$out" && "${run[@]}" -y "${password[@]}" >"$logs/$name-x-$side.out"); then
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
    if ! (cd "$out" && "${run[@]}" "${password[@]}" >"$logs/$name-t-$side.out"); then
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
