#!/usr/bin/env bash
# Runs a player under valgrind memcheck, for the end-to-end tests' --runner.
# Standard output passes through untouched; valgrind's report goes to a log
# in $KELVANOR_MEMCHECK_DIR, which scripts/test reads afterwards. Exits 99 on
# a memory error or a leak, 98 when a descriptor beyond the standard three is
# open at exit, and with the player's own status otherwise.
set -u
dir=${KELVANOR_MEMCHECK_DIR:?KELVANOR_MEMCHECK_DIR names the folder for the reports}
mkdir -p "$dir"
log="$dir/player-$$.log"
# Whatever this script inherited beyond the standard three is not the player's.
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null
done
valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --track-fds=yes --log-file="$log" "$@"
status=$?
[ "$status" -ne 0 ] && exit "$status"
# Valgrind lists its own log among the open descriptors; anything else left
# open (a file or a socket) is the player's.
if grep -E '== Open ' "$log" | grep -vF "$log" | grep -q .; then
  exit 98
fi
exit 0
