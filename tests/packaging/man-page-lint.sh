# Sourced by the man page tests, after `page` is set: problem() and `fail`,
# the page checked by the roff linters that are installed (groff -ww and
# mandoc -Tlint must say nothing; the test is skipped with exit code 77 when
# neither is there), and `text`, the page rendered as plain text (no bold,
# underline or overstrike).
fail=0
problem() { echo "FAIL: $*"; fail=1; }

have_groff=0 have_mandoc=0
command -v groff >/dev/null && have_groff=1
command -v mandoc >/dev/null && have_mandoc=1
if [ $have_groff -eq 0 ] && [ $have_mandoc -eq 0 ]; then
  echo "SKIP: neither groff nor mandoc is installed"
  exit 77
fi
if [ $have_groff -eq 1 ]; then
  out=$(groff -man -ww -z "$page" 2>&1) || problem "groff failed"
  [ -z "$out" ] || problem "groff -man -ww -z: $out"
fi
if [ $have_mandoc -eq 1 ]; then
  out=$(mandoc -Tlint "$page" 2>&1) || problem "mandoc -Tlint: $out"
  [ -z "$out" ] || problem "mandoc -Tlint: $out"
fi
if [ $have_mandoc -eq 1 ]; then
  text=$(mandoc -Tascii "$page" | sed 's/.\x08//g')
else
  text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
fi
