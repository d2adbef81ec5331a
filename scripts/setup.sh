#!/usr/bin/env bash
# Installs what the build and the tests need (only what is missing), then configures and builds into build/.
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
  dpkg-dev fonts-dejavu-core xvfb xauth libxcb1-dev libxkbcommon-dev
  fonts-roboto-unhinted fonts-font-awesome fonts-noto-core fonts-jetbrains-mono fonts-firacode
  woff2 python3-fonttools fontconfig imagemagick
)
# Any npm client will do (NodeSource's nodejs brings its own and conflicts with Debian's npm package).
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSORVANE_EDITOR_ENGINE_DIR="$editor_engine" \
  -DSORVANE_FONT_DIR="$fonts"
cmake --build build
