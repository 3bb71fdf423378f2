#!/usr/bin/env bash
# s3rver (npm) on loopback: a second, stricter S3 store beside moto, which implements no bucket
# policies, no bucket ACLs and no bucket tagging and answers them with its own codes.
#
#   s3rver.sh install     installs s3rver into the cache folder (TESSALINE_PEER_CACHE, default
#                         ~/.cache/tessaline-peers) unless it is there
#   s3rver.sh start DIR   starts it with its objects in DIR; returns once it answers and writes
#                         "PORT ACCESS_KEY SECRET_KEY - -" to DIR/peer (the store's fixed keys)
#   s3rver.sh stop DIR
set -euo pipefail
source "$(dirname "$0")/pid_peer.sh"
VERSION=3.7.1
cache=${TESSALINE_PEER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-peers}/s3rver-$VERSION
program=$cache/node_modules/s3rver/bin/s3rver.js
mode=${1:?install, start or stop}
dir=${2:-}

fail() {
  echo "s3rver.sh: $*" >&2
  exit 1
}

# In a subshell: the install lock (fd 8) ends with the install, never held by a server started after it.
install() (
  [[ -f "$program" ]] && return 0
  command -v npm >/dev/null || fail "npm is missing"
  mkdir -p "$cache"
  exec 8>"$cache.lock"
  flock 8
  [[ -f "$program" ]] && return 0
  npm install --prefix "$cache" --no-audit --no-fund --loglevel=error "s3rver@$VERSION" >&2
)

stop() {
  stop_pid_peer "$dir"
}

start() {
  install
  mkdir -p "$dir"
  stop
  rm -rf "$dir/objects"
  mkdir -p "$dir/objects"
  local port
  port=$(free_port)
  setsid node "$program" -d "$dir/objects" -a 127.0.0.1 -p "$port" --silent --no-vhost-buckets \
    >"$dir/s3rver.log" 2>&1 </dev/null &
  echo $! >"$dir/pid"
  for _ in $(seq 1 200); do
    # Any answer to a bare request means the store listens.
    if [[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 "http://127.0.0.1:$port/" 2>/dev/null)" != 000 ]]; then
      echo "$port S3RVER S3RVER - -" >"$dir/peer"
      return 0
    fi
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    sleep 0.1
  done
  tail -20 "$dir/s3rver.log" >&2 || true
  stop
  fail "s3rver did not start"
}

case "$mode" in
  install) install ;;
  start) start ;;
  stop) stop ;;
  *) fail "unknown mode $mode" ;;
esac
