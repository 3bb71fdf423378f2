# Sourced by the peer scripts whose server is one process with its pid in DIR/pid.

# A free loopback port (the kernel's choice; the caller binds it next).
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Ends the peer of folder $1: TERM, five seconds to go, then KILL; its pid and peer files go.
stop_pid_peer() {
  [[ -f "$1/pid" ]] || return 0
  local pid
  pid=$(cat "$1/pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$1/pid" "$1/peer"
}
