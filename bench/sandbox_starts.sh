#!/usr/bin/env bash
# How many bots' sandboxes the machine starts a second: the arena's own
# (kelvanor-sandbox) against bwrap with the words the arena gives it, each
# around /bin/true with a folder of its own and one hidden folder, AT_ONCE at
# a time, first on the quiet machine and then beside SLEEPERS sleeping
# processes (every process of the machine slows a pivot_root, which bwrap
# makes twice a sandbox and kelvanor-sandbox never).
#   bench/sandbox_starts.sh BUILD_DIR [STARTS] [AT_ONCE] [SLEEPERS]
# Defaults: 400 starts, 20 at once, 5000 sleepers. Writes under
# BUILD_DIR/sandbox-starts.
set -euo pipefail
build=$(realpath "$1")
starts=${2:-400}
at_once=${3:-20}
sleepers=${4:-5000}
own=$build/kelvanor-sandbox
bwrap=$(command -v bwrap || true)
work=$build/sandbox-starts
rm -rf "$work"
mkdir -p "$work"

start_one() {  # KIND N: one sandbox around /bin/true
  local hidden=$work/game-$2 folder=$work/game-$2/player-1
  mkdir -p "$folder"
  if [ "$1" = own ]; then
    "$own" --folder "$folder" --chdir "$folder" --hide "$hidden" --argv0 sh -- /bin/true
  else
    "$bwrap" --die-with-parent --new-session --unshare-pid --unshare-ipc --unshare-uts \
      --unshare-cgroup-try --cap-drop ALL --ro-bind / / --dev /dev --proc /proc \
      --overlay-src /tmp --tmp-overlay /tmp --tmpfs "$hidden" --bind "$folder" "$folder" \
      --setenv HOME "$folder" --setenv TMPDIR /tmp --chdir "$folder" --argv0 sh -- /bin/true
  fi
}
export -f start_one
export own bwrap work

rate() {  # KIND: sandboxes a second
  local began ended
  began=$(date +%s.%N)
  seq "$starts" | xargs -P "$at_once" -I{} bash -c "start_one $1 {}"
  ended=$(date +%s.%N)
  python3 -c "import sys; print(round(int(sys.argv[1]) / (float(sys.argv[3]) - float(sys.argv[2]))))" \
    "$starts" "$began" "$ended"
}

kinds=(own)
[ -n "$bwrap" ] && kinds+=(bwrap)
echo "$(nproc) cores; $starts starts, $at_once at once; $(uname -r)"
echo "| sandbox | a second, quiet | a second, beside $sleepers sleeping processes |"
echo "|---|---:|---:|"
declare -A quiet
for kind in "${kinds[@]}"; do quiet[$kind]=$(rate "$kind"); done
pids=()
for _ in $(seq "$sleepers"); do
  sleep 600 &
  pids+=($!)
done
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
sleep 2
for kind in "${kinds[@]}"; do
  name=$([ "$kind" = own ] && echo kelvanor-sandbox || echo bwrap)
  echo "| $name | ${quiet[$kind]} | $(rate "$kind") |"
done
