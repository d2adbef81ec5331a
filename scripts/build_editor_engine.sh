#!/usr/bin/env bash
# Builds the editor engine (Scintilla 5.3.3 with its Qt port, Lexilla 5.2.2) from Debian's scite
# source package into a cache outside the clone, and prints the install prefix (its only output
# on stdout; progress goes to stderr). A second run reuses the cache. Nothing fetched here belongs
# in the repository.
set -euo pipefail

version=5.3.3
# CI may run without HOME in its environment: take the user's home from the password database then.
home="${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}"
cache="${SORVANE_EDITOR_ENGINE_CACHE:-${XDG_CACHE_HOME:-$home/.cache}/sorvane/editor-engine}"
prefix="$cache/install"
# A change of this script (and so of the recipe below) builds the engine again.
stamp="$prefix/.complete-scite-$version-$(sha256sum "$0" | cut -c1-12)"

if [ -f "$stamp" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/cache"

# A private deb-src list with the URIs and suites of the machine's own Debian sources,
# so the system's apt configuration stays untouched.
python3 - "$apt_dir/sources.list" <<'PY'
import glob, re, sys
entries = []
def keep(uri):
    return "debian" in uri
for path in glob.glob("/etc/apt/sources.list.d/*.sources"):
    for stanza in re.split(r"\n\s*\n", open(path).read()):
        fields, key = {}, None
        for line in stanza.splitlines():
            if line.startswith("#") or not line.strip():
                continue
            if line[0] in " \t" and key:
                fields[key] += " " + line.strip()
                continue
            key, _, value = line.partition(":")
            key = key.strip().lower()
            fields[key] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
            continue
        for uri in fields.get("uris", "").split():
            if keep(uri):
                for suite in fields.get("suites", "").split():
                    entries.append((uri, suite, fields.get("components", "main")))
for path in ["/etc/apt/sources.list"] + glob.glob("/etc/apt/sources.list.d/*.list"):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = re.sub(r"\[[^]]*\]", "", line.split("#")[0]).split()
        if len(words) >= 3 and words[0] == "deb" and keep(words[1]):
            entries.append((words[1], words[2], " ".join(words[3:]) or "main"))
if not entries:
    sys.exit("build_editor_engine.sh: no Debian apt source is configured on this machine")
with open(sys.argv[1], "w") as out:
    for uri, suite, components in dict.fromkeys(entries):
        out.write(f"deb-src {uri} {suite} {components}\n")
PY

apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/no-parts"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "APT::Sandbox::User=root"
)
mkdir -p "$apt_dir/no-parts"

source_root="$cache/src"
if [ ! -d "$source_root/scite-$version/scintilla" ]; then
  rm -rf "$source_root"
  mkdir -p "$source_root"
  apt-get "${apt_options[@]}" update -qq >&2
  (cd "$source_root" && apt-get "${apt_options[@]}" source -qq scite) >&2
fi
tree="$(ls -d "$source_root"/scite-$version* | head -n1)"
[ -d "$tree/scintilla/qt/ScintillaEditBase" ] || { echo "build_editor_engine.sh: unexpected source layout in $tree" >&2; exit 1; }

recipe="$cache/recipe"
mkdir -p "$recipe"
cat >"$recipe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(sorvane_editor_engine CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-w)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Core5Compat)

set(sci "${ENGINE_TREE}/scintilla")
file(GLOB sci_sources "${sci}/src/*.cxx")
add_library(scintilla_qt STATIC ${sci_sources}
  "${sci}/qt/ScintillaEditBase/PlatQt.cpp"
  "${sci}/qt/ScintillaEditBase/ScintillaQt.cpp"
  "${sci}/qt/ScintillaEditBase/ScintillaEditBase.cpp"
  "${sci}/qt/ScintillaEditBase/ScintillaQt.h"
  "${sci}/qt/ScintillaEditBase/ScintillaEditBase.h")
set_target_properties(scintilla_qt PROPERTIES AUTOMOC ON)
target_compile_definitions(scintilla_qt PRIVATE SCINTILLA_QT=1 MAKING_LIBRARY=1 NDEBUG)
target_include_directories(scintilla_qt PRIVATE "${sci}/include" "${sci}/src" "${sci}/qt/ScintillaEditBase")
target_link_libraries(scintilla_qt PRIVATE Qt6::Widgets Qt6::Core5Compat)

set(lex "${ENGINE_TREE}/lexilla")
file(GLOB lex_sources "${lex}/lexlib/*.cxx" "${lex}/lexers/*.cxx")
add_library(lexilla STATIC "${lex}/src/Lexilla.cxx" ${lex_sources})
target_compile_definitions(lexilla PRIVATE NDEBUG)
target_include_directories(lexilla PRIVATE "${lex}/include" "${lex}/lexlib" "${sci}/include")

install(TARGETS scintilla_qt lexilla ARCHIVE DESTINATION lib)
file(GLOB sci_headers "${sci}/include/*.h")
install(FILES ${sci_headers} DESTINATION include/scintilla)
install(FILES
  "${sci}/qt/ScintillaEditBase/ScintillaEditBase.h"
  "${sci}/src/Debugging.h" "${sci}/src/Geometry.h" "${sci}/src/Platform.h"
  DESTINATION include/scintilla)
file(GLOB lex_headers "${lex}/include/*.h")
install(FILES ${lex_headers} DESTINATION include/lexilla)
CMAKE

jobs="$(nproc 2>/dev/null || echo 2)"
rm -rf "$prefix"
cmake -S "$recipe" -B "$cache/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DENGINE_TREE="$tree" -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$cache/build" -j "$jobs" >&2
cmake --install "$cache/build" >/dev/null
touch "$stamp"
echo "$prefix"
