#!/usr/bin/env bash
# Readies the program's directory for the README's commands:
#  - writes vesk.ini beside the program when it has none, naming a flows and a cache directory in the
#    workspace (the workspace lies outside every build directory, so no make target deletes it);
#  - copies into the flows directory that vesk.ini names every example flow it does not hold yet.
# A flow already there is never touched: the user's own flows and edited examples survive every run.
#
#   scripts/prepare-workspace.sh <program directory> <workspace directory> [<example flows directory>]
set -euo pipefail

bin_dir=$1
workspace=$2
examples=${3:-"$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/examples/flows"}

mkdir -p "$bin_dir" "$workspace"
ini="$bin_dir/vesk.ini"
if [ ! -f "$ini" ]; then
  # Relative to the program's directory, as the program reads it: the tree can move as a whole.
  relative=$(realpath -m --relative-to="$bin_dir" "$workspace")
  printf '[Paths]\nCacheDirectory = %s/cache\nFlowsDirectory = %s/flows\n' "$relative" "$relative" >"$ini.tmp"
  mv "$ini.tmp" "$ini"
fi

# The flows directory vesk.ini names (the first-time setup may have chosen another one), resolved
# as the program resolves it; "flows" beside the program when vesk.ini names none.
flows=$(sed -n 's/^[[:space:]]*FlowsDirectory[[:space:]]*=[[:space:]]*//p' "$ini" | tail -n 1 | sed 's/[[:space:]]*$//')
flows=${flows:-flows}
case "$flows" in
  /*) ;;
  *) flows="$bin_dir/$flows" ;;
esac
mkdir -p "$flows"

for example in "$examples"/*/; do
  name=$(basename "$example")
  [ -e "$flows/$name" ] && continue
  # Copied under a temporary name first, so an interrupted copy never passes for a flow.
  rm -rf "$flows/.$name.copying"
  cp -R "$example" "$flows/.$name.copying"
  mv "$flows/.$name.copying" "$flows/$name"
done
