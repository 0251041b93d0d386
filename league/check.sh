# Sourced by the league's end-to-end scripts: checks that count and say
# what failed, and the last line with the counts.
#   check DESCRIPTION COMMAND...   runs COMMAND; a failure names DESCRIPTION
#   finish                         prints the counts; false when one failed
#   same_ratings FILE FILE         whether two reports rate alike (the line that
#                                  says where each wrote its page aside)
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
same_ratings() {
  cmp -s <(grep -v '^report: ' "$1") <(grep -v '^report: ' "$2")
}
