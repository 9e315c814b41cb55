# Shared by scripts/build-webdeps and scripts/build-windeps: building SDL2,
# freetype, SDL2_ttf and SDL2_image for another target from Debian's own source
# packages, into a cache folder keyed by their versions. Sourced, not run.
#
# The caller sets NAME (for messages) before sourcing, then calls, in order:
#   ensure_sources_known; check_series
#   cache_key SUFFIX                    sets KEY
#   open_cache ROOT [FORCE]             sets PREFIX, exits 0 when already built
#   fetch_and_unpack                    sets WORK and SRC[part]
#   build_one PART NOTE cmake-options   with CONFIGURE and BUILD_WRAP set
#   copy_licences; write_buildinfo LINES...; close_cache

log() { printf '%s: %s\n' "$NAME" "$*"; }
die() { printf '%s: error: %s\n' "$NAME" "$*" >&2; exit 1; }

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# --- Source packages and their versions --------------------------------------

# name in the key | Debian source package | upstream major.minor the recipes are for
PARTS=(sdl2 ft ttf img)
declare -A SRCPKG=([sdl2]=libsdl2 [ft]=freetype [ttf]=libsdl2-ttf [img]=libsdl2-image)
declare -A SERIES=([sdl2]=2.26 [ft]=2.12 [ttf]=2.20 [img]=2.6)
declare -A VERSION=()

# The highest version of a source package that apt knows, or nothing.
source_version() {
  local best="" v
  while read -r v; do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done < <(apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/ {print $2}')
  printf '%s' "$best"
}

lookup_versions() {
  local part
  for part in "${PARTS[@]}"; do
    VERSION[$part]="$(source_version "${SRCPKG[$part]}")"
    [ -n "${VERSION[$part]}" ] || return 1
  done
}

DEB_SRC_FILE=/etc/apt/sources.list.d/tellavo-deb-src.sources

# deb-src stanzas for every Debian "deb" stanza of the system's sources.
deb_src_entries() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk '
      function flush() {
        if (is_deb && uris != "") {
          printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", sep, uris, suites, comps
          if (signed != "") printf "Signed-By: %s\n", signed
          sep = "\n"
        }
        is_deb = 0; uris = suites = comps = signed = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { is_deb = ($0 ~ /[: ]deb( |$)/) }
      /^URIs:/ { sub(/^URIs:[ \t]*/, ""); uris = $0 }
      /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
      /^Components:/ { sub(/^Components:[ \t]*/, ""); comps = $0 }
      /^Signed-By:/ { sub(/^Signed-By:[ \t]*/, ""); signed = $0 }
      END { flush() }
    ' /etc/apt/sources.list.d/debian.sources
  elif [ -f /etc/apt/sources.list ]; then
    # One-line format: turn each Debian "deb" line into a stanza.
    awk '
      /^deb[ \t]/ && /debian/ {
        i = 2; signed = ""
        if ($2 ~ /^\[/) {
          opts = $0; sub(/^deb[ \t]+\[/, "", opts); sub(/\].*$/, "", opts)
          if (match(opts, /signed-by=[^ \]]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
          while ($i !~ /\]$/) i++; i++
        }
        comps = ""; for (j = i + 2; j <= NF; j++) comps = comps (comps == "" ? "" : " ") $j
        printf "%sTypes: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", sep, $i, $(i + 1), comps
        if (signed != "") printf "Signed-By: %s\n", signed
        sep = "\n"
      }' /etc/apt/sources.list
  fi
}

ensure_sources_known() {
  if lookup_versions; then return 0; fi
  if [ ! -e "$DEB_SRC_FILE" ]; then
    local entries
    entries="$(deb_src_entries)"
    [ -n "$entries" ] || die "found no Debian apt sources to derive deb-src entries from"
    log "adding $DEB_SRC_FILE (deb-src for the suites of the existing sources)"
    printf '# Added by Tellavo scripts/%s: Debian source packages for the browser and Windows builds.\n%s\n' \
      "$NAME" "$entries" | $SUDO tee "$DEB_SRC_FILE" >/dev/null
  fi
  log "apt-get update (source package lists)"
  $SUDO apt-get update -qq || die "apt-get update failed"
  lookup_versions || die "apt knows no source package for one of: ${SRCPKG[*]}"
}

upstream() { local v="${1#*:}"; v="${v%-*}"; printf '%s' "${v%%+*}"; }  # 2:2.12.1+dfsg-5 -> 2.12.1
revision() { case "$1" in *-*) printf '%s' "${1##*-}" ;; esac; }         # 2.12.1+dfsg-5+deb12u4 -> 5+deb12u4

check_series() {
  local part up
  for part in "${PARTS[@]}"; do
    up="$(upstream "${VERSION[$part]}")"
    case "$up" in
      "${SERIES[$part]}".*) ;;
      *) die "${SRCPKG[$part]} is ${VERSION[$part]}; this recipe is for ${SERIES[$part]}.x" ;;
    esac
  done
}

# cache_key SUFFIX: the Debian versions of every part, then SUFFIX (the
# toolchain and the recipe's revision).
cache_key() {
  local part
  KEY=""
  for part in "${PARTS[@]}"; do
    KEY+="${part}-$(upstream "${VERSION[$part]}")-$(revision "${VERSION[$part]}")_"
  done
  KEY+="$1"
}

# --- The cache ----------------------------------------------------------------

point_current() {
  ln -sfn "$KEY" "$CACHE_ROOT/.current.$$"
  mv -Tf "$CACHE_ROOT/.current.$$" "$CACHE_ROOT/current"
}

# open_cache ROOT FORCE: PREFIX becomes ROOT/KEY. When a complete build is
# there (and FORCE is 0) the script ends here, pointing ROOT/current at it.
# Otherwise it takes the cache's lock (a second caller waits, then finds the
# stamp) and empties PREFIX.
open_cache() {
  CACHE_ROOT="$1"
  local force="${2:-0}"
  PREFIX="$CACHE_ROOT/$KEY"
  STAMP="$PREFIX/.complete"
  if [ ! -d "$CACHE_ROOT" ]; then
    mkdir -p "$CACHE_ROOT" 2>/dev/null ||
      die "cannot create $CACHE_ROOT; as root: mkdir -p $CACHE_ROOT && chown $(id -un) $CACHE_ROOT"
  fi
  [ -w "$CACHE_ROOT" ] || die "$CACHE_ROOT is not writable; as root: chown $(id -un) $CACHE_ROOT"

  if [ "$force" = 0 ] && [ -f "$STAMP" ]; then
    [ "$(readlink "$CACHE_ROOT/current" 2>/dev/null)" = "$KEY" ] || point_current
    log "up to date: $CACHE_ROOT/current -> $KEY"
    exit 0
  fi

  exec 9>"$CACHE_ROOT/.lock"
  if ! flock -n 9; then
    log "another $NAME is running; waiting for it"
    flock 9
  fi
  if [ "$force" = 0 ] && [ -f "$STAMP" ]; then
    point_current
    log "up to date: $CACHE_ROOT/current -> $KEY"
    exit 0
  fi

  START=$SECONDS
  log "building $KEY with $JOBS jobs"
  rm -rf "$PREFIX"
  mkdir -p "$PREFIX"
}

# --- Fetch and unpack -----------------------------------------------------------

cleanup_work() {
  if [ "$KEEP_WORK" = 1 ]; then log "logs and sources kept in $WORK"; else rm -rf "$WORK"; fi
}

# The sources of every part in WORK/src/PART, with Debian's patches applied
# (freetype's carry security fixes). Downloads stay in the cache's sources
# folder, so a forced rebuild does not fetch them again (apt-get source skips
# files it already has with the right checksums).
declare -A SRC=()
fetch_and_unpack() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/tellavo-$NAME.XXXXXX")"
  KEEP_WORK=0
  trap cleanup_work EXIT
  trap 'KEEP_WORK=1' ERR
  mkdir -p "$WORK/logs"

  local dl="$CACHE_ROOT/sources" part v dsc wanted=()
  mkdir -p "$dl" "$WORK/src"
  for part in "${PARTS[@]}"; do wanted+=("${SRCPKG[$part]}=${VERSION[$part]}"); done
  log "fetching sources: ${wanted[*]}"
  if ! (cd "$dl" && apt-get source --download-only -qq "${wanted[@]}") >"$WORK/logs/fetch.log" 2>&1; then
    KEEP_WORK=1; tail -n 20 "$WORK/logs/fetch.log" >&2; die "apt-get source failed"
  fi
  for part in "${PARTS[@]}"; do
    v="${VERSION[$part]#*:}"
    dsc="$dl/${SRCPKG[$part]}_${v}.dsc"
    [ -f "$dsc" ] || die "missing $dsc after download"
    SRC[$part]="$WORK/src/$part"
    if ! dpkg-source -x "$dsc" "${SRC[$part]}" >"$WORK/logs/unpack-$part.log" 2>&1; then
      KEEP_WORK=1; tail -n 20 "$WORK/logs/unpack-$part.log" >&2; die "dpkg-source -x $dsc failed"
    fi
  done
  log "unpacked the sources with Debian's patches ($((SECONDS - START)) s)"
}

# --- Build ------------------------------------------------------------------------

if command -v ninja >/dev/null 2>&1; then GENERATOR=Ninja; else GENERATOR="Unix Makefiles"; fi

# What every part is configured with; the caller adds its own entries.
common_cmake_options() {
  COMMON=(
    -G "$GENERATOR"
    -DCMAKE_INSTALL_PREFIX="$PREFIX"
    -DCMAKE_INSTALL_LIBDIR=lib
    -DCMAKE_INSTALL_INCLUDEDIR=include
    -DCMAKE_PREFIX_PATH="$PREFIX"
    -DCMAKE_FIND_ROOT_PATH="$PREFIX"            # the toolchain searches only its sysroot otherwise
    -DBUILD_SHARED_LIBS=OFF
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
    -Wno-dev
  )
}

# CONFIGURE: the command that configures with the target's toolchain
# (emcmake cmake, or cmake with a toolchain file); BUILD_WRAP: what runs
# cmake --build (emmake, or nothing).
CONFIGURE=(cmake)
BUILD_WRAP=()

# build_one PART NOTE cmake-options...: configure, build and install one library.
build_one() {
  local part="$1" note="$2"; shift 2
  local t0=$SECONDS logf="$WORK/logs/$part.log" bdir="$WORK/build/$part"
  log "[$part] configuring ${SRCPKG[$part]} ${VERSION[$part]}${note:+ ($note)}"
  if ! "${CONFIGURE[@]}" -S "${SRC[$part]}" -B "$bdir" "${COMMON[@]}" "$@" >"$logf" 2>&1; then
    tail -n 30 "$logf" >&2; log "[$part] configure FAILED; full log: $logf"; return 1
  fi
  log "[$part] compiling ($((SECONDS - t0)) s configure)"
  if ! "${BUILD_WRAP[@]}" cmake --build "$bdir" --parallel "$JOBS" >>"$logf" 2>&1; then
    grep -E 'error|Error' "$logf" | head -n 20 >&2; log "[$part] build FAILED; full log: $logf"; return 1
  fi
  if ! cmake --install "$bdir" >>"$logf" 2>&1; then
    tail -n 20 "$logf" >&2; log "[$part] install FAILED; full log: $logf"; return 1
  fi
  log "[$part] installed ($((SECONDS - t0)) s)"
}

# wait_all PID...: waits for every job; fails when any failed.
wait_all() {
  local pid rc=0
  for pid in "$@"; do wait "$pid" || rc=1; done
  return "$rc"
}

# build_all SDL-NOTE: SDL2 and freetype side by side, then the two SDL
# libraries that need them, each with its options from SDL_OPTS, FT_OPTS,
# TTF_OPTS and IMG_OPTS.
build_all() {
  local p1 p2
  build_one sdl2 "$1" "${SDL_OPTS[@]}" & p1=$!
  build_one ft "" "${FT_OPTS[@]}" & p2=$!
  wait_all "$p1" "$p2" || { KEEP_WORK=1; die "building SDL2 or freetype failed"; }
  build_one ttf "" "${TTF_OPTS[@]}" & p1=$!
  build_one img "" "${IMG_OPTS[@]}" & p2=$!
  wait_all "$p1" "$p2" || { KEEP_WORK=1; die "building SDL2_ttf or SDL2_image failed"; }
}

# --- Check and close -------------------------------------------------------------

# SDL's build has named its static library differently across versions.
link_static_sdl_name() {
  if [ ! -f "$PREFIX/lib/libSDL2.a" ]; then
    local alt
    for alt in libSDL2-static.a libSDL2-2.0.a; do
      if [ -f "$PREFIX/lib/$alt" ]; then ln -s "$alt" "$PREFIX/lib/libSDL2.a"; break; fi
    done
  fi
}

# require_installed FILE...: each relative to PREFIX.
require_installed() {
  local f
  for f in "$@"; do
    [ -e "$PREFIX/$f" ] || { KEEP_WORK=1; die "the build installed no $f"; }
  done
}

copy_licences() {
  local part d f
  for part in "${PARTS[@]}"; do
    d="$PREFIX/share/licenses/${SRCPKG[$part]}"
    mkdir -p "$d"
    for f in LICENSE.txt LICENSE.TXT COPYING.txt docs/FTL.TXT docs/GPLv2.TXT debian/copyright; do
      if [ -f "${SRC[$part]}/$f" ]; then cp "${SRC[$part]}/$f" "$d/"; fi
    done
  done
}

# write_buildinfo TOOLCHAIN-LINE: a record of what was built.
write_buildinfo() {
  local part
  {
    echo "key: $KEY"
    echo "recipe: $RECIPE"
    echo "$1"
    for part in "${PARTS[@]}"; do echo "source: ${SRCPKG[$part]} ${VERSION[$part]}"; done
    echo "cmake: ${COMMON[*]}"
    echo "sdl2: ${SDL_OPTS[*]}"
    echo "freetype: ${FT_OPTS[*]}"
    echo "sdl2_ttf: ${TTF_OPTS[*]}"
    echo "sdl2_image: ${IMG_OPTS[*]}"
    echo "built: $(date -u +%Y-%m-%dT%H:%M:%SZ) by $(id -un) in $((SECONDS - START)) s"
  } >"$PREFIX/BUILDINFO.txt"
}

# The stamp goes in last: only a complete build has it.
close_cache() {
  date -u +%Y-%m-%dT%H:%M:%SZ >"$STAMP"
  point_current
  log "done in $((SECONDS - START)) s: $CACHE_ROOT/current -> $KEY"
}
