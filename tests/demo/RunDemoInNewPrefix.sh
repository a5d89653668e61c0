#!/usr/bin/env bash
# What a new user's first command does: a Wine prefix made from nothing, the demo
# host run once in it. Fails when a step of the demo prints "failed", when it
# waited for something that never came, when it did not run to its end, or when
# no live ValuesChange arrived while the simulated values moved.
# Usage: RunDemoInNewPrefix.sh <wine-run.sh> <prefix to create> <DemoHost.exe>
set -u
wine_run=$1 prefix=$2 demo=$3

end_prefix() { WINEPREFIX=$prefix wineserver -k </dev/null >/dev/null 2>&1; WINEPREFIX=$prefix wineserver -w </dev/null >/dev/null 2>&1; }
# Only this test's own prefix is ended and removed, never another one.
[ -d "$prefix" ] && end_prefix
rm -rf "$prefix" "$prefix.lock"

output=$(timeout 240 "$wine_run" "$prefix" "$demo" </dev/null 2>/dev/null)
status=$?
end_prefix
output=${output//$'\r'/}
echo "$output"

fail=0
if [ "$status" -ne 0 ]; then echo "the demo ended with $status"; fail=1; fi
if grep -q 'failed' <<<"$output"; then echo "a step of the demo failed:"; grep 'failed' <<<"$output"; fail=1; fi
if grep -Eq '^ *no .* within ' <<<"$output"; then echo "the demo waited in vain:"; grep -E '^ *no .* within ' <<<"$output"; fail=1; fi
if ! grep -q '^DllCanUnloadNow' <<<"$output"; then echo "the demo did not run to its end"; fail=1; fi
live=$(awk '/^== Two seconds of live values/ {on = 1; next} /^== / {on = 0} on && /data source event ValuesChange/' <<<"$output" | wc -l)
if [ "$live" -eq 0 ]; then echo "no live ValuesChange arrived"; fail=1; fi
exit $fail
