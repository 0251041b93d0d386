# Sourced by the scripts beside it: makes sure Debian packages are present.
#
#   need_packages PACKAGE...
# installs the missing ones with apt-get when run as root; otherwise prints
# the command that installs them and exits.

need_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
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

jobs_available() {
  nproc 2>/dev/null || echo 2
}
