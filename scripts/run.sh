#!/usr/bin/env bash
# Sets up, builds the viewer and the programs it starts, and starts it on a repository (default: the current
# directory).
set -euo pipefail
repository="$PWD"
if [ $# -gt 0 ] && [[ "$1" != -* ]]; then
  repository="$(realpath "$1")"
  shift
fi
cd "$(dirname "$0")/.."
scripts/setup.sh sorvane_git_log_viewer
exec build/bin/sorvane_git_log_viewer "$repository" "$@"
