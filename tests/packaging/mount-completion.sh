#!/usr/bin/env bash
# mount-completion.sh <bash completion file>
# The completion of zoqmount registers for it and offers, for a table of
# command lines: the options, the mount options of -o (after a comma too),
# files for --password-file=, archives (.zoq in any case, other files only
# when none matches) for the first word and directories for the second.
set -uo pipefail
completion=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() { echo "FAIL: $*"; fail=1; }

registered=$(bash -c "source '$completion'; complete -p zoqmount" 2>&1)
[ "$registered" = 'complete -F _zoqmount zoqmount' ] || problem "complete -p zoqmount: '$registered'"

cd "$work" || exit 1
mkdir -p mnt media/usb
: >docs.ZOQ
: >old.zoq
: >notes.txt
: >pw.txt

# shellcheck source=/dev/null
source "$completion"

# complete_case <expected answers, space-separated> <line>: completes at the
# end of the line, as bash would (its words split at spaces and at '=').
complete_case() {
  local expected=$1
  COMP_LINE=$2
  COMP_POINT=${#COMP_LINE}
  COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
  COMPREPLY=()
  _zoqmount zoqmount 2>/dev/null
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$expected" ] || problem "'$COMP_LINE': got '$got', expected '$expected'"
}

complete_case '--help --password-file= --password= --version -V -d -f -h -o' 'zoqmount -'
complete_case '--password-file= --password=' 'zoqmount --pass'
complete_case 'pw.txt' 'zoqmount --password-file=p'
complete_case '' 'zoqmount --password=sec'
complete_case 'allow_other allow_root auto_unmount cache= decoders= direct_io fsname= kernel_cache max_idle_threads= max_threads=' 'zoqmount -o '
complete_case 'cache=' 'zoqmount -o c'
complete_case 'decoders= direct_io' 'zoqmount -o d'
complete_case 'allow_other,decoders= allow_other,direct_io' 'zoqmount -o allow_other,d'
complete_case 'docs.ZOQ media/ mnt/ old.zoq' 'zoqmount '
complete_case 'docs.ZOQ' 'zoqmount -f d'
complete_case 'notes.txt' 'zoqmount no'
complete_case 'media/ mnt/' 'zoqmount -o cache=64 docs.ZOQ '
complete_case 'media/usb/' 'zoqmount --password-file=pw.txt docs.ZOQ media/'
complete_case '' 'zoqmount docs.ZOQ mnt '

exit $fail
