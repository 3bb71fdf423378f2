#!/usr/bin/env bash
# Starts a throw-away InfluxDB 1.x server (Debian's influxd) on free loopback ports, with its
# configuration and data in a temporary folder.
#
#   influxdb1.sh [--auth] [--tls] [--no-flux]
#                                            foreground: prints one line "PORT USER PASSWORD" once
#                                            /ping answers, then runs until stdin closes or a signal
#                                            arrives, and removes the server and its folder on the way out
#   influxdb1.sh start DIR [--auth] [--tls]  background: as above, but returns once the server answers
#                                            and writes the line to DIR/peer; "stop DIR" ends it
#   influxdb1.sh stop DIR
#
# With --auth, authentication is on and an admin user with a random password is created (the first
# admin can be created without credentials). Without it USER and PASSWORD are "-".
# INFLUXDB1_MONITOR_STORE=true keeps the server's own statistics in its _internal database, every second;
# INFLUXDB1_CONTINUOUS_QUERIES=true runs the continuous-query service, as the server's stock configuration does.
# Flux is on for the servers that have it (1.7 and later; older ones pass over the setting), off with
# --no-flux.
# With --tls the server speaks HTTPS only, with a fresh self-signed certificate for 127.0.0.1 whose
# file is added to the line as a fourth field.
set -euo pipefail

INFLUXD=${INFLUXD:-/usr/bin/influxd}

port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
  local port
  for _ in $(seq 1 200); do
    port=$((20000 + RANDOM % 40000))
    if port_is_free "$port"; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# One HTTP/1.0 exchange over bash's /dev/tcp; prints the status line.
http_status() {
  local port=$1 request=$2
  exec 3<>"/dev/tcp/127.0.0.1/$port" || return 1
  printf '%s' "$request" >&3
  local line
  IFS= read -r line <&3 || true
  exec 3<&- 3>&-
  printf '%s\n' "${line%$'\r'}"
}

write_config() {
  local dir=$1 rpc_port=$2 http_port=$3 auth=$4 tls=$5 flux=$6
  cat >"$dir/influxdb.conf" <<CONF
reporting-disabled = true
bind-address = "127.0.0.1:$rpc_port"
[meta]
  dir = "$dir/meta"
  logging-enabled = false
[data]
  dir = "$dir/data"
  wal-dir = "$dir/wal"
  query-log-enabled = false
  wal-fsync-delay = "0s"
[monitor]
  store-enabled = ${INFLUXDB1_MONITOR_STORE:-false}
  store-interval = "1s"
[subscriber]
  enabled = false
[continuous_queries]
  enabled = ${INFLUXDB1_CONTINUOUS_QUERIES:-false}
[http]
  enabled = true
  bind-address = "127.0.0.1:$http_port"
  auth-enabled = $auth
  log-enabled = false
  pprof-enabled = false
  https-enabled = $tls
  https-certificate = "$dir/cert.pem"
  https-private-key = "$dir/key.pem"
  flux-enabled = $flux
[logging]
  level = "error"
  suppress-logo = true
CONF
}

# Whether /ping answers 204 (over HTTPS, checked against the server's own certificate, with --tls).
ping_answers() {
  local dir=$1 port=$2 tls=$3
  if [[ "$tls" == true ]]; then
    [[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 --cacert "$dir/cert.pem" "https://127.0.0.1:$port/ping" 2>/dev/null)" == 204 ]]
  else
    [[ "$(http_status "$port" $'GET /ping HTTP/1.0\r\n\r\n' 2>/dev/null)" == *" 204 "* ]]
  fi
}

make_certificate() {
  local dir=$1
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
}

# Starts influxd in $1 and sets SERVER_PID and SERVER_PORT; retries with new ports when one was
# taken meanwhile. Runs in the script's own shell so that the server stays our child.
launch() {
  local dir=$1 auth=$2 tls=$3 flux=$4
  if [[ "$tls" == true ]]; then
    make_certificate "$dir" || { echo "influxdb1.sh: openssl could not make a certificate" >&2; return 1; }
  fi
  for _ in 1 2 3 4 5; do
    local rpc_port http_port
    rpc_port=$(free_port)
    http_port=$(free_port)
    [[ "$rpc_port" != "$http_port" ]] || continue
    write_config "$dir" "$rpc_port" "$http_port" "$auth" "$tls" "$flux"
    setsid "$INFLUXD" run -config "$dir/influxdb.conf" >"$dir/influxd.log" 2>&1 </dev/null &
    SERVER_PID=$!
    for _ in $(seq 1 300); do
      kill -0 "$SERVER_PID" 2>/dev/null || break
      if ping_answers "$dir" "$http_port" "$tls"; then
        SERVER_PORT=$http_port
        return 0
      fi
      sleep 0.05
    done
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  done
  echo "influxdb1.sh: influxd did not start; its log:" >&2
  cat "$dir/influxd.log" >&2 || true
  return 1
}

create_admin() {
  local port=$1 user=$2 password=$3 tls=$4
  local statement="CREATE USER \"$user\" WITH PASSWORD '$password' WITH ALL PRIVILEGES"
  local body="q=$(printf '%s' "$statement" | od -An -tx1 -v | tr -d ' \n' | sed 's/../%&/g')"
  local status
  if [[ "$tls" == true ]]; then
    status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$SERVER_DIR/cert.pem" --data "$body" "https://127.0.0.1:$port/query")
    [[ "$status" == 200 ]] || { echo "influxdb1.sh: creating the admin failed: $status" >&2; return 1; }
    return 0
  fi
  status=$(http_status "$port" "POST /query HTTP/1.0"$'\r\n'"Content-Type: application/x-www-form-urlencoded"$'\r\n'"Content-Length: ${#body}"$'\r\n\r\n'"$body")
  [[ "$status" == *" 200 "* ]] || { echo "influxdb1.sh: creating the admin failed: $status" >&2; return 1; }
}

# Starts a server in a new folder under $1; sets SERVER_PID, SERVER_PORT, SERVER_USER,
# SERVER_PASSWORD, SERVER_DIR and SERVER_LINE.
start_server() {
  local parent=$1 auth=$2 tls=$3 flux=$4
  SERVER_DIR=$(mktemp -d "$parent/influxdb1.XXXXXX")
  SERVER_USER=-
  SERVER_PASSWORD=-
  launch "$SERVER_DIR" "$auth" "$tls" "$flux" || { rm -rf "$SERVER_DIR"; return 1; }
  if [[ "$auth" == true ]]; then
    SERVER_USER=admin
    SERVER_PASSWORD=$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')
    create_admin "$SERVER_PORT" "$SERVER_USER" "$SERVER_PASSWORD" "$tls" || { stop_server "$SERVER_PID" "$SERVER_DIR"; return 1; }
  fi
  SERVER_LINE="$SERVER_PORT $SERVER_USER $SERVER_PASSWORD"
  [[ "$tls" == true ]] && SERVER_LINE="$SERVER_LINE $SERVER_DIR/cert.pem"
  return 0
}

# A process that is gone or a zombie counts as stopped.
is_running() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z ]]
}

stop_server() {
  local pid=$1 dir=$2
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do
    is_running "$pid" || break
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$dir"
}

[[ -x "$INFLUXD" ]] || { echo "influxdb1.sh: $INFLUXD is missing" >&2; exit 2; }

mode=run
if [[ "${1:-}" == start || "${1:-}" == stop ]]; then
  mode=$1
  state_dir=${2:?state folder}
  shift 2
fi
auth=false
tls=false
flux=true
for flag in "$@"; do
  case "$flag" in
    --auth) auth=true ;;
    --tls) tls=true ;;
    --no-flux) flux=false ;;
  esac
done

case "$mode" in
  run)
    start_server "${TMPDIR:-/tmp}" "$auth" "$tls" "$flux"
    trap 'stop_server "$SERVER_PID" "$SERVER_DIR"' EXIT
    trap 'exit 0' TERM INT HUP
    echo "$SERVER_LINE"
    # Ends when the caller closes our stdin (also when it dies).
    cat >/dev/null || true
    ;;
  start)
    mkdir -p "$state_dir"
    # Absolute, so that the certificate's path in the peer line holds from any working folder.
    state_dir=$(cd "$state_dir" && pwd)
    start_server "$state_dir" "$auth" "$tls" "$flux"
    echo "$SERVER_PID $SERVER_DIR" >"$state_dir/server"
    echo "$SERVER_LINE" >"$state_dir/peer"
    ;;
  stop)
    if [[ -f "$state_dir/server" ]]; then
      read -r pid dir <"$state_dir/server"
      stop_server "$pid" "$dir"
    fi
    rm -f "$state_dir/server" "$state_dir/peer"
    ;;
esac
