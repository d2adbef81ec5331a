#!/usr/bin/env bash
# Sets up, builds the viewer and the programs it starts, and starts it with the arguments as given, in the
# caller's directory: the repository is the first argument that is not an option (default: the current
# directory).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
(cd "$root" && scripts/setup.sh sorvane_git_log_viewer)
exec "$root/build/bin/sorvane_git_log_viewer" "$@"
