#!/usr/bin/env bash
# Installs everything the build needs on Debian 12 and prepares SDL3 and Dear ImGui in a cache.
# Idempotent: when every package is installed and the cache is filled it returns at once.
#
#   VESK_DEPS_DIR   dependency cache (default: $HOME/.cache/vesk-deps)
#
# The cache ends with three links the CMake build reads: $VESK_DEPS_DIR/sdl3 (an install prefix
# with SDL3's static library), $VESK_DEPS_DIR/imgui (the unpacked ImGui sources) and
# $VESK_DEPS_DIR/httplib (cpp-httplib's header-only form). The npm packages the tests drive as
# peers go into tests/npm/node_modules.
set -euo pipefail

SDL3_PIN="3.2.10"      # built from trixie's source package
IMGUI_PIN="1.92"       # any 1.92.x, from the newest suite that has one
HTTPLIB_PIN="0.11.4"   # bookworm's, with Debian's patches; compiled into the program from its source
                       # (the packaged shared library would load OpenSSL, brotli and a second C++
                       # runtime into every start of the program)
SOURCE_SUITES="bookworm trixie forky sid"
ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

DEPS_DIR="${VESK_DEPS_DIR:-${HOME:-/root}/.cache/vesk-deps}"
log() { printf '[setup-deps] %s\n' "$*" >&2; }
die() { printf '[setup-deps] error: %s\n' "$*" >&2; exit 1; }

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git xz-utils ca-certificates gettext zip unzip
  # the program is linked by lld, which places the functions a headless run executes together
  lld
  nlohmann-json3-dev libyaml-cpp-dev libsimpleini-dev libgit2-dev libcurl4-openssl-dev
  libcpp-httplib-dev libssl-dev libzip-dev libluajit-5.1-dev libsecret-1-dev libboost-regex-dev
  libgtest-dev libgmock-dev libbenchmark-dev openssl python3
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxkbcommon-dev
  libwayland-dev libegl-dev libgl-dev libdbus-1-dev
  xvfb x11-utils imagemagick
  # the end-to-end editor test moves the mouse and types on the virtual display; xclip fills the
  # desktop's clipboard for a real paste
  xdotool xclip
  # the semver tests cross-check precedence and ranges against npm's semver package
  nodejs node-semver
  # the YAML tests check round trips against Python's yaml module
  python3-yaml
  # the cron tests compare next times in fixed time zones; the MCP benchmark loads the server with wrk
  tzdata wrk
  # the OpenAI client is tested over HTTP/2 with TLS through nghttpx in front of the fake server
  nghttp2-proxy
  # the README's examples are run as written, curl included
  curl
  # the secret store is tested on a session bus on which no keyring answers
  dbus-daemon
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || die "not root and sudo is missing: run this script as root"
  SUDO=(sudo)
fi

missing_packages() {
  local p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install_packages() {
  local missing
  missing=$(missing_packages)
  [ -z "$missing" ] && return 0
  log "installing: $(echo $missing | tr '\n' ' ')"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq || die "apt-get update failed"
  # shellcheck disable=SC2086
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends $missing >/dev/null \
    || die "apt-get install failed for: $missing"
}

# A private apt configuration that only knows the deb-src lines we need, so the machine's own
# apt setup stays untouched.
APT_DIR="$DEPS_DIR/apt"
APT_OPTS=()
setup_private_apt() {
  [ ${#APT_OPTS[@]} -gt 0 ] && return 0
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial" "$APT_DIR/etc"
  local mirror=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(awk '$1=="deb" && $0 !~ /security/ {for(i=2;i<=NF;i++) if ($i ~ /^https?:/) {print $i; exit}}' /etc/apt/sources.list)
  fi
  [ -n "$mirror" ] || die "cannot read the Debian mirror from the machine's apt sources"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  [ -f "$keyring" ] || die "Debian's archive keyring is missing ($keyring)"
  local suite
  for suite in $SOURCE_SUITES; do
    echo "deb-src [signed-by=$keyring] $mirror $suite main"
  done > "$APT_DIR/etc/sources.list"
  APT_OPTS=(-o "Dir::Etc::SourceList=$APT_DIR/etc/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$APT_DIR/lists" -o "Dir::Cache=$APT_DIR/cache"
            -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts=/dev/null
            -o APT::Sandbox::User=root -o Debug::NoLocking=1)
  log "updating source lists from $mirror"
  apt-get "${APT_OPTS[@]}" -qq update >/dev/null 2>&1 || apt-get "${APT_OPTS[@]}" update \
    || die "cannot read Debian's source lists"
}

# Every version of a source package the private lists know, as "version suite" lines.
source_versions() {
  local pkg=$1 suite v
  for suite in $SOURCE_SUITES; do
    v=$(apt-get "${APT_OPTS[@]}" -qq source --download-only --print-uris "$pkg/$suite" 2>/dev/null \
        | awk '{print $2}' | grep "^${pkg}_.*\.dsc$" | head -n1 | sed -e "s/^${pkg}_//" -e 's/\.dsc$//') || true
    [ -n "$v" ] && echo "$v $suite"
  done
}

# Downloads the .orig tarball of pkg at the given suite into dir and prints its path.
fetch_orig() {
  local pkg=$1 suite=$2 dir=$3
  mkdir -p "$dir"
  (cd "$dir" && apt-get "${APT_OPTS[@]}" -qq source --download-only "$pkg/$suite" >/dev/null 2>&1) \
    || die "downloading the source package $pkg/$suite failed"
  ls "$dir"/"${pkg}"_*.orig.tar.* 2>/dev/null | head -n1
}

# Whether the cache's link of that name leads to a completed directory.
cache_ready() {
  local target
  target=$(readlink "$DEPS_DIR/$1" 2>/dev/null || true)
  [ -n "$target" ] && [ -f "$target/.complete" ]
}

upstream_of() { local v=${1#*:}; v=${v%-*}; echo "${v%%+*}"; }

pick_version() {  # pkg pin -> "version suite" (pinned one when offered, else the newest)
  local pkg=$1 pin=$2 lines chosen
  lines=$(source_versions "$pkg")
  [ -n "$lines" ] || die "Debian offers no source package $pkg"
  chosen=$(echo "$lines" | while read -r v s; do
             case "$(upstream_of "$v")" in "$pin"|"$pin".*|"$pin"[a-z]*) echo "$v $s";; esac
           done | sort -V | tail -n1)
  if [ -z "$chosen" ]; then
    chosen=$(echo "$lines" | sort -V | tail -n1)
    log "$pkg $pin is no longer offered; using $chosen instead"
  fi
  echo "$chosen"
}

# The program links SDL3's static library (a headless run then loads none of it); the shared one
# is built beside it for checkouts that still link that. A prefix from before holds only the
# shared library, so the static one is part of the cache key.
build_sdl3() {
  cache_ready sdl3 && [ -f "$DEPS_DIR/sdl3/lib/libSDL3.a" ] && return 0
  setup_private_apt
  local v s up prefix src tarball
  read -r v s < <(pick_version libsdl3 "$SDL3_PIN")
  up=$(upstream_of "$v")
  prefix="$DEPS_DIR/sdl3-$up-static"
  if [ ! -f "$prefix/.complete" ]; then
    log "building SDL3 $up ($v from $s) into $prefix"
    src="$DEPS_DIR/src/sdl3-$up"
    rm -rf "$src" && mkdir -p "$src"
    tarball=$(fetch_orig libsdl3 "$s" "$DEPS_DIR/download")
    [ -n "$tarball" ] || die "no SDL3 source archive was downloaded"
    tar -xf "$tarball" -C "$src" --strip-components=1
    cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_STATIC=ON \
      -DSDL_SHARED=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_INSTALL_LIBDIR=lib >/dev/null \
      || die "configuring SDL3 failed"
    cmake --build "$src/build" -j"$(nproc)" >/dev/null || die "building SDL3 failed"
    cmake --install "$src/build" >/dev/null || die "installing SDL3 failed"
    rm -rf "$src"
    touch "$prefix/.complete"
  fi
  ln -sfn "$prefix" "$DEPS_DIR/sdl3"
  log "SDL3 $up ready"
}

prepare_imgui() {
  cache_ready imgui && return 0
  setup_private_apt
  local v s up dir tarball
  read -r v s < <(pick_version imgui "$IMGUI_PIN")
  up=$(upstream_of "$v")
  dir="$DEPS_DIR/imgui-$up"
  if [ ! -f "$dir/.complete" ]; then
    log "unpacking Dear ImGui $up ($v from $s) into $dir"
    tarball=$(fetch_orig imgui "$s" "$DEPS_DIR/download")
    [ -n "$tarball" ] || die "no ImGui source archive was downloaded"
    rm -rf "$dir" && mkdir -p "$dir"
    tar -xf "$tarball" -C "$dir" --strip-components=1
    [ -f "$dir/imgui.cpp" ] && [ -f "$dir/backends/imgui_impl_sdl3.cpp" ] \
      || die "the ImGui archive lacks imgui.cpp or the SDL3 backend"
    touch "$dir/.complete"
  fi
  ln -sfn "$dir" "$DEPS_DIR/imgui"
  log "Dear ImGui $up ready"
}

# cpp-httplib's single header, as Debian's source package has it once its patches are applied.
prepare_httplib() {
  cache_ready httplib && return 0
  setup_private_apt
  local v s up dir work header
  read -r v s < <(pick_version cpp-httplib "$HTTPLIB_PIN")
  up=$(upstream_of "$v")
  dir="$DEPS_DIR/httplib-$up"
  if [ ! -f "$dir/.complete" ]; then
    log "unpacking cpp-httplib $up ($v from $s) into $dir"
    work="$DEPS_DIR/src/httplib-$up"
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get "${APT_OPTS[@]}" -qq source "cpp-httplib/$s" >/dev/null 2>&1) \
      || die "unpacking the source package cpp-httplib/$s failed"
    header=$(find "$work" -maxdepth 2 -name httplib.h | head -n1)
    [ -n "$header" ] || die "the cpp-httplib source package has no httplib.h"
    rm -rf "$dir" && mkdir -p "$dir"
    cp "$header" "$dir/httplib.h"
    rm -rf "$work"
    touch "$dir/.complete"
  fi
  ln -sfn "$dir" "$DEPS_DIR/httplib"
  log "cpp-httplib $up ready"
}

# The npm packages the tests use as black-box peers (the MCP client SDK, cron-parser), at the
# versions of tests/npm/package-lock.json. Debian's nodejs comes without npm; NodeSource's carries it.
prepare_npm_peers() {
  local dir="$ROOT_DIR/tests/npm"
  if (cd "$dir" && node -e '
      const lock = require("./package-lock.json");
      for (const [path, entry] of Object.entries(lock.packages)) {
        if (!path) continue;
        let installed = null;
        try { installed = require("./" + path + "/package.json").version; } catch (e) {}
        if (installed !== entry.version && !(installed === null && entry.optional)) process.exit(1);
      }' >/dev/null 2>&1); then
    return 0
  fi
  if ! command -v npm >/dev/null 2>&1; then
    log "installing: npm"
    "${SUDO[@]}" apt-get update -qq || die "apt-get update failed"
    "${SUDO[@]}" apt-get install -y -qq --no-install-recommends npm >/dev/null || die "apt-get install failed for: npm"
  fi
  log "installing the npm test peers into $dir/node_modules"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) || die "npm ci in $dir failed"
}

mkdir -p "$DEPS_DIR"
install_packages
build_sdl3
prepare_imgui
prepare_httplib
prepare_npm_peers
