#!/usr/bin/env bash
# Registers the module in the build's Wine prefix, runs a VBScript with cscript as
# a host's scripts run, unregisters the module again, and compares what the script
# printed with the expected text. The script's exit code is its number of failures.
# Usage: RunScript.sh <wine-run.sh> <prefix> <module.dll> <script.vbs> <expected.txt>
set -u
wine_run=$1 prefix=$2 module=$3 script=$4 expected=$5
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

"$wine_run" "$prefix" regsvr32 /s "$(windows_path "$module")" </dev/null || { echo "regsvr32 failed"; exit 1; }
output=$("$wine_run" "$prefix" cscript //nologo "$(windows_path "$script")" </dev/null 2>/dev/null)
status=$?
"$wine_run" "$prefix" regsvr32 /u /s "$(windows_path "$module")" </dev/null

output=${output//$'\r'/}
echo "$output"
if ! diff <(printf '%s\n' "$output") "$expected"; then
    echo "the script's output differs from $expected"
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "the script ended with $status"
    exit 1
fi
