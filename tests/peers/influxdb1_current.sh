#!/usr/bin/env bash
# A current InfluxDB 1.x server (influxd and the influx CLI v1.13.2, built once from the Go module
# proxy and cargo's registry) beside Debian's 1.6.7, with Flux on; started through influxdb1.sh.
#
#   influxdb1_current.sh install               builds influxd and influx into the cache folder
#                                              (TESSALINE_PEER_CACHE, default ~/.cache/tessaline-peers)
#                                              unless they are there; needs go >= 1.23 and cargo
#   influxdb1_current.sh start DIR [--auth]    as influxdb1.sh start, with this server
#   influxdb1_current.sh stop DIR
#   influxdb1_current.sh [--auth]              as influxdb1.sh in the foreground
#
# The build trips over the same three things as the 2.x server's (see influxdb2.sh): the module is
# built as the main module, the installed Rust toolchain stands in for the one Flux pins, and a
# rustc wrapper caps lints for libflux's "strict" build. GOTOOLCHAIN=local: the go.mod's toolchain
# line is only a preference, the machine's go builds it.
set -euo pipefail

VERSION=v1.13.2
here=$(dirname "$0")
cache=${TESSALINE_PEER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-peers}/influxdb1-current
binary=$cache/bin/influxd

fail() {
  echo "influxdb1_current.sh: $*" >&2
  exit 1
}

built() {
  [[ -x "$binary" && -x "$cache/bin/influx" ]] && "$binary" version 2>/dev/null | grep -q "InfluxDB ${VERSION#v} "
}

install() (
  built && exit 0
  command -v go >/dev/null || PATH=$PATH:/usr/local/go/bin
  command -v cargo >/dev/null || PATH=$PATH:$HOME/.cargo/bin
  command -v go >/dev/null || fail "go (>= 1.23) is missing"
  command -v cargo >/dev/null || fail "cargo is missing"
  mkdir -p "$cache/bin"
  exec 8>"$cache.lock"
  flock 8
  built && exit 0
  cd "$cache"
  # Four jobs at most: the build shares the machine with the project's own.
  export GOTOOLCHAIN=local GOFLAGS="-buildvcs=false -p=4" GOCACHE=$cache/gocache CARGO_BUILD_JOBS=4
  local info source gomod wrapper_version
  info=$(go mod download -json "github.com/influxdata/influxdb@$VERSION")
  source=$(sed -n 's/^\t"Dir": "\(.*\)",$/\1/p' <<<"$info")
  gomod=$(sed -n 's/^\t"GoMod": "\(.*\)",$/\1/p' <<<"$info")
  [[ -d "$source" ]] || fail "module source of $VERSION not downloaded"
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
  rm -rf "$cache/src"
  cp -r "$source" "$cache/src"
  chmod -R u+w "$cache/src"
  if [[ -z "${RUSTUP_TOOLCHAIN:-}" ]] && command -v rustup >/dev/null; then
    RUSTUP_TOOLCHAIN=$(rustup default | awk '{print $1}')
    export RUSTUP_TOOLCHAIN
  fi
  mkdir -p "$cache/new"
  (cd "$cache/src" && PKG_CONFIG=$cache/bin/pkg-config RUSTC_WRAPPER=$cache/bin/rustc-cap-lints \
    go build -ldflags "-X main.version=${VERSION#v} -X main.branch=$VERSION -X main.commit=proxy" \
    -o "$cache/new/" ./cmd/influxd ./cmd/influx)
  mv "$cache/new/influx" "$cache/bin/influx"
  mv "$cache/new/influxd" "$binary"
  rm -rf "$cache/src" "$cache/gocache" "$cache/new"
)

case "${1:-}" in
  install) install ;;
  start)
    install
    INFLUXD=$binary INFLUXDB1_CONTINUOUS_QUERIES=true exec bash "$here/influxdb1.sh" "$@"
    ;;
  stop) INFLUXD=$binary exec bash "$here/influxdb1.sh" "$@" ;;
  *)
    install
    INFLUXD=$binary INFLUXDB1_CONTINUOUS_QUERIES=true exec bash "$here/influxdb1.sh" "$@"
    ;;
esac
