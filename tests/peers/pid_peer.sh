# shellcheck shell=bash
# Sourced by the peer scripts: a free port, the stop of a process by its pid file (and of a server
# that is one process with its pid in DIR/pid), and the build of an influxd from source.

# A free loopback port (the kernel's choice; the caller binds it next).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Ends the process whose pid file is $1: TERM, $2 seconds to go, then KILL; the pid file goes.
end_pid() {
  [[ -f "$1" ]] || return 0
  local pid
  pid=$(cat "$1")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 $(($2 * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$1"
}

# Ends the peer of folder $1 within five seconds; its pid and peer files go.
stop_pid_peer() {
  [[ -f "$1/pid" ]] || return 0
  end_pid "$1/pid" 5
  rm -f "$1/peer"
}

# Builds influxd from the Go module proxy and cargo's registry into CACHE/bin, once:
#   build_influxd CACHE MODULE@VERSION BUILT GO_BUILD_ARGUMENTS...
# BUILT names the caller's function that tells whether the build is there already; the caller's
# `fail` reports. Three things the plain build trips over, each handled below: `go install` refuses
# the module (its go.mod has a replace directive), so the module source is built as the main module;
# Flux pins a Rust toolchain that cannot be installed here, so the installed default is used; newer
# rustc warns on libflux, whose "strict" build denies warnings, so a rustc wrapper caps lints.
# GOTOOLCHAIN=local: the go.mod's toolchain line is only a preference, the machine's go builds it.
# In a subshell: the install lock (fd 8) ends with the install, never held by a server started after it.
build_influxd() (
  local cache=$1 module=$2 built=$3
  shift 3
  "$built" && exit 0
  command -v go >/dev/null || PATH=$PATH:/usr/local/go/bin
  command -v cargo >/dev/null || PATH=$PATH:$HOME/.cargo/bin
  command -v go >/dev/null || fail "go (>= 1.23) is missing"
  command -v cargo >/dev/null || fail "cargo is missing"
  mkdir -p "$cache/bin"
  exec 8>"$cache.lock"
  flock 8
  "$built" && exit 0
  cd "$cache" || exit
  # Four jobs at most: the build shares the machine with the project's own.
  export GOTOOLCHAIN=local GOFLAGS="-buildvcs=false -p=4" GOCACHE=$cache/gocache CARGO_BUILD_JOBS=4
  local info source gomod wrapper_version file
  info=$(go mod download -json "$module")
  source=$(sed -n 's/^\t"Dir": "\(.*\)",$/\1/p' <<<"$info")
  gomod=$(sed -n 's/^\t"GoMod": "\(.*\)",$/\1/p' <<<"$info")
  [[ -d "$source" ]] || fail "module source of ${module#*@} not downloaded"
  wrapper_version=$(awk '$1=="github.com/influxdata/pkg-config"{print $2}' "$gomod")
  # The pkg-config wrapper builds libflux with cargo when cgo asks for "flux".
  GOBIN=$cache/bin go install "github.com/influxdata/pkg-config@${wrapper_version:-latest}"
  cat >"$cache/bin/rustc-cap-lints" <<'SH'
#!/bin/sh
rustc=$1
shift
case " $* " in *" --cap-lints"*) exec "$rustc" "$@" ;; esac
exec "$rustc" "$@" --cap-lints=warn
SH
  chmod +x "$cache/bin/rustc-cap-lints"
  rm -rf "$cache/src" "$cache/new"
  cp -r "$source" "$cache/src"
  chmod -R u+w "$cache/src"
  if [[ -z "${RUSTUP_TOOLCHAIN:-}" ]] && command -v rustup >/dev/null; then
    RUSTUP_TOOLCHAIN=$(rustup default | awk '{print $1}')
    export RUSTUP_TOOLCHAIN
  fi
  mkdir -p "$cache/new"
  (cd "$cache/src" && PKG_CONFIG=$cache/bin/pkg-config RUSTC_WRAPPER=$cache/bin/rustc-cap-lints \
    go build -o "$cache/new/" "$@")
  # influxd last: BUILT asks it its version, so the build counts as there only once all of it is.
  for file in "$cache/new/"*; do
    [[ ${file##*/} == influxd ]] || mv "$file" "$cache/bin/"
  done
  mv "$cache/new/influxd" "$cache/bin/influxd"
  rm -rf "$cache/src" "$cache/gocache" "$cache/new"
)
