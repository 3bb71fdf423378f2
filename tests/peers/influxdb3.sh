#!/usr/bin/env bash
# A real InfluxDB 3 Core server (3.6.0) on a free loopback port, with its data in a folder of its own.
# The server comes as a compressed binary beside the repository (../shared/peers/influxdb3/, or the
# file named by TESSALINE_INFLUXDB3_ARCHIVE); no registry ships it.
#
#   influxdb3.sh install                   unpacks the binary into the peers' cache (checked by its sha256)
#   influxdb3.sh start DIR [--without-auth] starts it and writes "PORT TOKEN" to DIR/peer; with
#                                           authentication (the server's default) TOKEN is an admin
#                                           token made with the server's own CLI, without it "-"
#   influxdb3.sh stop DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=pid_peer.sh
source "$here/pid_peer.sh"

SHA256=0ce86ef16ef09463c8c9eb2135ad9f835beba5e13ea1a1085da0bb1b3ce92a5f
archive=${TESSALINE_INFLUXDB3_ARCHIVE:-$here/../../../shared/peers/influxdb3/influxdb3-3.6.0-linux-x86_64.xz}
cache=${TESSALINE_PEER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-peers}/influxdb3
binary=$cache/influxdb3

fail() {
  echo "influxdb3.sh: $*" >&2
  exit 1
}

installed() {
  [[ -x "$binary" ]] && [[ "$(sha256sum "$binary" | cut -d' ' -f1)" == "$SHA256" ]]
}

install() {
  installed && return 0
  [[ -f "$archive" ]] || fail "the server's archive is missing: $archive"
  mkdir -p "$cache"
  # A private name first: a run beside this one never starts a half-written binary.
  local part
  part=$(mktemp "$cache/influxdb3.XXXXXX")
  xz -dc "$archive" >"$part" || {
    rm -f "$part"
    fail "could not unpack $archive"
  }
  [[ "$(sha256sum "$part" | cut -d' ' -f1)" == "$SHA256" ]] || {
    rm -f "$part"
    fail "the unpacked server's sha256 differs from $SHA256"
  }
  chmod +x "$part"
  mv -f "$part" "$binary"
}

start() {
  local dir auth=true
  dir=$(mkdir -p "$1" && cd "$1" && pwd)
  [[ "${2:-}" == --without-auth ]] && auth=false
  install
  [[ -f "$dir/pid" ]] && kill -0 "$(cat "$dir/pid")" 2>/dev/null && fail "already running in $dir"
  local flags=()
  [[ $auth == false ]] && flags+=(--without-auth)
  local port pid url
  for _ in 1 2 3; do
    port=$(free_port)
    url=http://127.0.0.1:$port
    rm -rf "$dir/data"
    setsid "$binary" serve --node-id tessaline --object-store file --data-dir "$dir/data" \
      --http-bind "127.0.0.1:$port" --disable-telemetry-upload "${flags[@]}" \
      >"$dir/influxdb3.log" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$dir/pid"
    local deadline=$((SECONDS + 30))
    # Any answer of /health (401 with authentication on) means the server is up.
    while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
      [[ "$(curl -s -o /dev/null -w '%{http_code}' -m 2 "$url/health" 2>/dev/null)" =~ ^(200|401)$ ]] && break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && break
    # The port was taken in between: another try with another.
    rm -f "$dir/pid"
  done
  [[ -f "$dir/pid" ]] || fail "the server did not start; see $dir/influxdb3.log"
  local token=-
  if [[ $auth == true ]]; then
    # The CLI prints the token once, among words in colour.
    token=$("$binary" create token --admin --host "$url" 2>&1 | sed 's/\x1b\[[0-9;]*m//g' |
      sed -n 's/^Token: *\(apiv3_[A-Za-z0-9_-]*\).*/\1/p' | head -1)
    [[ -n "$token" ]] || {
      stop_pid_peer "$dir"
      fail "the server's CLI made no admin token"
    }
  fi
  # The database the tests share (the server holds at most five).
  local auth_header=()
  [[ $token != - ]] && auth_header=(-H "Authorization: Bearer $token")
  curl -sf -o /dev/null -m 10 "${auth_header[@]}" -H 'Content-Type: application/json' \
    -d '{"db":"tessaline"}' "$url/api/v3/configure/database" || {
    stop_pid_peer "$dir"
    fail "the shared database could not be made"
  }
  echo "$port $token" >"$dir/peer"
}

case "${1:-}" in
  install) install ;;
  start) start "${2:?start DIR}" "${3:-}" ;;
  stop) stop_pid_peer "${2:?stop DIR}" ;;
  *) fail "usage: influxdb3.sh install | start DIR [--without-auth] | stop DIR" ;;
esac
