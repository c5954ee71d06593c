#!/usr/bin/env bash
# Writes src/main/startup-order.txt: the functions of the program that a headless run of the
# hello-world example executes, most instructions first, for the linker to place together at the
# start of the program's text. Rerun it after large changes to what a headless run does; names
# that no longer exist are passed over at link time, so a stale list only places less together.
# Needs valgrind and a built program: scripts/startup-order.sh [build directory].
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
command -v valgrind >/dev/null || { echo "startup-order.sh: valgrind is needed (apt-get install valgrind)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build/bin/vesk" "$work/vesk"
mkdir -p "$work/flows" "$work/cache"
cp -r "$root/examples/flows/hello-world" "$work/flows/"
printf '[Paths]\nCacheDirectory = cache\nFlowsDirectory = flows\n' >"$work/vesk.ini"
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/callgrind.out" "$work/vesk" \
  --output json --log-level error --cache-dir "$work/cache" --flows-dir "$work/flows" \
  --run-flow hello-world >/dev/null 2>"$work/valgrind.log"
callgrind_annotate --threshold=100 "$work/callgrind.out" | python3 -c '
import re, sys
for line in sys.stdin:
    m = re.match(r"\s*[\d,]+ \([^)]*\)\s+(.*)\s+\[(.*)\]\s*$", line)
    if m and m.group(2).endswith("/vesk"):
        print(m.group(1).rsplit(":", 1)[-1].strip())
' >"$root/src/main/startup-order.txt"
echo "startup-order.sh: $(wc -l <"$root/src/main/startup-order.txt") functions in src/main/startup-order.txt"
