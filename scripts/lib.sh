# Shared by the scripts of this folder (sourced, not run): the number of parallel jobs and the
# one way they install what they need from Debian.

# Parallel build and test jobs: $JOBS when set, else one per core, at most 8 (beyond that a
# build here gains little and crowds a shared machine).
quenver_jobs() {
  local jobs=${JOBS:-}
  if [ -z "$jobs" ]; then
    jobs=$(nproc 2>/dev/null || echo 2)
    [ "$jobs" -gt 8 ] && jobs=8
  fi
  echo "$jobs"
}

# quenver_install required|optional PACKAGE...
# Installs the Debian packages named (the caller lists only what it found missing; none: does
# nothing). As root with apt-get: apt-get update and install without recommended packages, the
# output into a log that is removed when it worked. Otherwise, or when the install fails, one
# line names the packages (and the log). Then "required" ends the calling script with status 1,
# after the end of the log, and "optional" returns 0 and the caller goes on without them.
quenver_install() {
  local need=$1 name log= why then
  shift
  case "$need" in
    required) then="" ;;
    optional) then="; going on without them" ;;
    *) echo "quenver_install: required or optional, not '$need'" >&2; exit 2 ;;
  esac
  [ $# -gt 0 ] || return 0
  name=$(basename "$0" .sh)
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "$name: installing $*"
    log=$(mktemp "${TMPDIR:-/tmp}/$name-apt.XXXXXX")
    # Waits for another install's lock rather than failing at once.
    if (apt-get -o DPkg::Lock::Timeout=600 update -qq &&
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
          --no-install-recommends "$@") >"$log" 2>&1; then
      rm -f "$log"
      return 0
    fi
    why="could not install $* (apt-get's output: $log)"
  else
    why="missing $*, not installed (that needs root and apt-get)"
  fi
  if [ "$need" = required ]; then
    quenver_fail "$why" "$log"
  fi
  echo "$name: $why$then" >&2
  return 0
}

# quenver_fail MESSAGE [LOG]
# Ends the calling script with status 1 after one line naming the script and what failed, and
# the last lines of LOG (the output of the command that failed) when there is one.
quenver_fail() {
  echo "$(basename "$0" .sh): $1" >&2
  if [ -n "${2:-}" ] && [ -f "$2" ]; then
    tail -n 20 "$2" | sed 's/^/  /' >&2
  fi
  exit 1
}

# quenver_download DIR PACKAGE...
# Fetches the named Debian packages (NAME:ARCH for another architecture) into DIR with
# apt-get download; nothing is installed. When that fails and the script runs as root, the
# architectures named are added to apt's package lists (dpkg --add-architecture, apt-get update:
# this installs nothing either) and the download is tried again. A download that still fails
# ends the script through quenver_fail, with apt-get's output.
quenver_download() {
  local dir=$1 log arch
  shift
  mkdir -p "$dir"
  log=$dir/download.log
  # As root, apt-get warns that it downloads unsandboxed (its own user may not write DIR).
  (cd "$dir" && apt-get download -q "$@") >"$log" 2>&1 && return 0
  [ "$(id -u)" = 0 ] ||
    quenver_fail "could not download $* (apt-get's output: $log; as root, an architecture apt does not list yet is added)" "$log"
  for arch in $(printf '%s\n' "$@" | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
    if [ "$arch" != "$(dpkg --print-architecture)" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      echo "$(basename "$0" .sh): adding the $arch architecture to apt's package lists"
      dpkg --add-architecture "$arch"
    fi
  done
  apt-get -o DPkg::Lock::Timeout=600 update -qq >"$log" 2>&1 ||
    quenver_fail "could not fetch the package lists (apt-get's output: $log)" "$log"
  (cd "$dir" && apt-get download -q "$@") >"$log" 2>&1 ||
    quenver_fail "could not download $* (apt-get's output: $log)" "$log"
}
