#!/usr/bin/env bash
# The packages as a user gets them: each is installed, its files are checked
# against the list of what it must hold, and games are played from the
# installed files alone.
#
#   packaging/packages_test.sh DEB ZIP
#
# DEB (kelvanor_VERSION-1_ARCH.deb) goes with `dpkg --root` into a throwaway
# root that holds nothing but the packages its Depends names (and their own
# dependencies), copied from this system, and /bin/sh, which every Debian
# system has; a game of the installed arena, kelvanor and sample players is
# then played chrooted into that root, so that a library missing from
# Depends fails it. A second game, outside the root, adds the Python sample
# player, whose python3 is only recommended. The package is removed again.
#
# ZIP (kelvanor-VERSION-win64.zip) is unpacked, and its arena.exe plays its
# kelvanor.exe and a sample player under wine, in the WINEPREFIX given (a
# fresh one is made there).
#
# Every game runs in a network namespace of its own, where port 1986 is its
# own; wine's server, which opens the programs' sockets, is started inside
# it. The zip's programs are checked with mingw-w64's objdump to import the
# system's DLLs alone. Needs root (dpkg --root, chroot, unshare). Prints "ok:"
# or "FAILED:" for each check and closes with "packages: N passed, N failed".
set -euo pipefail
export LC_ALL=C.UTF-8
here=$(cd "$(dirname "$0")" && pwd)
source_root=$(dirname "$here")
if [ $# -ne 2 ]; then
  echo "usage: $0 DEB ZIP" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "packages_test.sh needs root (dpkg --root, chroot, network namespaces)" >&2
  exit 2
fi
deb=$(realpath "$1")
zip=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=testing/check.sh
. "$source_root/testing/check.sh"

version=$(sed -n 's/^project(kelvanor VERSION \([0-9][0-9.]*\).*/\1/p' "$source_root/CMakeLists.txt")
[ -n "$version" ] || { echo "no project(VERSION) in CMakeLists.txt" >&2; exit 2; }
echo "version $version (CMakeLists.txt)"

# The documents name this version's packages and start the changelog with it.
check "README.md names kelvanor_${version}-1_amd64.deb and kelvanor-${version}-win64.zip" \
  bash -c 'grep -qF "kelvanor_$2-1_amd64.deb" "$1" && grep -qF "kelvanor-$2-win64.zip" "$1"' _ \
  "$source_root/README.md" "$version"
check "CHANGELOG.md starts with $version" \
  test "$(grep -m1 '^## ' "$source_root/CHANGELOG.md")" = "## $version"

# A list's entries, sorted, without its comments and blank lines.
listed() { grep -vE '^(#|$)' "$1" | sort; }

# The files of an unpacked tree against a list: none missing, none unlisted.
same_files() {  # LIST ACTUAL-FILE
  local missing unlisted
  missing=$(comm -23 <(listed "$1") "$2")
  unlisted=$(comm -13 <(listed "$1") "$2")
  [ -z "$missing" ] || echo "missing:" $missing
  [ -z "$unlisted" ] || echo "not in $(basename "$1"):" $unlisted
  [ -z "$missing" ] && [ -z "$unlisted" ]
}

# A finished game in DIR/seed-SEED: a replay with its footer whose header
# names this version, its page (the installed VIEWER with the replay
# in its data element), and a summary in which the
# players named are the ones that played, each of them having exited by
# itself.
game_checks() {  # WHAT DIR SEED VIEWER NAME...
  local what=$1 run=$2/seed-$3 seed=$3 viewer=$4
  shift 4
  check "$what: the replay's header names arena $version and format 2" python3 -c '
import gzip, json, sys
header = json.loads(gzip.open(sys.argv[1], "rt", encoding="utf-8").readline())
sys.exit(not (header["type"] == "header" and header["arena"] == sys.argv[2]
              and header["format"] == 2))' "$run/replay-$seed.jsonl.gz" "$version"
  check "$what: the replay's footer is in it" \
    bash -c 'zcat "$1" | grep -q "\"type\":\"footer\""' _ "$run/replay-$seed.jsonl.gz"
  check "$what: the viewer page is the installed viewer.html with the replay inside" python3 -c '
import base64, sys
page = open(sys.argv[1], encoding="utf-8").read()
viewer = open(sys.argv[2], encoding="utf-8").read()
replay = open(sys.argv[3], "rb").read()
at = viewer.index("/*KELVANOR-REPLAY*/")
before, after = viewer[:at], viewer[at + len("/*KELVANOR-REPLAY*/"):]
sys.exit(not (page.startswith(before) and page.endswith(after)
              and page[len(before):len(page) - len(after)] == base64.b64encode(replay).decode()))' \
    "$run/replay-$seed.html" "$viewer" "$run/replay-$seed.jsonl.gz"
  check "$what: summary.json names $* and each exited by itself" python3 -c '
import json, sys
players = json.load(open(sys.argv[1], encoding="utf-8"))["players"]
names = sorted(p["name"] for p in players)
sys.exit(not (names == sorted(sys.argv[2:])
              and all(p["process"] == "exit 0" for p in players)))' "$run/summary.json" "$@"
}

# --- The Debian package ------------------------------------------------------

echo "== $(basename "$deb")"
check "the package's file name carries the version" \
  test "$(basename "$deb")" = "kelvanor_${version}-1_$(dpkg --print-architecture).deb"
check "its Version field is $version-1" test "$(dpkg-deb -f "$deb" Version)" = "$version-1"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
check "Depends names the C library and the C++ library, with versions" \
  bash -c '[[ $1 == *"libc6 (>= "* && $1 == *"libstdc++6 (>= "* ]]' _ "$depends"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort >"$work/deb.files"
check "the package holds the files of packaging/deb_files.txt, no more, no fewer" \
  same_files "$here/deb_files.txt" "$work/deb.files"

# The installed packages that NAMES need, NAMES among them, each once.
dependency_closure() {  # NAME...
  local queue=("$@") seen=" " name alternative
  while [ ${#queue[@]} -gt 0 ]; do
    name=${queue[0]}
    queue=("${queue[@]:1}")
    [[ $seen == *" $name "* ]] && continue
    seen+="$name "
    echo "$name"
    # "a (>= 1) | b, c:any" -> the first installed alternative of each.
    while IFS= read -r alternative; do
      local choice="" option
      for option in $(echo "$alternative" | sed 's/([^)]*)//g; s/:[a-z0-9]*//g; s/|/ /g'); do
        if dpkg-query -W -f='${Status}' "$option" 2>/dev/null | grep -q 'ok installed'; then
          choice=$option
          break
        fi
      done
      [ -n "$choice" ] || { echo "nothing installed provides $alternative" >&2; return 1; }
      queue+=("$choice")
    done < <(dpkg-query -W -f='${Pre-Depends},${Depends}\n' "$name" | tr ',' '\n' |
      sed 's/^ *//; s/ *$//' | grep -v '^$' || true)
  done
}

# Copies the files (not the folders) of an installed package into ROOT.
copy_package_files() {  # ROOT NAME
  local path
  while IFS= read -r path; do
    # A folder, or a link to one (/lib on a merged /usr), is made as a folder.
    if [ ! -d "$path" ] && { [ -L "$path" ] || [ -f "$path" ]; }; then
      mkdir -p "$1$(dirname "$path")"
      cp -a "$path" "$1$path"
    fi
  done < <(dpkg-query -L "$2" | grep '^/')
}

root=$work/root
mkdir -p "$root"/{dev,proc,tmp,var/lib/dpkg/info,var/lib/dpkg/updates,var/log}
chmod 1777 "$root/tmp"
# Depends without its versions; every package of its closure goes into the
# root, with its record in the root's dpkg status, so that dpkg resolves the
# package against these alone.
mapfile -t needed < <(echo "$depends" | tr ',' '\n' | sed 's/([^)]*)//g; s/|.*//; s/ //g' |
  grep -v '^$')
mapfile -t closure < <(dependency_closure "${needed[@]}")
echo "root: ${closure[*]} and /bin/sh"
: >"$root/var/lib/dpkg/status"
: >"$root/var/lib/dpkg/available"
for name in "${closure[@]}"; do
  copy_package_files "$root" "$name"
  { dpkg-query -s "$name"; echo; } >>"$root/var/lib/dpkg/status"
  # Its list of files too, which dpkg reads for every package it knows.
  dpkg-query -L "$name" >"$root/var/lib/dpkg/info/$(dpkg-query -W -f='${binary:Package}' "$name").list"
done
# The arena starts its bots through /bin/sh, which is Essential and so in no
# Depends; kelvanor dials "localhost", which every system's /etc/hosts names.
mkdir -p "$root/bin" "$root/etc"
cp -a "$(realpath /bin/sh)" "$root/bin/sh"
printf '127.0.0.1\tlocalhost\n' >"$root/etc/hosts"
mknod -m 666 "$root/dev/null" c 1 3

check "dpkg --root installs the package against its dependencies alone" \
  dpkg --root="$root" --log="$work/dpkg.log" -i "$deb"
check "dpkg --root lists it as installed" \
  bash -c 'dpkg --root="$1" -s kelvanor | grep -qx "Status: install ok installed"' _ "$root"
missing_installed=""
while IFS= read -r file; do
  [ -e "$root/$file" ] || missing_installed+=" $file"
done < <(listed "$here/deb_files.txt")
check "every listed file is in the root after dpkg -i${missing_installed:+ (missing:$missing_installed)}" \
  test -z "$missing_installed"

check "installed arena --version prints arena $version" \
  test "$(chroot "$root" /usr/bin/arena --version)" = "arena $version"
check "installed league --version prints league $version" \
  test "$(chroot "$root" /usr/bin/league --version)" = "league $version"
check "the installed viewer page is viewer/viewer.html" \
  cmp -s "$root/usr/share/kelvanor/viewer.html" "$source_root/viewer/viewer.html"

# The man pages: read by man without a warning, and naming every flag of
# their program's --help.
for page in kelvanor arena league; do
  file=$root/usr/share/man/man1/$page.1.gz
  check "man reads $page.1 without a warning" \
    bash -c '[ -z "$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)" ]' _ "$file"
done
for program in arena league; do
  zcat "$root/usr/share/man/man1/$program.1.gz" | sed 's/\\-/-/g' >"$work/$program.1.txt"
  flags=$(chroot "$root" "/usr/bin/$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u ||
    true)
  undocumented=""
  for flag in $flags; do
    grep -qF -- "$flag" "$work/$program.1.txt" || undocumented+=" $flag"
  done
  check "$program.1 names every flag of $program --help${undocumented:+ (not:$undocumented)}" \
    test -n "$flags" -a -z "$undocumented"
done

# A game chrooted into the root: the arena starts the installed kelvanor and
# the two sample players.
status=0
unshare -n -m bash -c '
  ip link set lo up
  mount -t proc proc "$1/proc"
  exec timeout 300 chroot "$1" /usr/bin/arena --clock lockstep --seed 5 --ticks 80 \
    --bot /usr/bin/kelvanor --bot /usr/libexec/kelvanor/greedy \
    --bot /usr/libexec/kelvanor/idle --out /runs' _ "$root" >"$work/deb-game.txt" 2>&1 ||
  status=$?
cat "$work/deb-game.txt"
check "deb: the chrooted game exits with status 0" test "$status" -eq 0
game_checks "deb" "$root/runs" 5 "$root/usr/share/kelvanor/viewer.html" kelvanor greedy idle
check "deb: the arena names the page it wrote" grep -q "^viewer: /runs/seed-5/replay-5.html" \
  "$work/deb-game.txt"

# The Python sample player from its installed place, with this system's
# python3.
status=0
unshare -n bash -c '
  ip link set lo up
  exec timeout 300 "$1/usr/bin/arena" --clock lockstep --seed 6 --ticks 80 \
    --bot "$1/usr/bin/kelvanor" --bot "python3 $1/usr/share/kelvanor/players/python/bot.py" \
    --out "$2"' _ "$root" "$work/python-runs" >"$work/python-game.txt" 2>&1 || status=$?
cat "$work/python-game.txt"
check "deb: the game with the Python player exits with status 0" test "$status" -eq 0
game_checks "deb with pybot" "$work/python-runs" 6 "$root/usr/share/kelvanor/viewer.html" kelvanor pybot

# The installed arena runs its bots in the installed sandbox: the first
# process a bot sees is kelvanor-sandbox's.
status=0
unshare -n bash -c '
  ip link set lo up
  exec timeout 300 "$1/usr/bin/arena" --clock lockstep --seed 7 --ticks 20 --sandbox on \
    --bot "$1/usr/bin/kelvanor" \
    --bot "tr \"\\\\0\" \" \" </proc/1/cmdline >\"\$HOME/first\"; exec $1/usr/bin/kelvanor" \
    --out "$2"' _ "$root" "$work/sandbox-runs" >"$work/sandbox-game.txt" 2>&1 || status=$?
check "deb: the game in the installed sandbox exits with status 0" test "$status" -eq 0
check "deb: its bots run in the installed kelvanor-sandbox" \
  grep -q "/usr/libexec/kelvanor/kelvanor-sandbox --folder " "$work/sandbox-runs/seed-7/player-2/first"

check "dpkg --root removes the package" dpkg --root="$root" --log="$work/dpkg.log" -r kelvanor
left=""
while IFS= read -r file; do
  [ -e "$root/$file" ] && left+=" $file"
done < <(listed "$here/deb_files.txt")
check "no file of the package is left after removal${left:+ (left:$left)}" test -z "$left"

# --- The Windows zip ---------------------------------------------------------

echo "== $(basename "$zip")"
top=kelvanor-$version-win64
check "the zip's file name carries the version" test "$(basename "$zip")" = "$top.zip"
mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
check "the zip holds one folder, $top" test "$(ls "$work/zip")" = "$top"
folder=$work/zip/$top
(cd "$folder" && find . -type f | sed 's|^\./||' | sort) >"$work/zip.files"
check "the zip holds the files of packaging/zip_files.txt, no more, no fewer" \
  same_files "$here/zip_files.txt" "$work/zip.files"
check "the zip's viewer page is viewer/viewer.html" \
  cmp -s "$folder/viewer.html" "$source_root/viewer/viewer.html"

# Linked statically: the programs import the system's DLLs alone, so the zip
# needs no runtime DLL of the compiler beside them.
system_dlls='kernel32|msvcrt|ws2_32|mswsock|iphlpapi|advapi32|user32'
while IFS= read -r exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$folder/$exe" | sed -n 's/^\s*DLL Name: //p' |
    sort -uf | tr '\n' ' ')
  foreign=$(echo "$imports" | tr ' ' '\n' | grep -viE "^$|^($system_dlls)\.dll$" | tr '\n' ' ' ||
    true)
  check "zip: $exe imports the system's DLLs alone (${imports% })${foreign:+, not $foreign}" \
    test -n "$imports" -a -z "$foreign"
done < <(listed "$here/zip_files.txt" | grep '\.exe$')

# The prefix's own wine server, inside the game's network: it opens the
# programs' sockets, so one started outside would listen on the real port.
: "${WINEPREFIX:?set WINEPREFIX to a wine prefix for this test alone}"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true
status=0
(cd "$folder" && unshare -n bash -c '
  ip link set lo up
  wineboot --init >/dev/null 2>&1 || true
  wine arena.exe --version >version.txt 2>&1 || true
  timeout 300 wine arena.exe --clock lockstep --seed 5 --ticks 80 --bot kelvanor.exe \
    --bot "players\\greedy.exe" --bot "players\\idle.exe" --out runs
  game=$?
  wineserver -k >/dev/null 2>&1 || true
  exit $game') >"$work/zip-game.txt" 2>&1 || status=$?
cat "$work/zip-game.txt"
check "zip: arena.exe --version prints arena $version" \
  test "$(tr -d '\r' <"$folder/version.txt")" = "arena $version"
check "zip: the game under wine exits with status 0" test "$status" -eq 0
game_checks "zip" "$folder/runs" 5 "$folder/viewer.html" kelvanor greedy idle
check "zip: the first player's log holds kelvanor's output" \
  grep -q "^WELCOME kelvanor" "$folder/runs/seed-5/player-1.log"

finish packages
