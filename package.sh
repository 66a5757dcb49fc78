#!/usr/bin/env bash
# Builds the Debian package of Mervanta (installing what is missing): build-package/mervanta_<version>_<arch>.deb.
# Install it with: sudo apt install ./build-package/mervanta_*.deb
set -euo pipefail
cd "$(dirname "$0")"
source scripts/packages.sh
ensure_packages "${MERVANTA_PACKAGES[@]}" "${MERVANTA_PACKAGE_PACKAGES[@]}"

build=${MERVANTA_BUILD_DIR:-build-package}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMERVANTA_BUILD_TESTS=OFF -DMERVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${MERVANTA_JOBS:-$(nproc)}" --target mervanta
(cd "$build" && cpack -G DEB)
ls "$build"/mervanta_*.deb
