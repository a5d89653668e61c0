#!/usr/bin/env bash
# Makes sure the private Wine prefix exists, uses the null graphics driver,
# and has a persistent wineserver. Safe to call from many processes at once.
set -u
prefix=$(realpath -m "$1")
mkdir -p "$(dirname "$prefix")"
export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all} WINEARCH=win32 WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec 9>"$prefix.lock"
flock 9
# Wine's helper processes (services, winedevice, explorer) inherit descriptors
# and live as long as the server: they must start here, with every descriptor
# away from our callers' pipes, or a test runner waiting on its pipe hangs.
# A second wineserver -p for the same prefix exits with 2 at once.
started=0
if wineserver -p </dev/null >/dev/null 2>&1 9>&-; then started=1; fi
if [ ! -f "$prefix/.ready" ]; then
  wineboot -i </dev/null >/dev/null 2>&1 9>&-
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 9>&-
  # A program that crashes prints its backtrace and ends, instead of waiting
  # for a crash dialog that nobody can see.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 9>&-
  # Explorer started before the driver setting: restart so windows use the null driver.
  wineserver -k </dev/null >/dev/null 2>&1 9>&-
  wineserver -w </dev/null >/dev/null 2>&1 9>&-
  wineserver -p </dev/null >/dev/null 2>&1 9>&-
  wineboot </dev/null >/dev/null 2>&1 9>&-
  touch "$prefix/.ready"
elif [ $started = 1 ]; then
  wineboot </dev/null >/dev/null 2>&1 9>&-
fi
exit 0
