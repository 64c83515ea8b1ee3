#!/usr/bin/env bash
# The decoding targets, side by side in one run: `zoq32 t` with one thread
# against `xz -d -T1` on the same inputs, in interleaved rounds (one run of
# each tool per input and round, so that a busy spell of a shared machine
# falls on all of them), medians of ROUNDS rounds, and the ratio of the
# medians (xz's time over zoq32's: above 1 zoq32 is faster) beside the
# target. A second zoq32 (BASE) is timed in the same rounds, for a before
# and after. Prints a Markdown table headed by the core count and the load
# at the start and the end.
#
#   bench/decode-targets.sh [corpus-dir] [zoq32] [base-zoq32]     (ROUNDS=9)
#
# The archives are made once by the zoq32 under test at its defaults (the
# packed bytes do not depend on the thread count), the xz files by
# `xz -6 -T1`. Times are taken with bash's $EPOCHREALTIME around the
# command itself, without a process for the clock.
set -eu
CORPUS=$(readlink -f "${1:-/work/corpus}")
ZOQ=$(readlink -f "${2:-$(dirname "$0")/../build/zoq32}")
BASE=${3:+$(readlink -f "$3")}
ROUNDS=${ROUNDS:-9}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

# input file, target ratio ("-": none)
INPUTS=(text.txt 0.75 libpython3.11.so 0.60 compressed.tar - magic.mgc -)

seconds() {  # seconds of "$@", output discarded
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 </dev/null
  local end=$EPOCHREALTIME
  echo "$end - $start" | bc
}
zoq_t() { ZOQ32_THREADS=1 "$1" t "$2"; }
xz_d() { xz -d -T1 -c "$1"; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
ratio() { printf '%.2f' "$(echo "scale=4; $1 / $2" | bc)"; }
ms() { printf '%.0f' "$(echo "$1 * 1000" | bc)"; }

names=()
for ((i = 0; i < ${#INPUTS[@]}; i += 2)); do
  name=${INPUTS[i]}
  [ -f "$CORPUS/$name" ] || { echo "missing $CORPUS/$name" >&2; exit 1; }
  item=$(echo "$name" | tr . _)
  mkdir "$item"
  cp "$CORPUS/$name" "$item/INPUT.DAT"
  (cd "$item" && "$ZOQ" a -y "../$item" INPUT.DAT >/dev/null)
  xz -6 -T1 -c "$item/INPUT.DAT" >"$item.xz"
  rm -rf "$item"
  names+=("$item")
done

echo "cores: $(nproc); load at start: $(cut -d' ' -f1-3 /proc/loadavg); $(date -u '+%Y-%m-%d %H:%M UTC'); $ROUNDS interleaved rounds"
declare -A times
for ((round = 0; round < ROUNDS; round++)); do
  for item in "${names[@]}"; do
    times[zoq,$item]+="$(seconds zoq_t "$ZOQ" "$item") "
    [ -n "$BASE" ] && times[base,$item]+="$(seconds zoq_t "$BASE" "$item") "
    times[xz,$item]+="$(seconds xz_d "$item.xz") "
  done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
if [ -n "$BASE" ]; then
  echo "| input | MB | base t, 1 thread ms | ratio | zoq32 t, 1 thread ms | xz -d -T1 ms | ratio | target |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
else
  echo "| input | MB | zoq32 t, 1 thread ms | xz -d -T1 ms | ratio | target |"
  echo "|---|---:|---:|---:|---:|---:|"
fi
for ((i = 0; i < ${#INPUTS[@]}; i += 2)); do
  name=${INPUTS[i]}
  target=${INPUTS[i + 1]}
  item=$(echo "$name" | tr . _)
  mb=$(echo "scale=1; $(stat -c %s "$CORPUS/$name") / 1000000" | bc)
  # shellcheck disable=SC2086
  t=$(median ${times[zoq,$item]})
  # shellcheck disable=SC2086
  x=$(median ${times[xz,$item]})
  mark=$target
  [ "$target" != - ] && { [ "$(echo "$x / $t >= $target" | bc -l)" = 1 ] && mark="$target met" || mark="$target missed"; }
  if [ -n "$BASE" ]; then
    # shellcheck disable=SC2086
    b=$(median ${times[base,$item]})
    echo "| $name | $mb | $(ms "$b") | $(ratio "$x" "$b")x | $(ms "$t") | $(ms "$x") | $(ratio "$x" "$t")x | $mark |"
  else
    echo "| $name | $mb | $(ms "$t") | $(ms "$x") | $(ratio "$x" "$t")x | $mark |"
  fi
done
echo
echo "ratio: xz's median time over zoq32's (above 1: zoq32 is faster)."
