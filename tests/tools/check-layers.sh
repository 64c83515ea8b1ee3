#!/usr/bin/env bash
# The layer check over a copy of src/: the tree as it is passes, and an
# include pointing up fails in every spelling the compiler accepts, each
# planted alone in src/lz/ and named in the check's output.
set -u
checkout=$1
check="$checkout/tools/check-layers.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fresh_copy() {
  rm -rf "$work/src"
  cp -r "$checkout/src" "$work/src"
}

fresh_copy
if ! out=$(python3 "$check" "$work"); then
  echo "FAIL: the tree as it is does not pass:"; echo "$out"; status=1
fi

# Each row: the planted line(s), then the line the check must print.
planted=(
  '#include <cli/Driver.h>'
  '# include "commands/Commands.h"'
  '#include   "commands/Commands.h"'
  '#	include	<api/zoq.h>'
  '#include "../cli/Driver.h"'
  '#include "./../archive/ArchiveReader.h"'
  '#include"coding/ItemExtractor.h"'
  '#include \
"cli/Usage.h"'
  '  #  include  "../../tests/support/RunBinary.h"'
)
expected=(
  'src/lz/LzState.h:NN includes <cli/Driver.h> from above src/lz'
  'src/lz/LzState.h:NN includes "commands/Commands.h" from above src/lz'
  'src/lz/LzState.h:NN includes "commands/Commands.h" from above src/lz'
  'src/lz/LzState.h:NN includes <api/zoq.h> from above src/lz'
  'src/lz/LzState.h:NN includes "../cli/Driver.h" from above src/lz'
  'src/lz/LzState.h:NN includes "./../archive/ArchiveReader.h" from above src/lz'
  'src/lz/LzState.h:NN includes "coding/ItemExtractor.h" from above src/lz'
  'src/lz/LzState.h:NN includes "cli/Usage.h" from above src/lz'
  'src/lz/LzState.h:NN includes "../../tests/support/RunBinary.h", which leads out of src/'
)
for i in "${!planted[@]}"; do
  fresh_copy
  line=$(($(wc -l <"$work/src/lz/LzState.h") + 1))
  printf '%s\n' "${planted[$i]}" >>"$work/src/lz/LzState.h"
  want="check-layers: ${expected[$i]//NN/$line}"
  if out=$(python3 "$check" "$work"); then
    echo "FAIL: planted '${planted[$i]}' passed the check"; status=1
  elif [ "$out" != "$want" ]; then
    printf 'FAIL: planted %s\n  want: %s\n  got:  %s\n' "${planted[$i]}" "$want" "$out"; status=1
  fi
done

# The program's commands and the library sit side by side: neither may
# include the other.
beside=(
  'src/api/ApiTimes.h|#include "commands/CommandRuns.h"|includes "commands/CommandRuns.h" from beside src/api'
  'src/commands/Commands.h|#include "../api/ApiErrors.h"|includes "../api/ApiErrors.h" from beside src/commands'
)
for row in "${beside[@]}"; do
  IFS='|' read -r file plant message <<<"$row"
  fresh_copy
  line=$(($(wc -l <"$work/$file") + 1))
  printf '%s\n' "$plant" >>"$work/$file"
  want="check-layers: $file:$line $message"
  if out=$(python3 "$check" "$work"); then
    echo "FAIL: planted '$plant' in $file passed the check"; status=1
  elif [ "$out" != "$want" ]; then
    printf 'FAIL: planted %s in %s\n  want: %s\n  got:  %s\n' "$plant" "$file" "$want" "$out"; status=1
  fi
done

# Includes that point down or stay in the folder pass in any spelling.
fresh_copy
printf '%s\n' '# include <common/Exceptions.h>' '#include "../entropy/BitModel.h"' '#include "LzParams.h"' \
  >>"$work/src/lz/LzState.h"
if ! out=$(python3 "$check" "$work"); then
  echo "FAIL: includes pointing down were refused:"; echo "$out"; status=1
fi
[ "$status" -eq 0 ] && echo "check-layers test: $((${#planted[@]} + ${#beside[@]})) planted includes caught"
exit "$status"
