#!/bin/sh
# The programs the start-up benchmark compares the viewer with, and what it runs them in: gitk (under wish),
# tig (in a tmux pane), Xvfb for real X windows and taskset to pin them. The benchmark's own set-up: the
# project's scripts/setup.sh does not need them.
set -eu
missing=""
for pair in gitk:gitk tig:tig tmux:tmux Xvfb:xvfb wish:tk taskset:util-linux; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing="$missing ${pair#*:}"
done
if [ -z "$missing" ]; then
    echo "benchmark tools present"
    exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
