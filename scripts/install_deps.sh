#!/usr/bin/env bash
# Installs what building, testing and the demo need (Debian 12), and any further packages named
# as arguments. Safe to run again.
set -euo pipefail
packages=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql sqlite3
          zip unzip time util-linux procps clang libclang-rt-14-dev valgrind
          libcli11-dev nlohmann-json3-dev python3-yaml "$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
