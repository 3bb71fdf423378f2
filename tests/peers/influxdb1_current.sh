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
# The build is the 2.x server's (build_influxd in pid_peer.sh).
set -euo pipefail

VERSION=v1.13.2
here=$(dirname "$0")
# shellcheck source=pid_peer.sh
source "$here/pid_peer.sh"
cache=${TESSALINE_PEER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-peers}/influxdb1-current
binary=$cache/bin/influxd

fail() {
  echo "influxdb1_current.sh: $*" >&2
  exit 1
}

built() {
  [[ -x "$binary" && -x "$cache/bin/influx" ]] && "$binary" version 2>/dev/null | grep -q "InfluxDB ${VERSION#v} "
}

install() {
  build_influxd "$cache" "github.com/influxdata/influxdb@$VERSION" built \
    -ldflags "-X main.version=${VERSION#v} -X main.branch=$VERSION -X main.commit=proxy" ./cmd/influxd ./cmd/influx
}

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
