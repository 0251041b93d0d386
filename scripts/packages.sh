# Sourced by the scripts beside it: makes sure Debian packages are present.
#
#   need_packages PACKAGE...
# installs the missing ones with apt-get when run as root; otherwise prints
# the command that installs them and exits. Scripts running side by side (the
# lanes of .ci/run) install one at a time (a lock in build/).

missing_packages() {  # PACKAGE...: prints those not installed, one a line
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      echo "$package"
    fi
  done
}

need_packages() {
  local missing=()
  mapfile -t missing < <(missing_packages "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v flock >/dev/null 2>&1; then
    local lock build
    build=$(dirname "${BASH_SOURCE[0]}")/../build
    mkdir -p "$build"
    exec {lock}>"$build/.packages.lock"
    flock "$lock"
    mapfile -t missing < <(missing_packages "$@")
    if [ ${#missing[@]} -eq 0 ]; then
      exec {lock}>&-
      return 0
    fi
    install_packages "${missing[@]}"
    exec {lock}>&-
    return 0
  fi
  install_packages "${missing[@]}"
}

install_packages() {  # PACKAGE...: the missing ones
  local missing=("$@")
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "missing: ${missing[*]}; install them with your system's package manager" >&2
    exit 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "installing ${missing[*]}"
  if [ -z "${KELVANOR_APT_UPDATED:-}" ]; then
    apt-get update -qq
    KELVANOR_APT_UPDATED=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# need_command COMMAND PACKAGE: the command is there already (from any source),
# or its Debian package is installed.
need_command() {
  command -v "$1" >/dev/null 2>&1 || need_packages "$2"
}

# The number of jobs to build and test with: KELVANOR_JOBS when set (.ci/run
# shares the machine out between the lanes it runs side by side that way),
# else one per core.
jobs_available() {
  if [ -n "${KELVANOR_JOBS:-}" ]; then
    echo "$KELVANOR_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}
