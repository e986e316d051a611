# Sourced by test.sh and fuzz/run_fuzzers.sh (after ROOT is set to the
# source root): where the suite keeps what it reuses between runs on this
# machine, and the arguments that configure a build tree to use it.
#
# KESTRIUM_CACHE_DIR holds the compiler cache (ccache/) and the record of
# sources the static checks passed (tidy/); it outlives the clone, so a
# fresh clone builds from the cache too. Root's (CI's) is
# /var/cache/kestrium, anyone else's ~/.cache/kestrium.
if [ -z "${KESTRIUM_CACHE_DIR:-}" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    KESTRIUM_CACHE_DIR=/var/cache/kestrium
  else
    KESTRIUM_CACHE_DIR=${XDG_CACHE_HOME:-$HOME/.cache}/kestrium
  fi
fi
export KESTRIUM_CACHE_DIR
mkdir -p "$KESTRIUM_CACHE_DIR"

# configure_args BUILD_DIR: the generator and the compiler launcher for
# cmake -S . -B BUILD_DIR, one a line. Ninja for a new tree (a tree made
# with another generator keeps it: CMake refuses to switch). ccache through
# the launcher, with its settings in the launcher itself, so that a build
# started by hand in the same tree uses the same cache: the paths under the
# source root are hashed as relative ones and the build folder not at all,
# so that another clone of the tree finds the same entries.
configure_args() {
  if [ ! -f "$1/CMakeCache.txt" ] && command -v ninja >/dev/null; then
    printf '%s\n' -G Ninja
  fi
  if command -v ccache >/dev/null; then
    local launcher="env;CCACHE_DIR=$KESTRIUM_CACHE_DIR/ccache;CCACHE_BASEDIR=$ROOT;CCACHE_NOHASHDIR=true;ccache"
    printf '%s\n' "-DCMAKE_C_COMPILER_LAUNCHER=$launcher" \
                  "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher"
    # Three sanitizer builds of the tree (objects with debug information,
    # compressed), a few versions of each.
    CCACHE_DIR=$KESTRIUM_CACHE_DIR/ccache ccache --max-size=10G >/dev/null
  fi
}
