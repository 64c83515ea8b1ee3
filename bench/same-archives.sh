#!/bin/bash
# Packs every entry of a corpus directory with two zoq32 binaries, at the
# default settings, at every dictionary size and with method 3, and checks
# that the archives are byte-identical (cmp) and that the new binary tests
# the old binary's archive ("t", exit code 0). A change that must not alter
# the packed bytes (a faster match finder, say) or what is decoded from them
# (a faster decoder) is proven by this run.
#
#   bench/same-archives.sh OLD_ZOQ32 NEW_ZOQ32 CORPUS_DIR [JOBS]
#
# Files are packed as INPUT.DAT (the default mask selects one-dot names
# only), directories with -r, both binaries from one copy whose access times
# are reset before each run (the archive records the times). Prints one line
# per pair and exits non-zero when any pair differs or a run fails.
set -u
old=$(realpath "$1")
new=$(realpath "$2")
corpus=$(realpath "$3")
jobs=${4:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

options=(default -md2 -md4 -md8 -md16 -md64 -md128 -md256 -md512 -md1024 -m3)

one() {
  local entry=$1 option=$2 dir side binary switches
  switches=$option
  [ "$option" = default ] && switches=
  dir="$WORK/$(basename "$entry" | tr . _)$option"
  mkdir -p "$dir"
  # One copy for both binaries: the archive records the file's times.
  if [ -d "$CORPUS/$entry" ]; then cp -r "$CORPUS/$entry" "$dir/IN"; else mkdir "$dir/IN"; cp "$CORPUS/$entry" "$dir/IN/INPUT.DAT"; fi
  for side in OLD NEW; do
    binary=$OLD_ZOQ32
    [ $side = NEW ] && binary=$NEW_ZOQ32
    find "$dir/IN" -exec touch -a -d 2000-01-01 {} +
    if [ -d "$CORPUS/$entry" ]; then
      (cd "$dir/IN" && "$binary" a -y -r $switches ../$side >/dev/null) || { echo "FAIL $side $entry $option"; return 1; }
    else
      (cd "$dir/IN" && "$binary" a -y $switches ../$side INPUT.DAT >/dev/null) || { echo "FAIL $side $entry $option"; return 1; }
    fi
  done
  if ! (cd "$dir" && "$NEW_ZOQ32" t OLD >/dev/null); then
    echo "FAIL t of the old archive by the new binary $entry $option"
    return 1
  fi
  if cmp -s "$dir/OLD.ZOQ" "$dir/NEW.ZOQ"; then
    echo "same $(stat -c %s "$dir/NEW.ZOQ") tested $entry $option"
    rm -rf "$dir"
  else
    echo "DIFFERENT $entry $option"
    return 1
  fi
}
export -f one
export OLD_ZOQ32=$old NEW_ZOQ32=$new CORPUS=$corpus WORK=$work

for entry in $(cd "$corpus" && ls); do
  [ "$entry" = MANIFEST.txt ] && continue
  for option in "${options[@]}"; do echo "$entry $option"; done
done | xargs -P "$jobs" -n 2 bash -c 'one "$0" "$1"'
