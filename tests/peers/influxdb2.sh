#!/usr/bin/env bash
# A real InfluxDB 2.x server (influxd v2.7.12, built once from the Go module proxy and cargo's
# registry) on a free loopback port, onboarded with a known organisation, bucket and token.
#
#   influxdb2.sh install     builds influxd into the cache folder (TESSALINE_PEER_CACHE, default
#                            ~/.cache/tessaline-peers) unless it is there; needs go >= 1.23 and cargo
#   influxdb2.sh start DIR   starts with its data in DIR and writes "PORT TOKEN ORG BUCKET" to DIR/peer
#   influxdb2.sh stop DIR
#
# Three things the plain build trips over, each handled below: `go install …@v2.7.12` refuses the
# module (its go.mod has a replace directive), so the module source is built as the main module;
# Flux pins a Rust toolchain that cannot be installed here, so the installed default is used; newer
# rustc warns on libflux, whose "strict" build denies warnings, so a rustc wrapper caps lints.
set -euo pipefail

VERSION=v2.7.12
cache=${TESSALINE_PEER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-peers}/influxdb2
binary=$cache/bin/influxd
token=tessaline-test-token-0123456789
org=tessaline
bucket=tessaline

fail() {
  echo "influxdb2.sh: $*" >&2
  exit 1
}

install() (
  [[ -x "$binary" ]] && "$binary" version 2>/dev/null | grep -q "InfluxDB $VERSION " && exit 0
  command -v go >/dev/null || PATH=$PATH:/usr/local/go/bin
  command -v cargo >/dev/null || PATH=$PATH:$HOME/.cargo/bin
  command -v go >/dev/null || fail "go (>= 1.23) is missing"
  command -v cargo >/dev/null || fail "cargo is missing"
  mkdir -p "$cache/bin"
  exec 8>"$cache.lock"
  flock 8
  [[ -x "$binary" ]] && "$binary" version 2>/dev/null | grep -q "InfluxDB $VERSION " && exit 0
  cd "$cache"
  export GOTOOLCHAIN=local GOFLAGS=-buildvcs=false GOCACHE=$cache/gocache
  local info source gomod wrapper_version
  info=$(go mod download -json "github.com/influxdata/influxdb/v2@$VERSION")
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
  (cd "$cache/src" && PKG_CONFIG=$cache/bin/pkg-config RUSTC_WRAPPER=$cache/bin/rustc-cap-lints \
    go build -tags sqlite_foreign_keys,sqlite_json -ldflags "-X main.version=$VERSION" -o "$binary.tmp" ./cmd/influxd)
  mv "$binary.tmp" "$binary"
  rm -rf "$cache/src" "$cache/gocache"
)

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

running() {
  [[ -f "$1/influxd.pid" ]] && tr '\0' '\n' 2>/dev/null <"/proc/$(cat "$1/influxd.pid")/cmdline" | grep -qxF -- "$1/influxd.bolt"
}

start() {
  local dir port url pid
  dir=$(mkdir -p "$1" && cd "$1" && pwd)
  install
  running "$dir" && fail "already running in $dir"
  port=$(free_port)
  url=http://127.0.0.1:$port
  # INFLUXD_CONFIG_PATH keeps it from reading a configuration of the user's.
  INFLUXD_CONFIG_PATH=$dir setsid nohup "$binary" --http-bind-address "127.0.0.1:$port" \
    --bolt-path "$dir/influxd.bolt" --engine-path "$dir/engine" --sqlite-path "$dir/influxd.sqlite" \
    --reporting-disabled --ui-disabled --log-level error >"$dir/influxd.log" 2>&1 </dev/null &
  pid=$!
  echo "$pid" >"$dir/influxd.pid"
  local deadline=$((SECONDS + 60))
  until curl -sf -m 2 "$url/health" 2>/dev/null | grep -q '"status":"pass"'; do
    kill -0 "$pid" 2>/dev/null || fail "influxd ended; see $dir/influxd.log"
    ((SECONDS < deadline)) || {
      stop "$dir"
      fail "no /health in time; see $dir/influxd.log"
    }
    sleep 0.1
  done
  if curl -s "$url/api/v2/setup" | grep -q '"allowed": *true'; then
    curl -sf -o /dev/null -X POST "$url/api/v2/setup" -H 'Content-Type: application/json' \
      -d "{\"username\":\"tessaline\",\"password\":\"tessaline-password\",\"org\":\"$org\",\"bucket\":\"$bucket\",\"token\":\"$token\"}" ||
      {
        stop "$dir"
        fail "onboarding failed"
      }
  fi
  echo "$port $token $org $bucket" >"$dir/peer"
}

stop() {
  [[ -d "$1" ]] || return 0
  local dir pid
  dir=$(cd "$1" && pwd)
  if running "$dir"; then
    pid=$(cat "$dir/influxd.pid")
    kill "$pid"
    for _ in $(seq 150); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/influxd.pid" "$dir/peer"
}

case "${1:-}" in
  install) install ;;
  start) start "${2:?start DIR}" ;;
  stop) stop "${2:?stop DIR}" ;;
  *) fail "usage: influxdb2.sh install | start DIR | stop DIR" ;;
esac
