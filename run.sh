#!/usr/bin/env bash
# Builds Mervanta (installing what is missing) and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${MERVANTA_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVANTA_BUILD_TESTS=OFF -DMERVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target mervanta

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  echo "Mervanta is a desktop program and needs a display: no DISPLAY or WAYLAND_DISPLAY is set." >&2
  echo "Start it from a desktop session, or under Xvfb: xvfb-run -a ./run.sh" >&2
  exit 1
fi
exec build/mervanta "$@"
