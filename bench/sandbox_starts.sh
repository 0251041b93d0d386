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

# The bots' user where the arena runs as root, as the arena gives it.
user_words=()
[ "$(id -u)" -eq 0 ] && user_words=(--user 61986:61986)

# bwrap's words up to the bot's own, as the arena gives them
# (arena/bots/bot_sandbox.cpp): the system's folders, /etc less its
# secrets, a /dev, /proc, /tmp and /run of its own.
bwrap_view=()
if [ "$(id -u)" -eq 0 ]; then
  bwrap_view+=(--cap-drop ALL --cap-add CAP_SETUID --cap-add CAP_SETGID --cap-add CAP_SETPCAP
    --cap-add CAP_CHOWN)
else
  bwrap_view+=(--unshare-user --disable-userns --cap-drop ALL)
fi
for system in /usr /bin /sbin /lib /lib32 /lib64 /libx32 /etc; do
  if [ -L "$system" ]; then
    bwrap_view+=(--symlink "$(readlink "$system")" "$system")
  elif [ -d "$system" ]; then
    bwrap_view+=(--ro-bind "$system" "$system")
  fi
done
for secret in shadow shadow- gshadow gshadow- sudoers security/opasswd krb5.keytab; do
  [ -f "/etc/$secret" ] && [ ! -L "/etc/$secret" ] && bwrap_view+=(--ro-bind /dev/null "/etc/$secret")
done
for secret in ssh sudoers.d ssl/private munge; do
  [ -d "/etc/$secret" ] && [ ! -L "/etc/$secret" ] &&
    bwrap_view+=(--tmpfs "/etc/$secret" --remount-ro "/etc/$secret")
done
bwrap_view+=(--dev /dev --perms 1777 --tmpfs /dev/shm --proc /proc --remount-ro /proc
  --perms 1777 --tmpfs /tmp --tmpfs /run --remount-ro /run)
# The way to the bots' folders, which bwrap would make closed to the bot.
way=()
part=""
IFS=/ read -ra parts <<<"${work#/}"
for name in "${parts[@]}"; do
  part="$part/$name"
  way+=(--perms 0755 --dir "$part")
done
part=""
IFS=/ read -ra parts <<<"$(dirname "${own#/}")"
for name in "${parts[@]}"; do
  part="$part/$name"
  case " ${way[*]} " in *" $part "*) ;; *) way+=(--perms 0755 --dir "$part") ;; esac
done

# Arrays do not reach the shells xargs starts: through files.
printf '%s\0' "${bwrap_view[@]}" "${way[@]}" >"$work/bwrap-words"
printf '%s\0' "${user_words[@]}" >"$work/user-words"

start_one() {  # KIND N: one sandbox around /bin/true
  local hidden=$work/game-$2 folder=$work/game-$2/player-1 view user_words
  mapfile -d '' -t view <"$work/bwrap-words"
  mapfile -d '' -t user_words <"$work/user-words"
  mkdir -p "$folder"
  [ "$(id -u)" -eq 0 ] && chown 61986:61986 "$folder"
  if [ "$1" = own ]; then
    "$own" --folder "$folder" --chdir "$folder" --hide "$hidden" "${user_words[@]}" \
      --argv0 sh -- /bin/true
  else
    "$bwrap" --die-with-parent --new-session --unshare-pid --unshare-ipc --unshare-uts \
      --unshare-cgroup-try "${view[@]}" --perms 0755 --dir "$hidden" \
      --bind "$folder" "$folder" --ro-bind "$own" "$own" --setenv HOME "$folder" \
      --setenv TMPDIR /tmp --chdir "$folder" -- "$own" --in-place "${user_words[@]}" \
      --argv0 sh -- /bin/true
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
