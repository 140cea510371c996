#!/usr/bin/env bash
# Takes a screenshot of the window under a real X server (Xvfb) into
# docs/screenshot.png. Needs a build in ./build (./build.sh run or test).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in Xvfb import; do
    command -v "$tool" >/dev/null || {
        echo "screenshot.sh needs Xvfb and ImageMagick: apt-get install xvfb imagemagick" >&2
        exit 1
    }
done
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 640x480x24 -nolisten tcp &
server=$!
trap 'kill "$window" "$server" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display ./build/quenlix &
window=$!
sleep 2
DISPLAY=$display import -window root -crop 390x374+0+0 +repage docs/screenshot.png
echo "wrote docs/screenshot.png"
