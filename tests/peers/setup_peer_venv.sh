#!/usr/bin/env bash
# Creates the Python environment of the test peers (a Flight SQL server on pyarrow) when it is
# missing or its requirements changed; prints the environment's python on the last line.
# The folder is TESSALINE_PEER_VENV when set, else one per set of requirements in the peers' cache
# folder (TESSALINE_PEER_CACHE, default ~/.cache/tessaline-peers): a run from any checkout writes
# nothing into a checkout, and checkouts with the same requirements share it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
requirements=$here/requirements.txt
wanted=$(sha256sum "$requirements" | cut -d' ' -f1)
cache=${TESSALINE_PEER_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaline-peers}
venv=${TESSALINE_PEER_VENV:-$cache/peer-venv-${wanted:0:16}}
stamp=$venv/.requirements-hash

# Test processes that start together wait for one another here instead of installing twice.
mkdir -p "$(dirname "$venv")"
exec 9>"$venv.lock"
flock 9
if [[ ! -x "$venv/bin/python" || ! -f "$stamp" || "$(cat "$stamp")" != "$wanted" ]]; then
  echo "setup_peer_venv: installing $(tr '\n' ' ' < "$requirements")into $venv" >&2
  python3 -m venv "$venv"
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check -r "$requirements" >&2
  echo "$wanted" > "$stamp"
fi
echo "$venv/bin/python"
