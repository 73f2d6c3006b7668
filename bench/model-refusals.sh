#!/usr/bin/env bash
# Time and peak memory (the program and its reader child, /usr/bin/time)
# of models refused for what they claim, and of the knob at a million and
# four million triangles, as docs/models.md states them.
# Usage: bench/model-refusals.sh [bin directory of a build with models]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/default/bin}
preview=$bin/glintwork-preview
[ -x "$preview" ] || { echo "build the default preset first: $preview is missing" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian's time)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
ply_head() {  # vertices faces count-type
  printf 'ply\nformat binary_little_endian 1.0\nelement vertex %s\nproperty float x\nproperty float y\nproperty float z\n' "$1"
  printf 'element face %s\nproperty list %s int vertex_indices\nend_header\n' "$2" "$3"
}
zeros() { head -c "$1" /dev/zero; }

{ ply_head 3 300000000 uchar; zeros 36; } >"$work/claims-300M-faces.ply"
{ ply_head 300000000 1 uchar; zeros 36; } >"$work/claims-300M-vertices.ply"
{ ply_head 3 1 int; zeros 36; le32 2147483647; zeros 12; } >"$work/face-of-2G-corners.ply"
{ ply_head 600000 20 int; zeros 7200000; for _ in $(seq 20); do le32 30000; zeros 120000; done; } \
  >"$work/20-polygons-of-30000.ply"
# One face over the triangle limit, every byte there: 218 MB.
{ ply_head 3 16777217 uchar; zeros 36; head -c $((16777217 * 13)) /dev/zero | tr '\0' '\3'; } \
  >"$work/over-the-triangle-limit.ply"
"$bin/glintwork-knob" "$work/knob-1M.ply" 1000 500
"$bin/glintwork-knob" "$work/knob-1M.obj" 1000 500
"$bin/glintwork-knob" "$work/knob-4M.ply" 2000 1000
"$bin/glintwork-knob" "$work/knob-4M.obj" 2000 1000

printf '%-28s %10s %8s %10s  %s\n' model bytes seconds "peak MiB" outcome
for model in "$work"/*.ply "$work"/*.obj; do
  /usr/bin/time -f '%e %M' -o "$work/time" "$preview" -q --width 32 --height 24 --spp 1 --mesh "$model" \
    -o "$work/out.png" 2>"$work/err" && outcome=rendered || outcome=$(sed 's/.*: //' "$work/err" | head -c 60)
  read -r seconds kib < <(tail -n 1 "$work/time")
  printf '%-28s %10s %8s %10s  %s\n' "$(basename "$model")" "$(stat -c %s "$model")" "$seconds" \
    "$((kib / 1024))" "$outcome"
  rm -f "$work/out.png"
done
