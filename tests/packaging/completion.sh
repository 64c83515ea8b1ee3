#!/usr/bin/env bash
# completion.sh <zoq32> <bash completion file>
# The completion registers for zoq32 and offers, for a table of command
# lines: the commands, the switches and their values, archive names with or
# without the extension, the file names of "a" and the item names of the
# other commands.
set -uo pipefail
zoq32=$1 completion=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }

registered=$(bash -c "source '$completion'; complete -p zoq32" 2>&1)
[ "$registered" = 'complete -F _zoq32 zoq32' ] || problem "complete -p zoq32: '$registered'"

cd "$work" || exit 1
mkdir -p sub out tree/deep
printf 'one\n' >notes.txt
printf 'two\n' >tree/deep/code.c
printf 'three\n' >tree/readme
(cd tree && "$zoq32" a ../docs -r >/dev/null) || { echo "FAIL: could not make docs.ZOQ"; exit 1; }
cp docs.ZOQ old.zoq
printf 'stale\n' >'docs.$$$'

# shellcheck source=/dev/null
source "$completion"

# complete <expected words, space-separated> <word>... : completes the last
# word of the line (word 0 is the program).
complete_case() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zoq32 zoq32 "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$expected" ] || problem "'${COMP_LINE}': got '$got', expected '$expected'"
}

all_switches='-? -g -h -m0 -m1 -m2 -m3 -md1024 -md128 -md16 -md2 -md256 -md4 -md512 -md64 -md8 -o -r -y'
complete_case 'a d e l t v x' zoq32 ''
complete_case 'a' zoq32 -r a
complete_case "$all_switches" zoq32 a docs -
complete_case '-m0 -m1 -m2 -m3 -md1024 -md128 -md16 -md2 -md256 -md4 -md512 -md64 -md8' zoq32 a docs -m
complete_case '-md1024 -md128 -md16' zoq32 a docs -md1
complete_case '-md1024 -md128 -md16' zoq32 a docs -MD1
complete_case '-y' zoq32 x docs -y
complete_case '-oout/ -osub/ -otree/' zoq32 x docs -o
complete_case '-otree/deep/' zoq32 x docs -otree/
complete_case '' zoq32 x docs -gsec
# Archive names: .zoq in any case, typed with or without the extension,
# and the folders they may lie in.
complete_case 'docs.ZOQ old.zoq out/ sub/ tree/' zoq32 l ''
complete_case 'docs.ZOQ' zoq32 l do
complete_case 'docs.ZOQ' zoq32 l docs.Z
complete_case 'docs.ZOQ' zoq32 -y x docs
# An archive with another extension, when no .zoq matches; "a" would make
# a new archive of that name instead.
complete_case 'notes.txt' zoq32 t not
complete_case '' zoq32 a not
# Masks of "a": the file names here, not the archive, its temporary file or
# folders.
complete_case 'notes.txt old.zoq' zoq32 a docs ''
complete_case 'notes.txt' zoq32 a -r docs n
complete_case '' zoq32 a docs tree/
# Masks of the other commands: the bare names of the archive's items.
complete_case 'code.c readme' "$zoq32" x docs ''
complete_case 'code.c' "$zoq32" e docs.ZOQ -y c
complete_case '' "$zoq32" t missing ''

exit $fail
