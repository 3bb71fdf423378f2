#!/usr/bin/env bash
# Starts (or stops) the real peers that the back-end tests share during one ctest run. A peer whose
# server is not installed is left out; its tests then start nothing and skip.
#   start_all.sh start|stop DIR
#   start_all.sh hold|release DIR   the same for a whole test command (ctest and the browser tests):
#                                   while held, ctest's own start and stop leave the peers alone
set -euo pipefail
here=$(dirname "$0")
mode=${1:?start, stop, hold or release}
dir=${2:?state folder}
held="$dir/.held"

stop_all() {
  bash "$here/influxdb1.sh" stop "$dir/influxdb1" || true
  bash "$here/influxdb1.sh" stop "$dir/influxdb1_auth" || true
  bash "$here/influxdb1.sh" stop "$dir/influxdb1_tls" || true
  bash "$here/influxdb1_current.sh" stop "$dir/influxdb1_current" || true
  bash "$here/influxdb1_current.sh" stop "$dir/influxdb1_current_noflux" || true
  bash "$here/influxdb2.sh" stop "$dir/influxdb2" || true
  bash "$here/influxdb3.sh" stop "$dir/influxdb3" || true
  bash "$here/influxdb3.sh" stop "$dir/influxdb3_open" || true
  bash "$here/moto.sh" stop "$dir/moto" || true
  bash "$here/moto.sh" stop "$dir/moto_open" || true
  bash "$here/s3rver.sh" stop "$dir/s3rver" || true
  bash "$here/iotdb.sh" stop "$dir/iotdb" || true
  bash "$here/iotdb.sh" stop "$dir/iotdb_compact" || true
  bash "$here/iotdb.sh" stop "$dir/iotdb_tls" || true
}

# influxd 2.x and the current 1.x are built from source once (go and cargo), then kept in the
# peers' cache.
can_build_influxdb() {
  PATH=$PATH:/usr/local/go/bin:$HOME/.cargo/bin command -v go >/dev/null &&
    PATH=$PATH:/usr/local/go/bin:$HOME/.cargo/bin command -v cargo >/dev/null
}

case "$mode" in
  hold)
    rm -f "$held"
    bash "$0" start "$dir"
    touch "$held"
    ;;
  release)
    rm -f "$held"
    stop_all
    ;;
  start)
    if [[ -f "$held" ]]; then
      echo "start_all.sh: the peers in $dir are held by the test command"
      exit 0
    fi
    stop_all
    rm -f "$dir/influxdb2.wanted" "$dir/influxdb1_current.wanted" "$dir/influxdb3.wanted"
    # IoTDB takes the longest to come up (two JVMs each); its three servers (plain, compressed
    # RPC, TLS) start side by side while the others do.
    iotdb=()
    if bash "$here/iotdb.sh" install; then
      for mode in plain compact tls; do
        if [[ $mode == plain ]]; then
          bash "$here/iotdb.sh" start "$dir/iotdb" &
        else
          bash "$here/iotdb.sh" start "$dir/iotdb_$mode" "--$mode" &
        fi
        iotdb+=("$mode:$!")
      done
    else
      echo "start_all.sh: IoTDB could not be installed; its tests will be skipped"
    fi
    if [[ -x /usr/bin/influxd ]]; then
      bash "$here/influxdb1.sh" start "$dir/influxdb1" &
      plain=$!
      bash "$here/influxdb1.sh" start "$dir/influxdb1_auth" --auth &
      auth=$!
      bash "$here/influxdb1.sh" start "$dir/influxdb1_tls" --auth --tls &
      tls=$!
      wait "$plain"
      wait "$auth"
      wait "$tls"
    else
      echo "start_all.sh: /usr/bin/influxd is missing; its tests will be skipped"
    fi
    # InfluxDB 3 Core, with authentication (its default) and without.
    if bash "$here/influxdb3.sh" install; then
      touch "$dir/influxdb3.wanted"
      bash "$here/influxdb3.sh" start "$dir/influxdb3" ||
        echo "start_all.sh: InfluxDB 3 did not start; its tests will fail"
      bash "$here/influxdb3.sh" start "$dir/influxdb3_open" --without-auth ||
        echo "start_all.sh: InfluxDB 3 (without authentication) did not start; its tests will fail"
    else
      echo "start_all.sh: InfluxDB 3 could not be installed; its tests will be skipped"
    fi
    # S3: moto from the peers' Python environment, with and without authentication.
    bash "$here/moto.sh" start "$dir/moto" || echo "start_all.sh: moto did not start; the S3 tests will fail"
    bash "$here/moto.sh" start "$dir/moto_open" --open || echo "start_all.sh: moto (open) did not start"
    bash "$here/s3rver.sh" start "$dir/s3rver" || echo "start_all.sh: s3rver did not start; its tests will fail"
    if can_build_influxdb; then
      # A current 1.x beside Debian's 1.6.7: with Flux (and its continuous-query service, which
      # shows in its diagnostics), and once more with Flux off.
      touch "$dir/influxdb1_current.wanted"
      if bash "$here/influxdb1_current.sh" install; then
        bash "$here/influxdb1_current.sh" start "$dir/influxdb1_current" --auth &
        current=$!
        bash "$here/influxdb1_current.sh" start "$dir/influxdb1_current_noflux" --auth --no-flux ||
          echo "start_all.sh: InfluxDB 1.x (current, Flux off) did not start; its tests will fail"
        wait "$current" || echo "start_all.sh: InfluxDB 1.x (current) did not start; its tests will fail"
      else
        echo "start_all.sh: InfluxDB 1.x (current) could not be built; its tests will fail"
      fi
    else
      echo "start_all.sh: go or cargo is missing; the tests of the current InfluxDB 1.x will be skipped"
    fi
    if can_build_influxdb; then
      # The 2.x tests fail rather than skip once this run has set out to start the server.
      touch "$dir/influxdb2.wanted"
      bash "$here/influxdb2.sh" start "$dir/influxdb2" ||
        echo "start_all.sh: InfluxDB 2.x did not start; its tests will fail"
    else
      echo "start_all.sh: go or cargo is missing; the InfluxDB 2.x tests will be skipped"
    fi
    for started in "${iotdb[@]}"; do
      if ! wait "${started#*:}"; then
        echo "start_all.sh: IoTDB (${started%%:*}) did not start; its tests will fail"
      fi
    done
    ;;
  stop)
    [[ -f "$held" ]] || stop_all
    ;;
esac
