#!/usr/bin/env bash
# A real InfluxDB 2.x server (influxd v2.7.12, built once from the Go module proxy and cargo's
# registry) on a free loopback port, onboarded with a known organisation, bucket and token.
#
#   influxdb2.sh install     builds influxd into the cache folder (TESSALINE_PEER_CACHE, default
#                            ~/.cache/tessaline-peers) unless it is there; needs go >= 1.23 and cargo
#   influxdb2.sh start DIR   starts with its data in DIR and writes "PORT TOKEN ORG BUCKET" to DIR/peer
#   influxdb2.sh stop DIR
#
# The build, and the three things the plain one trips over: build_influxd in pid_peer.sh.
set -euo pipefail
# shellcheck source=pid_peer.sh
source "$(dirname "$0")/pid_peer.sh"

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

built() {
  [[ -x "$binary" ]] && "$binary" version 2>/dev/null | grep -q "InfluxDB $VERSION "
}

install() {
  build_influxd "$cache" "github.com/influxdata/influxdb/v2@$VERSION" built \
    -tags sqlite_foreign_keys,sqlite_json -ldflags "-X main.version=$VERSION" ./cmd/influxd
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
  local dir
  dir=$(cd "$1" && pwd)
  if running "$dir"; then end_pid "$dir/influxd.pid" 30; fi
  rm -f "$dir/influxd.pid" "$dir/peer"
}

case "${1:-}" in
  install) install ;;
  start) start "${2:?start DIR}" ;;
  stop) stop "${2:?stop DIR}" ;;
  *) fail "usage: influxdb2.sh install | start DIR | stop DIR" ;;
esac
