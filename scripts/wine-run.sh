#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's private prefix.
# Usage: wine-run.sh <prefix dir> <program> [args...]
# The prefix is created on first use; a persistent wineserver keeps start-up fast.
set -u
prefix=$(realpath -m "$1"); shift
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win32 WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/wine-prefix.sh" "$prefix" || exit 1
exec wine "$@"
