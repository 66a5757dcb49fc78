#!/usr/bin/env bash
# Makes the README's screenshots, docs/main-window.png and docs/editor.png: the program, built
# in build-screenshots/, runs under Xvfb on a register of generated records
# (tools/screenshot_records.py) in a temporary program directory, with its settings in a
# temporary home. Run it again after a change to the windows and commit the pictures.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--in-session" ]; then
  # Inside Xvfb: $2 the program directory, $3 the folder for the pictures.
  program=$2 out=$3
  "$program/mervanta" &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true' EXIT
  main=$(xdotool search --sync --onlyvisible --name '^Mervanta$' | head -n 1)
  xdotool windowmove "$main" 0 0 windowsize "$main" 1100 620
  sleep 2
  import -window "$main" "$out/main-window.png"
  # The editor of the first record: select it, then the window's "编辑... &M".
  xdotool mousemove --window "$main" 300 110 click 1
  sleep 0.5
  xdotool key --window "$main" alt+m
  for _ in $(seq 50); do
    editor=$(xdotool search --onlyvisible --pid "$pid" | grep -vx "$main" | head -n 1 || true)
    [ -n "$editor" ] && break
    sleep 0.2
  done
  [ -n "$editor" ] || { echo "the editor did not open" >&2; exit 1; }
  xdotool windowmove "$editor" 0 0
  sleep 2
  import -window "$editor" "$out/editor.png"
  exit 0
fi

source scripts/packages.sh
ensure_packages "${MERVANTA_PACKAGES[@]}" "${MERVANTA_SCREENSHOT_PACKAGES[@]}"
build=build-screenshots
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERVANTA_BUILD_TESTS=OFF -DMERVANTA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"${MERVANTA_JOBS:-$(nproc)}" --target mervanta

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/home" docs
cp "$build/mervanta" "$build/data.db" "$work/program/"
python3 tools/screenshot_records.py "$work/program/data.db"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x900x24" "$0" --in-session "$work/program" "$PWD/docs"
echo "docs/main-window.png and docs/editor.png written"
