# Sourced by the end-to-end scripts: checks that count and say how each went,
# and the last line with the counts.
#   check DESCRIPTION COMMAND...   runs COMMAND; prints "ok: DESCRIPTION" or
#                                  "FAILED: DESCRIPTION"
#   finish [WHAT]                  prints "WHAT: N passed, N failed" (without
#                                  "WHAT: " when none is given); false when
#                                  one failed
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "${1:+$1: }$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
