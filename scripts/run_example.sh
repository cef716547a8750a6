#!/usr/bin/env bash
# Runs one example in a scratch copy under <build>/runs/<example>, so that no
# committed file is rewritten; <build>/runs/md links to the repository's md/
# so that ../md/Spline/ resolves from the run directory.
set -euo pipefail
build=$1
example=$2
top=$(cd "$(dirname "$0")/.." && pwd)
src="$top/examples/$example"
[ -f "$src/input.d" ] && [ -f "$src/coord.d" ] || { echo "no example named $example under examples/" >&2; exit 1; }
runs="$top/$build/runs"
mkdir -p "$runs"
ln -sfn "$top/md" "$runs/md"
rm -rf "${runs:?}/$example"
mkdir -p "$runs/$example"
cp "$src/input.d" "$src/coord.d" "$runs/$example/"
# the run-options file, where the example has one
[ ! -f "$src/options.d" ] || cp "$src/options.d" "$runs/$example/"
cd "$runs/$example"
status=0
"$top/$build/covmd" || status=$?
echo "outputs of the $example example are in $runs/$example (exit status $status)"
exit $status
