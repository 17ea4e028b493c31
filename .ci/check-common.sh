# shellcheck shell=bash
# Shell functions shared by the checks in .ci/, which source this file.

# fail MESSAGE...: prints MESSAGE after the checking script's name on standard error and exits 1.
fail() { echo "${0##*/}: $*" >&2; exit 1; }

# cache_value BUILD_DIR NAME: the value of the cache entry NAME in BUILD_DIR's CMakeCache.txt.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
