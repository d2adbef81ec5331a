#!/usr/bin/env bash
# Installs what the build and the tests need (only what is missing), configures build/ unless it is configured
# with these options already, then builds the targets named as arguments into it (every target without any).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ ccache mold pkg-config git python3
  qt6-base-dev qt6-base-private-dev qt6-base-dev-tools
  qt6-declarative-dev qt6-declarative-private-dev qt6-declarative-dev-tools
  qt6-websockets-dev qt6-shadertools-dev qt6-5compat-dev libgl-dev
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-shapes qml6-module-qtquick-window
  qml6-module-qtquick-dialogs qml6-module-qttest qml6-module-qt-labs-settings libqt6svg6
  libssl-dev openssl libsodium-dev libgit2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dpkg-dev fonts-dejavu-core xvfb xauth libxcb1-dev libxkbcommon-dev xdg-utils
  fonts-roboto-unhinted fonts-font-awesome fonts-noto-core fonts-jetbrains-mono fonts-firacode
  woff2 python3-fonttools fontconfig imagemagick
)
# Any npm client will do (NodeSource's nodejs brings its own and conflicts with Debian's npm package).
command -v npm >/dev/null || packages+=(npm)

# One query for all of them: one per package takes over a second on a busy machine.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

editor_engine="$(scripts/build_editor_engine.sh)"
fonts="$(scripts/fetch_fonts.sh)"
options=(CMAKE_BUILD_TYPE=RelWithDebInfo SORVANE_EDITOR_ENGINE_DIR="$editor_engine" SORVANE_FONT_DIR="$fonts")

cached_value() {
  sed -n "s|^$1:[A-Z]*=||p" build/CMakeCache.txt
}

# Configuring takes seconds even when nothing changed, and the build configures again by itself when a
# CMakeLists.txt changes: only a new build directory, other options or newly installed packages need it here.
configured() {
  [ -f build/CMakeCache.txt ] && [ -f build/build.ninja ] || return 1
  local option
  for option in "${options[@]}"; do
    [ "$(cached_value "${option%%=*}")" = "${option#*=}" ] || return 1
  done
}

if ((${#missing[@]})) || ! configured; then
  cmake -S . -B build -G Ninja "${options[@]/#/-D}"
fi
if (($#)); then
  cmake --build build --target "$@"
else
  cmake --build build
fi
