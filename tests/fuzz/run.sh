#!/usr/bin/env bash
# Runs the libFuzzer targets built in build-fuzz (make fuzz).
#
#   tests/fuzz/run.sh check   each target: its regression files once, then a
#                             fixed number of inputs grown from its seeds with
#                             -seed=1 (FUZZ_RUNS overrides the per-target
#                             counts below): bounded and repeatable. Up to
#                             JOBS targets (default: the number of cores, at
#                             most 4) run side by side.
#   tests/fuzz/run.sh long    all targets side by side for FUZZ_SECONDS
#                             (default 600) on FUZZ_JOBS processes in all
#                             (default 4, at least one per target), keeping
#                             the corpus each grows in build-fuzz/corpus/<target>
#                             and going on past crashes, timeouts and
#                             out-of-memory; the inputs that failed are left in
#                             build-fuzz/findings/<target>/
#   tests/fuzz/run.sh long ItemDecode     only the targets named
#
# Copy a failing input into tests/fuzz/regressions/<target>/ once the fault is
# mended; every later run replays it.
set -euo pipefail
cd "$(dirname "$0")/../.."

mode="${1:-check}"
shift || true
build="${FUZZ_BUILD:-build-fuzz}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ArchiveList ItemDecode RoundTrip CommandLine Library)
# A run longer than 10 s is a hang. The decoders allocate windows of up to
# 1 MB and the encoders their match finders (some tens of MB for 1 MB), which
# ASan's quarantine multiplies; 2 GB is far above what a correct run needs.
common=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
# Longer inputs for the round trip: LZ matches reach back across a window only
# once the input is longer than the smallest dictionary.
declare -A max_len=([ArchiveList]=4096 [ItemDecode]=4096 [RoundTrip]=16384 [CommandLine]=512 [Library]=4096)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Inputs per target for "check", each some 15 s of one core of a desktop
# machine: under the sanitizers the round trip (inputs grown to up to 128 KB)
# runs some 30 inputs a second, ItemDecode some 150, the others thousands.
# Library (some 300 a second: every input makes and removes files) gets
# about 5 s.
declare -A check_runs=([ArchiveList]=20000 [ItemDecode]=2000 [RoundTrip]=700 [CommandLine]=120000 [Library]=1500)
# Targets whose seeds hold inputs too slow to grow many more from (the round
# trip's items of 256 KB packed by several threads): for "check" each of
# their seeds runs once as it is, then the inputs grown from them keep small
# (the variable named here is set for that part). The seeds run on one CPU
# where taskset is there: threads on several CPUs count their coverage in the
# same counters and take some three times as long.
declare -A check_small=([RoundTrip]=ZOQ_FUZZ_SMALL_ITEMS)
one_cpu=()
if command -v taskset >/dev/null; then
  first_cpu=$(taskset -pc $$ 2>/dev/null | sed 's/.*: *//; s/[-,].*//')
  [ -z "$first_cpu" ] || one_cpu=(taskset -c "$first_cpu")
fi

for t in "${targets[@]}"; do
  [ -x "$build/fuzz_$t" ] || { echo "missing $build/fuzz_$t: run make fuzz" >&2; exit 1; }
done

# One target of "check"; its output goes to $build/<target>.log.
check_target() {
  local t="$1" bin="$build/fuzz_$1" log="$build/$1.log"
  local regressions="tests/fuzz/regressions/$t" corpus="$build/check-corpus/$t"
  local flags=("${common[@]}" -max_len="${max_len[$t]:-4096}" -artifact_prefix="$build/$t-")
  : >"$log"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$bin" "${flags[@]}" "$regressions"/* >>"$log" 2>&1 || return 1
  fi
  local small="${check_small[$t]:-}"
  if [ -n "$small" ]; then
    "${one_cpu[@]}" "$bin" "${flags[@]}" "tests/fuzz/seeds/$t"/* >>"$log" 2>&1 || return 1
  fi
  # A fresh corpus each time, so that the run depends only on the seeds.
  rm -rf "$corpus" && mkdir -p "$corpus"
  local runs="${FUZZ_RUNS:-${check_runs[$t]:-1000}}"
  if [ -n "$small" ]; then
    env "$small=1" "$bin" "${flags[@]}" -seed=1 -runs="$runs" "$corpus" "tests/fuzz/seeds/$t" >>"$log" 2>&1
  else
    "$bin" "${flags[@]}" -seed=1 -runs="$runs" "$corpus" "tests/fuzz/seeds/$t" >>"$log" 2>&1
  fi
}

case "$mode" in
  check)
    jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
    [ "$jobs" -le 4 ] || jobs=4
    start=$SECONDS
    for t in "${targets[@]}"; do
      # At most $jobs at a time: wait -n returns when any one of them ends.
      while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
      rm -f "$build/$t.failed"
      { check_target "$t" || touch "$build/$t.failed"; } &
    done
    wait
    failed=()
    for t in "${targets[@]}"; do
      units=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' | tail -n 1)
      rss=$(grep -o 'stat::peak_rss_mb: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$' | tail -n 1)
      took=$(grep -o '^Done [0-9]* runs in [0-9]*' "$build/$t.log" | grep -o '[0-9]*$' | tail -n 1)
      echo "fuzz $t: ${units:-?} inputs in ${took:-?} s, peak ${rss:-?} MB"
      [ ! -e "$build/$t.failed" ] || failed+=("$t")
    done
    if [ ${#failed[@]} -gt 0 ]; then
      for t in "${failed[@]}"; do
        echo "== fuzz $t FAILED ($build/$t.log):" >&2
        tail -n 60 "$build/$t.log" >&2
      done
      exit 1
    fi
    echo "fuzz: all targets passed in $((SECONDS - start)) s"
    ;;
  long)
    seconds="${FUZZ_SECONDS:-600}"
    total="${FUZZ_JOBS:-4}"
    per=$((total / ${#targets[@]}))
    [ "$per" -ge 1 ] || per=1
    pids=()
    for t in "${targets[@]}"; do
      mkdir -p "$build/corpus/$t" "$build/findings/$t"
      echo "== $t: $seconds s on $per processes, corpus $build/corpus/$t, log $build/long-$t.log"
      "$build/fuzz_$t" "${common[@]}" -max_len="${max_len[$t]:-4096}" -max_total_time="$seconds" \
        -fork="$per" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
        -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "tests/fuzz/seeds/$t" \
        >"$build/long-$t.log" 2>&1 &
      pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
    found=0
    for t in "${targets[@]}"; do
      units=$(grep -o '^#[0-9]*' "$build/long-$t.log" | tail -n 1 | tr -d '#')
      n=$(find "$build/findings/$t" -type f | wc -l)
      echo "fuzz $t: ${units:-?} inputs, $n failing inputs in $build/findings/$t"
      found=$((found + n))
    done
    [ "$found" -eq 0 ]
    ;;
  *)
    echo "usage: $0 check|long [target...]" >&2
    exit 2
    ;;
esac
