#!/usr/bin/env bash
# Installs what the build and the tests need and is missing; does nothing when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  g++ mold cmake ninja-build ccache pkg-config clang-format-14 clang-19 libclang-rt-19-dev
  libboost-dev nlohmann-json3-dev libfmt-dev libspdlog-dev libbrotli-dev libssl-dev
  libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libsimdjson-dev
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler libflatbuffers-dev flatbuffers-compiler
  libthrift-dev thrift-compiler libicu-dev libpugixml-dev libstatgrab-dev libxlsxwriter-dev
  influxdb influxdb-client curl openssl python3-venv
  libgtest-dev libgmock-dev
  python3-cryptography python3-cryptography-vectors python3-openpyxl fonts-dejavu-core
  chromium xvfb xauth x11-utils fonts-noto-cjk fonts-noto-color-emoji libxtst-dev openbox
  dbus-daemon python3-dbusmock libpython3.11 zlib1g libexpat1 xz-utils
)
command -v node >/dev/null 2>&1 || APT_PACKAGES+=(nodejs npm)

missing=()
for package in "${APT_PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages exactly as locked; skipped when the lock file has not changed since the last install.
if [[ -f package-lock.json ]]; then
  lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
  stamp=node_modules/.tessaline-lock-hash
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$lock_hash" ]]; then
    echo "setup: npm ci"
    npm ci --no-audit --no-fund --loglevel=error
    echo "$lock_hash" > "$stamp"
  fi
fi

# The Python environment of the Arrow Flight SQL test peer (pyarrow), made once.
bash tests/peers/setup_peer_venv.sh > /dev/null

# The real InfluxDB 3 Core test peer, unpacked once into the peers' cache from beside the repository.
bash tests/peers/influxdb3.sh install || echo "setup: InfluxDB 3 could not be unpacked; its tests will be skipped"

# The real InfluxDB 2.x and current 1.x test peers, built once into the peers' cache when go and
# cargo are there.
if PATH=$PATH:/usr/local/go/bin:$HOME/.cargo/bin command -v go > /dev/null &&
  PATH=$PATH:/usr/local/go/bin:$HOME/.cargo/bin command -v cargo > /dev/null; then
  bash tests/peers/influxdb2.sh install
  bash tests/peers/influxdb1_current.sh install
else
  echo "setup: go or cargo is missing; the InfluxDB 2.x and current 1.x tests will be skipped"
fi
