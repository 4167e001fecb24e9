#!/usr/bin/env bash
# Installs what the builds and tests need on a Debian machine, if missing.
set -euo pipefail

packages=(g++ g++-multilib cmake ninja-build googletest libbenchmark-dev qemu-user binutils locales valgrind clang libclang-rt-dev llvm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}"
fi
