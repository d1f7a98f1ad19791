#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent and quick:
# apt-get runs only when a package is missing.
# Usage: setup.sh [--run]   (--run: only what building and running vexla needs)
set -euo pipefail

# Building vexla and its runtime library, and the programs vexla runs: the C
# compiler of native builds, curl for the registry, git for git dependencies.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libargon2-dev libsodium-dev node-llhttp
  curl git
)
# The tests and the source checks: GoogleTest, Python for the case tables and
# the layout check, clang-format, a browser for the web server's page checks.
test_packages=(
  googletest libgtest-dev libgmock-dev
  python3 clang-format
  chromium
)

only_run=false
case "${1:-}" in
  "") ;;
  --run) only_run=true ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac
packages=("${run_packages[@]}")
if ! $only_run; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if $only_run; then
  exit 0
fi

# Node packages of the web server's browser and OpenAPI schema checks
# (tests/web/js) and of the language server's client session (tests/lsp/js);
# those tests are skipped when Node.js or the packages are missing.
root="$(cd "$(dirname "$0")/.." && pwd)"
install_node_packages() {  # <directory> <a package it must hold>
  if command -v npm >/dev/null 2>&1 && [ ! -d "$1/node_modules/$2" ]; then
    echo "setup: installing the Node packages of ${1#"$root"/}"
    (cd "$1" && npm install --no-audit --no-fund --no-package-lock --loglevel=error) ||
      echo "setup: npm install failed in ${1#"$root"/}; its checks will be skipped"
  fi
}
install_node_packages "$root/tests/web/js" playwright-core
install_node_packages "$root/tests/lsp/js" vscode-languageserver-protocol
