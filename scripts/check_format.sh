#!/usr/bin/env bash
# Checks that every C++ file in the repository (program, tests, benchmarks, fuzz targets,
# tools) is laid out as .clang-format says; prints the first differences and fails if not.
#   scripts/check_format.sh          check
#   scripts/check_format.sh --fix    rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${MERVANTA_FORMAT_PACKAGES[@]}"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
else
  mapfile -t files < <(find core register exchange upload settings tests bench fuzz tools \
    -name '*.cpp' -o -name '*.h' | sort)
fi
if [ "${1:-}" = "--fix" ]; then
  clang-format-14 -i "${files[@]}"
  exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! clang-format-14 --dry-run --Werror "${files[@]}" 2>"$log"; then
  head -n 40 "$log"
  echo "Layout differs from .clang-format in $(grep -c 'error:' "$log") places;" \
       "scripts/check_format.sh --fix rewrites the files."
  exit 1
fi
echo "Every C++ file follows .clang-format."
