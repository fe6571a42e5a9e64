#!/bin/sh
# Generated serial sections with exact answers through tjmap-junctions, its 3-D
# tables scored against them: grain links, triple-line segments chained and
# boundary planes at a spacing of two steps with four-step arms.
#   series_accuracy.sh SECTIONS_BINARY JUNCTIONS_BINARY SERIES_EVAL
set -eu
sections=$1 junctions=$2 evaluate=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$sections" --out "$dir" --rows 150 --cols 150 --sections 6 --grains 60 --seed 3 --quiet
cd "$dir"
"$junctions" --spacing 2 --point-grains >/dev/null
python3 "$evaluate" --truth "$dir" --results "$dir/junctions" \
  --check 'grain_links_right>=0.99' --check 'grains3d_mixed<=0' \
  --check 'segments_chained_detected>=0.97' --check 'segments_chained>=0.9' \
  --check 'steps_wrong<=0.01' \
  --check 'plane_error_median<=6' --check 'plane_error_p90<=15' \
  --check 'plane_sign_right>=0.98'

# Cells twinned by Sigma 3 lamellae on {111}: the Sigma 3 boundaries' planes
# gather at [111] in the crystal frame.
twinned=$(mktemp -d)
trap 'rm -rf "$dir" "$twinned"' EXIT
"$sections" --out "$twinned" --rows 150 --cols 150 --sections 6 --grains 40 --twinned 0.4 \
  --seed 3 --quiet
cd "$twinned"
"$junctions" --spacing 2 --point-grains >/dev/null
python3 "$evaluate" --truth "$twinned" --results "$twinned/junctions" \
  --check 'sigma3_peak_angle_to_111<=10' --check 'sigma3_peak_mrd>=5'
# Sigma 3 boundaries are an energy class of their own.
grep -q '^37,sigma3,60.0,60.0,[1-9][0-9]*,1,' "$twinned/junctions/energies.csv"
