#!/usr/bin/env bash
# moto's S3 server (moto[server] from the peers' Python environment) on loopback, with request
# authentication on, so that wrong keys and refused rights are answered as AWS answers them.
#
#   moto.sh start DIR [--open]
#                       starts it with its state in DIR; returns once it answers and writes
#                       "PORT ACCESS_KEY SECRET_KEY LIMITED_ACCESS_KEY LIMITED_SECRET_KEY" to DIR/peer
#                       (the limited user has no rights at all). --open: no authentication (moto
#                       cannot serve presigned URLs with it on); any keys are taken.
#   moto.sh stop DIR
#
# moto checks keys only after its first INITIAL_NO_AUTH_ACTION_COUNT requests; those create the two
# IAM users and their keys.
set -euo pipefail
source "$(dirname "$0")/pid_peer.sh"
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:?start or stop}
dir=${2:?state folder}
open=${3:-}
start_timeout=${MOTO_START_TIMEOUT:-60}

fail() {
  echo "moto.sh: $*" >&2
  exit 1
}

stop() {
  stop_pid_peer "$dir"
}

start() {
  local python
  python=$(bash "$here/setup_peer_venv.sh" | tail -1)
  mkdir -p "$dir"
  stop
  local port
  port=$(free_port)
  local auth_after=5
  [[ "$open" == --open ]] && auth_after=inf
  INITIAL_NO_AUTH_ACTION_COUNT=$auth_after MOTO_ALLOW_NONEXISTENT_REGION=true \
    setsid "$python" -m moto.server -H 127.0.0.1 -p "$port" >"$dir/moto.log" 2>&1 &
  echo $! >"$dir/pid"
  "$python" - "$port" "$start_timeout" "$dir/peer" <<'PY' || { tail -20 "$dir/moto.log" >&2; fail "moto did not start"; }
import json, socket, sys, time
import boto3

port, deadline, peer = int(sys.argv[1]), time.time() + float(sys.argv[2]), sys.argv[3]
while True:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        break
    except OSError:
        if time.time() > deadline:
            sys.exit("no answer on port %d" % port)
        time.sleep(0.1)
iam = boto3.client("iam", endpoint_url="http://127.0.0.1:%d" % port, region_name="us-east-1",
                   aws_access_key_id="bootstrap", aws_secret_access_key="bootstrap")
iam.create_user(UserName="tessaline")
full = iam.create_access_key(UserName="tessaline")["AccessKey"]
iam.put_user_policy(UserName="tessaline", PolicyName="all", PolicyDocument=json.dumps(
    {"Version": "2012-10-17", "Statement": [{"Effect": "Allow", "Action": "*", "Resource": "*"}]}))
iam.create_user(UserName="limited")
limited = iam.create_access_key(UserName="limited")["AccessKey"]
with open(peer + ".tmp", "w") as out:
    out.write("%d %s %s %s %s\n" % (port, full["AccessKeyId"], full["SecretAccessKey"],
                                    limited["AccessKeyId"], limited["SecretAccessKey"]))
PY
  mv "$dir/peer.tmp" "$dir/peer"
}

case "$mode" in
  start) start ;;
  stop) stop ;;
  *) fail "unknown mode $mode" ;;
esac
