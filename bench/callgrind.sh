#!/usr/bin/env bash
# Instructions per call of each path, counted by callgrind, for the library
# and for the straight baseline: the stable figure beside the benchmark's
# times. Usage: bench/callgrind.sh [bin directory of the bench build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bench/bin}
program=$bin/glintwork_instructions
calls=2000
[ -x "$program" ] || { echo "build the bench preset first: $program is missing" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Instructions in measure_calls and everything it calls, divided by calls.
per_call() {  # path variant samples
  local out=$work/$1.$2.$3
  valgrind --tool=callgrind --callgrind-out-file="$out" --collect-atstart=no \
    --toggle-collect=measure_calls "$program" "$1" "$2" "$calls" "$3" >/dev/null 2>&1
  awk -v calls="$calls" '/^(summary|totals):/ { print $2 / calls; exit }' "$out"
}

printf '%-26s %12s %12s %8s\n' "path" "library" "baseline" "ratio"
for run in mirror:16 modifiers:16 glossy:16 glossy:64 anisotropic:16 anisotropic:64; do
  path=${run%%:*} samples=${run##*:}
  label=$path
  case $path in glossy|anisotropic) label="$path, $samples samples" ;; esac
  lib=$(per_call "$path" library "$samples")
  base=$(per_call "$path" baseline "$samples")
  printf '%-26s %12.1f %12.1f %8.3f\n' "$label" "$lib" "$base" "$(echo "$lib / $base" | bc -l)"
  eval "lib_${path}_${samples}=$lib base_${path}_${samples}=$base"
done
for path in glossy anisotropic; do
  eval "lib=\$(echo \"(\$lib_${path}_64 - \$lib_${path}_16) / 48\" | bc -l)"
  eval "base=\$(echo \"(\$base_${path}_64 - \$base_${path}_16) / 48\" | bc -l)"
  printf '%-26s %12.1f %12.1f %8.3f\n' "$path, per sample" "$lib" "$base" "$(echo "$lib / $base" | bc -l)"
done
stub=$(per_call mirror stub 16)
direct=$(per_call mirror direct 16)
printf '%-26s %12.1f %12.1f %8.3f\n' "stub / direct call" "$stub" "$direct" "$(echo "$stub / $direct" | bc -l)"
