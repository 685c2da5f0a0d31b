#!/usr/bin/env bash
# Builds the inspector's WebAssembly module and serves the inspector page on 127.0.0.1; prints
# the address to open. With a stream, the page opens it at once.
#   scripts/inspect.sh [STREAM]        environment: PORT (default 8263)
set -euo pipefail
# The stream is named relative to where the script is called from, so resolve it before moving.
stream=()
if [ $# -gt 0 ]; then
  if [ ! -f "$1" ]; then
    echo "inspect: $1: no such file" >&2
    exit 2
  fi
  stream=("$(realpath "$1")")
fi
cd "$(dirname "$0")/.."
bash scripts/build-wasm.sh >/dev/null
echo "inspect: open this address in a browser (Ctrl-C stops the server):"
exec python3 inspector/serve.py --port "${PORT:-8263}" "${stream[@]}"
