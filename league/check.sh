# Sourced by the league's end-to-end scripts: the checks of testing/check.sh,
# and
#   same_ratings FILE FILE         whether two reports rate alike (the line that
#                                  says where each wrote its page and the reply
#                                  times, which are timings, aside)
# shellcheck source=testing/check.sh
. "$(dirname "${BASH_SOURCE[0]}")/../testing/check.sh"
same_ratings() {
  cmp -s <(grep -v '^report: ' "$1" | sed '/^reply times in ms/,$d') \
    <(grep -v '^report: ' "$2" | sed '/^reply times in ms/,$d')
}
