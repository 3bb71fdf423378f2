#!/usr/bin/env bash
# A real Apache IoTDB 2.0.1-beta (ConfigNode + DataNode, two JVMs) on loopback, for the client RPC
# tests: framed Thrift, binary protocol, user root / password root.
#
#   iotdb.sh install      installs Java and Maven if missing and fetches the server's jars once into
#                         the cache folder (TESSALINE_PEER_CACHE, default ~/.cache/tessaline-peers)
#   iotdb.sh start DIR [--compact] [--tls]
#                         starts with configuration, data and logs in DIR; returns once a session
#                         opens and writes "PORT root root" to DIR/peer (with --tls followed by the
#                         PEM file of the server's certificate, made for 127.0.0.1)
#                         --compact: compressed RPC (the Thrift compact protocol)
#                         --tls: the RPC port speaks TLS only
#   iotdb.sh stop DIR
#   iotdb.sh check DIR    restarts the server in DIR unless it takes a write
#
# The modes other than plain are checked with the official Python client from the peers' venv.
#
# 2.0.1-beta is the one version whose server and ConfigNode resolve from Maven Central; its parent
# pom "iotdb-core" is missing there, so a stub with the same parent goes into a private repository.
set -euo pipefail
# shellcheck source=pid_peer.sh
source "$(dirname "$0")/pid_peer.sh"

here=$(cd "$(dirname "$0")" && pwd)
VERSION=2.0.1-beta
cache=${TESSALINE_PEER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-peers}/iotdb-$VERSION
start_timeout=${IOTDB_START_TIMEOUT:-180}

fail() {
  echo "iotdb.sh: $*" >&2
  exit 1
}

# In a subshell: the install lock (fd 8) ends with the install, never held by a server started after it.
install() (
  [[ -s "$cache/classpath.txt" ]] && return 0
  local missing=()
  command -v java >/dev/null || missing+=(openjdk-17-jre-headless)
  command -v mvn >/dev/null || missing+=(maven)
  if ((${#missing[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  mkdir -p "$cache"
  exec 8>"$cache.lock"
  flock 8
  [[ -s "$cache/classpath.txt" ]] && return 0
  cd "$cache"
  # The parent pom names a repository that cannot be reached: every repository but central goes nowhere.
  cat >settings.xml <<'XML'
<settings><mirrors><mirror><id>none</id><mirrorOf>*,!central</mirrorOf><url>file:///nonexistent</url></mirror></mirrors></settings>
XML
  cat >core.pom <<XML
<project xmlns="http://maven.apache.org/POM/4.0.0"><modelVersion>4.0.0</modelVersion>
  <parent><groupId>org.apache.iotdb</groupId><artifactId>iotdb-parent</artifactId><version>$VERSION</version></parent>
  <artifactId>iotdb-core</artifactId><packaging>pom</packaging></project>
XML
  cat >pom.xml <<XML
<project xmlns="http://maven.apache.org/POM/4.0.0"><modelVersion>4.0.0</modelVersion>
  <groupId>local</groupId><artifactId>iotdb-peer</artifactId><version>1</version><packaging>pom</packaging>
  <dependencies>
    <dependency><groupId>org.apache.iotdb</groupId><artifactId>iotdb-server</artifactId><version>$VERSION</version></dependency>
    <dependency><groupId>org.apache.iotdb</groupId><artifactId>iotdb-confignode</artifactId><version>$VERSION</version></dependency>
  </dependencies>
</project>
XML
  maven() {
    mvn -B -q -s settings.xml -Dmaven.repo.local="$cache/m2" "$@" >>maven.log 2>&1 || {
      tail -30 maven.log >&2
      fail "maven failed"
    }
  }
  maven org.apache.maven.plugins:maven-install-plugin:3.1.1:install-file -Dfile=core.pom -DpomFile=core.pom
  maven org.apache.maven.plugins:maven-dependency-plugin:3.6.1:build-classpath -Dmdep.outputFile=classpath.tmp
  mv classpath.tmp classpath.txt
)

# Distinct ports free on every address: the server binds the wildcard address whatever it is told.
# They are taken below the kernel's range for outgoing connections: the JVMs bind them seconds
# after they are chosen, and meanwhile any client on the machine may be handed one from that range.
free_ports() {
  python3 -c 'import random,socket,sys
low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
chosen = []
while len(chosen) < int(sys.argv[1]):
    port = random.randrange(10000, low)
    if port in chosen: continue
    with socket.socket() as s:
        try: s.bind(("", port))
        except OSError: continue
    chosen.append(port)
print(*chosen)' "$1"
}

# The start of both waiters' programs below: their loop, which gives up once a node has ended
# or could not bind a port (such a node does not always end, but its log, named in IOTDB_LOGS,
# says so), or once the deadline has passed.
WAIT_PY='import os, sys, time


def taken():
    for log in os.environ.get("IOTDB_LOGS", "").split():
        try:
            with open(log, "rb") as f:
                if b"Address already in use" in f.read():
                    return True
        except OSError:
            pass
    return False


def wait(ready, pids, deadline, late, passing):
    while True:
        for pid in pids:
            if not os.path.exists(f"/proc/{pid}"):
                sys.exit(f"process {pid} ended")
        if taken():
            sys.exit("a port was taken")
        try:
            if ready():
                sys.exit(0)
        except passing:
            pass
        if time.time() > deadline:
            sys.exit(late)
        time.sleep(0.5)

'

# Opens a real session (openSession over framed binary Thrift) until one succeeds; with "write",
# until a point can also be written and its database deleted again: the ConfigNode refuses writes
# ("DataNode is not enough") while it counts no running DataNode, which a session does not show.
wait_for_session() {
  python3 -c "$WAIT_PY$(
    cat <<'PY'
import socket, struct, sys, time
port, deadline, mode, pids = int(sys.argv[1]), time.time() + float(sys.argv[2]), sys.argv[3], sys.argv[4:]

text = lambda b: struct.pack(">i", len(b)) + b
i64 = lambda n: struct.pack(">q", n)

def read(buf, at, kind):
    if kind in (2, 3): return buf[at], at + 1
    if kind == 4: return None, at + 8
    if kind == 6: return None, at + 2
    if kind == 8: return struct.unpack_from(">i", buf, at)[0], at + 4
    if kind == 10: return struct.unpack_from(">q", buf, at)[0], at + 8
    if kind == 11:
        size = struct.unpack_from(">i", buf, at)[0]
        return buf[at + 4:at + 4 + size], at + 4 + size
    if kind == 12:
        fields = {}
        while buf[at] != 0:
            field_kind, field = buf[at], struct.unpack_from(">h", buf, at + 1)[0]
            fields[field], at = read(buf, at + 3, field_kind)
        return fields, at + 1
    if kind == 13:
        key, value, count = buf[at], buf[at + 1], struct.unpack_from(">i", buf, at + 2)[0]
        at += 6
        for _ in range(count):
            _, at = read(buf, at, key)
            _, at = read(buf, at, value)
        return None, at
    if kind in (14, 15):
        item, count = buf[at], struct.unpack_from(">i", buf, at + 1)[0]
        at += 5
        items = []
        for _ in range(count):
            value, at = read(buf, at, item)
            items.append(value)
        return items, at
    raise struct.error("unknown type")

def call(sock, name, args):
    message = struct.pack(">I", 0x80010001) + text(name) + struct.pack(">i", 1) + args + b"\x00"
    sock.sendall(struct.pack(">i", len(message)) + message)
    size = struct.unpack(">i", sock.recv(4, socket.MSG_WAITALL))[0]
    reply = sock.recv(size, socket.MSG_WAITALL)
    at = 8 + struct.unpack(">i", reply[4:8])[0] + 4
    return read(reply, at, 12)[0].get(0)

def statement(sock, session, text_):
    statement_id = call(sock, b"requestStatementId", b"\x0a\x00\x01" + i64(session))
    request = (b"\x0a\x00\x01" + i64(session) + b"\x0b\x00\x02" + text(text_) + b"\x0a\x00\x03"
               + i64(statement_id) + b"\x00")
    return call(sock, b"executeUpdateStatement", b"\x0c\x00\x01" + request)[1][1]

def ready():
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        request = (b"\x08\x00\x01" + struct.pack(">i", 2) + b"\x0b\x00\x02" + text(b"UTC")
                   + b"\x0b\x00\x03" + text(b"root") + b"\x0b\x00\x04" + text(b"root") + b"\x00")
        opened = call(sock, b"openSession", b"\x0c\x00\x01" + request)
        if not opened or opened[1][1] != 200:
            return False
        if mode != "write":
            return True
        session = opened[3]
        if statement(sock, session, b"INSERT INTO root.tessaline_peer_check.d(time, s) VALUES (1, 1)") != 200:
            return False
        return statement(sock, session, b"DELETE DATABASE root.tessaline_peer_check") == 200

wait(ready, pids, deadline, "no session in time" if mode != "write" else "no write in time",
     (OSError, struct.error, TypeError, KeyError, IndexError, AttributeError))
PY
  )" "$1" "$start_timeout" "$2" "${@:3}"
}

# The same check through the official Python client, for the compact protocol and TLS, which the
# byte-level check above does not speak: wait_with_client PORT COMPACT(0|1) CA_FILE|"" PID...
wait_with_client() {
  local python
  python=$(bash "$here/setup_peer_venv.sh" | tail -n 1) || return 1
  "$python" -c "$WAIT_PY$(
    cat <<'PY'
import logging, sys, time
logging.disable(logging.CRITICAL)  # the client logs every refused attempt while the server starts
from iotdb.Session import Session
port, deadline, compact, ca_file, pids = int(sys.argv[1]), time.time() + float(sys.argv[2]), sys.argv[3] == "1", sys.argv[4], sys.argv[5:]

def ready():
    session = Session("127.0.0.1", port, "root", "root", use_ssl=bool(ca_file), ca_certs=ca_file or None,
                      connection_timeout_in_ms=10000)
    session.open(compact)
    try:
        session.execute_non_query_statement("INSERT INTO root.tessaline_peer_check.d(time, s) VALUES (1, 1)")
        session.execute_non_query_statement("DELETE DATABASE root.tessaline_peer_check")
    finally:
        session.close()
    return True

wait(ready, pids, deadline, "no write in time", Exception)
PY
  )" "$1" "$start_timeout" "$2" "$3" "${@:4}"
}

# Waits until the server in DIR takes a write, in the mode it was started in.
wait_for_write() {
  local dir=$1 rpc mode cn dn
  read -r rpc _ <"$dir/ports"
  mode=$(cat "$dir/mode" 2>/dev/null || echo plain)
  cn=$(cat "$dir/confignode.pid")
  dn=$(cat "$dir/datanode.pid")
  case "$mode" in
    plain) wait_for_session "$rpc" write "$cn" "$dn" ;;
    compact) wait_with_client "$rpc" 1 "" "$cn" "$dn" ;;
    tls) wait_with_client "$rpc" 0 "$dir/tls/cert.pem" "$cn" "$dn" ;;
  esac
}

# A key store for the RPC port's TLS, made once per folder: a self-signed certificate for
# 127.0.0.1 and localhost under a password of its own, and the certificate as PEM for the clients.
make_key_store() {
  local tls=$1/tls
  [[ -s "$tls/keystore.jks" && -s "$tls/cert.pem" && -s "$tls/password" ]] && return 0
  rm -rf "$tls"
  mkdir -p "$tls"
  (umask 077 && python3 -c 'import secrets; print(secrets.token_hex(16))' >"$tls/password")
  local password
  password=$(cat "$tls/password")
  keytool -genkeypair -noprompt -alias iotdb -keyalg RSA -keysize 2048 -validity 3650 \
    -dname "CN=127.0.0.1" -ext "SAN=IP:127.0.0.1,DNS:localhost" -storetype JKS \
    -keystore "$tls/keystore.jks" -storepass "$password" -keypass "$password" >/dev/null 2>&1 ||
    fail "keytool could not make the key store"
  keytool -exportcert -rfc -alias iotdb -keystore "$tls/keystore.jks" -storepass "$password" \
    -file "$tls/cert.pem" >/dev/null 2>&1 || fail "keytool could not export the certificate"
}

# True when DIR/NAME.pid names a live JVM of DIR (a stale pid may have been reused).
running() {
  [[ -f "$1/$2.pid" ]] && tr '\0' '\n' 2>/dev/null <"/proc/$(cat "$1/$2.pid")/cmdline" | grep -qxF -- "-DIOTDB_HOME=$1"
}

start() {
  local dir compression=false tls=false mode=plain
  dir=$(mkdir -p "$1" && cd "$1" && pwd)
  shift
  local flags=("$@") fresh=false
  for flag in "$@"; do
    case "$flag" in
      --compact) compression=true mode=compact ;;
      --tls) tls=true mode=tls ;;
      *) fail "unknown flag $flag" ;;
    esac
  done
  [[ $compression == true && $tls == true ]] && fail "--compact and --tls are separate servers"
  install
  running "$dir" datanode && fail "already running in $dir"
  mkdir -p "$dir/conf" "$dir/logs"
  echo "$mode" >"$dir/mode"
  [[ $tls == true ]] && make_key_store "$dir"
  # The internal ports stay with the folder: a restart on old data needs the same ones.
  if [[ ! -s "$dir/ports" ]]; then
    fresh=true
    free_ports 7 >"$dir/ports"
  fi
  local rpc cn_internal cn_consensus dn_internal dn_exchange dn_schema dn_data
  read -r rpc cn_internal cn_consensus dn_internal dn_exchange dn_schema dn_data <"$dir/ports"
  cat >"$dir/conf/iotdb-system.properties" <<CONF
cn_internal_address=127.0.0.1
cn_internal_port=$cn_internal
cn_consensus_port=$cn_consensus
cn_seed_config_node=127.0.0.1:$cn_internal
dn_seed_config_node=127.0.0.1:$cn_internal
dn_rpc_address=127.0.0.1
dn_rpc_port=$rpc
dn_internal_address=127.0.0.1
dn_internal_port=$dn_internal
dn_mpp_data_exchange_port=$dn_exchange
dn_schema_region_consensus_port=$dn_schema
dn_data_region_consensus_port=$dn_data
dn_rpc_thrift_compression_enable=$compression
enable_thrift_ssl=$tls
key_store_path=$([[ $tls == true ]] && echo "$dir/tls/keystore.jks")
key_store_pwd=$([[ $tls == true ]] && cat "$dir/tls/password")
# Below 5 % of the disk free (a build machine's disk often is) the server turns read-only, which
# its ConfigNode reports as "DataNode is not enough"; the tests write a few megabytes.
disk_space_warning_threshold=0.001
# Each data region keeps two write-ahead buffers in direct memory (32 MiB each by default): with
# the default a run's databases (one region each) exhaust the DataNode's direct memory after
# about seven, and the server answers "no available DataRegionGroup". The tests write little.
wal_buffer_size_in_byte=2097152
CONF
  cat >"$dir/conf/logback.xml" <<'XML'
<configuration><appender name="C" class="ch.qos.logback.core.ConsoleAppender"><encoder>
<pattern>%d{HH:mm:ss.SSS} %-5level %logger{30} - %msg%n</pattern></encoder></appender>
<root level="WARN"><appender-ref ref="C"/></root></configuration>
XML
  local java=(java --add-opens=java.base/java.util.concurrent=ALL-UNNAMED --add-opens=java.base/java.lang=ALL-UNNAMED
    --add-opens=java.base/java.util=ALL-UNNAMED --add-opens=java.base/java.nio=ALL-UNNAMED
    --add-opens=java.base/java.io=ALL-UNNAMED --add-opens=java.base/java.net=ALL-UNNAMED
    -Dlogback.configurationFile="$dir/conf/logback.xml" -cp "$(cat "$cache/classpath.txt")"
    -DIOTDB_HOME="$dir" -DIOTDB_CONF="$dir/conf" -DCONFIGNODE_HOME="$dir" -DCONFIGNODE_CONF="$dir/conf"
    -DTSFILE_HOME="$dir" -DTSFILE_CONF="$dir/conf")
  ulimit -n 65535 2>/dev/null || true
  (
    cd "$dir"
    # Not children of this shell's pipes: ctest waits for the start step's output to close.
    setsid nohup "${java[@]}" -Xmx512m -XX:MaxDirectMemorySize=256m org.apache.iotdb.confignode.service.ConfigNode -s \
      >logs/confignode.log 2>&1 </dev/null &
    echo $! >confignode.pid
    setsid nohup "${java[@]}" -Xmx1g -XX:MaxDirectMemorySize=768m -DOFF_HEAP_MEMORY=768M \
      org.apache.iotdb.db.service.DataNode -s >logs/datanode.log 2>&1 </dev/null &
    echo $! >datanode.pid
  )
  # The DataNode retries its registration until the ConfigNode answers, so both start at once.
  if ! IOTDB_LOGS="$dir/logs/confignode.log $dir/logs/datanode.log" wait_for_write "$dir"; then
    stop "$dir"
    # Another program may still bind a chosen port first; a new folder can start again on others.
    if [[ $fresh == true && -z ${IOTDB_PORT_RETRY:-} ]] && grep -qs "Address already in use" "$dir"/logs/*.log; then
      echo "iotdb.sh: a port of $dir was taken before the server bound it; starting on others" >&2
      rm -rf "$dir/data" "$dir/ext" "$dir/ports"
      IOTDB_PORT_RETRY=1 start "$dir" "${flags[@]}"
      return
    fi
    fail "no session; see $dir/logs"
  fi
  if [[ $tls == true ]]; then
    echo "$rpc root root $dir/tls/cert.pem" >"$dir/peer"
  else
    echo "$rpc root root" >"$dir/peer"
  fi
}

stop() {
  [[ -d "$1" ]] || return 0
  local dir
  dir=$(cd "$1" && pwd)
  for node in datanode confignode; do
    if running "$dir" "$node"; then end_pid "$dir/$node.pid" 30; fi
    rm -f "$dir/$node.pid"
  done
  rm -f "$dir/peer"
}

# Restarts the server in DIR when it no longer takes a write.
check() {
  local dir mode flags=()
  dir=$(cd "$1" && pwd)
  if running "$dir" datanode && running "$dir" confignode &&
    start_timeout=${IOTDB_CHECK_TIMEOUT:-60} wait_for_write "$dir"; then
    return 0
  fi
  echo "iotdb.sh: the server in $dir takes no write; restarting it" >&2
  mode=$(cat "$dir/mode" 2>/dev/null || echo plain)
  [[ $mode == plain ]] || flags=("--$mode")
  stop "$dir"
  start "$dir" "${flags[@]}"
}

case "${1:-}" in
  install) install ;;
  start) start "${2:?start DIR}" "${@:3}" ;;
  stop) stop "${2:?stop DIR}" ;;
  check) check "${2:?check DIR}" ;;
  *) fail "usage: iotdb.sh install | start DIR [--compact|--tls] | stop DIR | check DIR" ;;
esac
