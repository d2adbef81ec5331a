#!/usr/bin/env bash
# Gathers the fonts the framework ships into a cache outside the clone and prints that directory
# (its only output on stdout; progress goes to stderr). Debian's font packages must be installed
# (scripts/setup.sh does that); the Font Awesome 7 and Ubuntu Sans Mono files come from the npm
# registry through npm itself. A second run reuses the cache. Nothing gathered here belongs in the
# repository.
set -euo pipefail

fontawesome_version=7.3.1
ubuntu_sans_mono_version=5.3.0
# CI may run without HOME in its environment: take the user's home from the password database then.
home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
cache="${SORVANE_FONT_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/sorvane/fonts}"
out="$cache/fonts"
# A change of this script (and so of the recipe below) gathers the fonts again.
stamp="$out/.complete-$(sha256sum "$0" | cut -c1-12)"

fail() {
  echo "fetch_fonts.sh: $*" >&2
  exit 1
}

if [ -f "$stamp" ]; then
  echo "$out"
  exit 0
fi

# Debian's own python3, which is the one python3-fonttools installs into.
python=/usr/bin/python3
"$python" -c 'import fontTools' 2>/dev/null || fail "fontTools is missing for $python (install python3-fonttools)"
command -v woff2_decompress >/dev/null || fail "woff2_decompress is missing (install woff2)"
command -v npm >/dev/null || fail "npm is missing (install npm)"

work="$cache/work"
rm -rf "$work" "$out"
mkdir -p "$work" "$out/msdf"

copy_debian_font() {
  local package="$1" source="$2" name="$3"
  [ -f "$source" ] || fail "$source is missing: install the Debian package $package"
  cp "$source" "$out/$name"
}

copy_debian_font fonts-roboto-unhinted /usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Regular.ttf \
  RobotoCondensed-Regular.ttf
copy_debian_font fonts-roboto-unhinted /usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Light.ttf \
  RobotoCondensed-Light.ttf
copy_debian_font fonts-font-awesome /usr/share/fonts-font-awesome/fonts/FontAwesome.otf FontAwesome.otf
copy_debian_font fonts-noto-core /usr/share/fonts/truetype/noto/NotoSansSymbols2-Regular.ttf \
  NotoSansSymbols2-Regular.ttf
copy_debian_font fonts-jetbrains-mono /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf \
  JetBrainsMono-Regular.ttf
copy_debian_font fonts-firacode /usr/share/fonts/truetype/firacode/FiraCode-Regular.ttf FiraCode-Regular.ttf
cp "$out/RobotoCondensed-Regular.ttf" "$out/msdf/RobotoCondensed-Regular.ttf"
cp "$out/RobotoCondensed-Light.ttf" "$out/msdf/RobotoCondensed-Light.ttf"

# npm keeps its download cache beside ours, so the user's own npm cache stays untouched.
fetch_npm_package() {
  local spec="$1" dir="$2" tarball
  mkdir -p "$work/$dir"
  tarball="$(cd "$work" && npm pack --silent --cache "$cache/npm-cache" "$spec")" ||
    fail "npm could not fetch $spec from the npm registry"
  [ -f "$work/$tarball" ] || fail "npm reported no package file for $spec"
  tar -xzf "$work/$tarball" -C "$work/$dir" || fail "the package file of $spec is not a readable archive"
}

fetch_npm_package "@fortawesome/fontawesome-free@$fontawesome_version" fontawesome
fetch_npm_package "@fontsource/ubuntu-sans-mono@$ubuntu_sans_mono_version" ubuntu-sans-mono

decompress_woff2() {
  local source="$1" target="$2"
  [ -f "$source" ] || fail "$source is missing from its npm package"
  woff2_decompress "$source" >&2 || fail "woff2_decompress failed on $source"
  mv "${source%.woff2}.ttf" "$target"
}

webfonts="$work/fontawesome/package/webfonts"
decompress_woff2 "$webfonts/fa-brands-400.woff2" "$out/FontAwesome7Brands-Regular.otf"
decompress_woff2 "$webfonts/fa-regular-400.woff2" "$out/FontAwesome7Free-Regular.otf"
decompress_woff2 "$webfonts/fa-solid-900.woff2" "$out/FontAwesome7Free-Solid.otf"

subsets=()
for subset in latin latin-ext cyrillic cyrillic-ext greek greek-ext; do
  source="$work/ubuntu-sans-mono/package/files/ubuntu-sans-mono-$subset-400-normal.woff2"
  decompress_woff2 "$source" "$work/ubuntu-sans-mono-$subset.ttf"
  subsets+=("$work/ubuntu-sans-mono-$subset.ttf")
done

# One font from the script subsets, under a family of its own so that it never meets an installed
# Ubuntu Sans Mono.
"$python" - "$out/UbuntuSansMonoDerivativeQvx-Regular.ttf" "${subsets[@]}" >&2 <<'PY' ||
import sys
from fontTools.merge import Merger, Options

target, sources = sys.argv[1], sys.argv[2:]
font = Merger(options=Options(drop_tables=["STAT"])).merge(sources)
name = font["name"]
name.names = [record for record in name.names if record.nameID not in (1, 2, 3, 4, 6, 16, 17)]
family = "Ubuntu Sans Mono derivative qvx"
for name_id, value in ((1, family), (2, "Regular"), (3, "UbuntuSansMonoDerivativeQvx-Regular"),
                       (4, family + " Regular"), (6, "UbuntuSansMonoDerivativeQvx-Regular")):
    name.setName(value, name_id, 3, 1, 0x409)
font.save(target)
PY
  fail "fontTools could not merge the Ubuntu Sans Mono subsets"

rm -rf "$work"
touch "$stamp"
echo "$out"
