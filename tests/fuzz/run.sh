#!/usr/bin/env bash
# Runs the libFuzzer targets built in build-fuzz (make fuzz).
#
#   tests/fuzz/run.sh check   each target: its regression files once, then a
#                             fixed number of inputs grown from its seeds with
#                             -seed=1 (FUZZ_RUNS overrides the per-target
#                             counts below): bounded and repeatable
#   tests/fuzz/run.sh long    each target for FUZZ_SECONDS (default 600) on
#                             FUZZ_JOBS processes (default 4), keeping the
#                             corpus it grows in build-fuzz/corpus/<target>
#   tests/fuzz/run.sh long ItemDecode     only the targets named
#
# A crash leaves its input as build-fuzz/crash-* (or leak-*, timeout-*);
# copy it into tests/fuzz/regressions/<target>/ once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/../.."

mode="${1:-check}"
shift || true
build="${FUZZ_BUILD:-build-fuzz}"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(ArchiveList ItemDecode RoundTrip CommandLine)
common=(-max_len=4096 -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$build/")
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Inputs per target for "check": the LZ targets run about 50 inputs a second
# under the sanitizers, the others thousands; together well under a minute.
declare -A check_runs=([ArchiveList]=4000 [ItemDecode]=600 [RoundTrip]=400 [CommandLine]=4000)

for t in "${targets[@]}"; do
  bin="$build/fuzz_$t"
  [ -x "$bin" ] || { echo "missing $bin: run make fuzz" >&2; exit 1; }
  seeds="tests/fuzz/seeds/$t"
  regressions="tests/fuzz/regressions/$t"
  corpus="$build/corpus/$t"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $t: regression files"
    "$bin" "${common[@]}" "$regressions"/* 2>&1 | grep -E '^(Running|Executed|==)' || true
    # Replaying files exits nonzero on the first failure; run again for the code.
    "$bin" "${common[@]}" "$regressions"/* >/dev/null 2>&1
  fi
  case "$mode" in
    check)
      # A fresh corpus each time, so that the run depends only on the seeds.
      rm -rf "$corpus" && mkdir -p "$corpus"
      runs="${FUZZ_RUNS:-${check_runs[$t]:-1000}}"
      echo "== $t: $runs runs from $seeds"
      "$bin" "${common[@]}" -seed=1 -runs="$runs" "$corpus" "$seeds" 2>"$build/$t.log" ||
        { tail -n 60 "$build/$t.log" >&2; exit 1; }
      grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "$build/$t.log"
      ;;
    long)
      mkdir -p "$corpus"
      echo "== $t: ${FUZZ_SECONDS:-600} s on ${FUZZ_JOBS:-4} jobs, corpus $corpus"
      "$bin" "${common[@]}" -max_total_time="${FUZZ_SECONDS:-600}" -jobs="${FUZZ_JOBS:-4}" \
        -workers="${FUZZ_JOBS:-4}" "$corpus" "$seeds"
      ;;
    *)
      echo "usage: $0 check|long [target...]" >&2
      exit 2
      ;;
  esac
done
