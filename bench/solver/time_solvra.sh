#!/usr/bin/env bash
# bench/solver/time_solvra.sh [BUILD_DIR] [RUNS] [SOLVRA OPTIONS...]
# Times whole solvra runs (read, solve, write) on tiled copies of the IEEE
# 118-bus case (1,180 / 4,720 / 9,440 buses) and reports the best and median
# wall time (in milliseconds) and the peak resident memory of each size. With
# no options given the runs use the solver's defaults (control limits
# enforced); pass -n to time the runs without limits.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-7}
shift $(( $# < 2 ? $# : 2 ))
options=("$@")
solvra=$build/bin/solvra
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$root/bench/solver/make_tiled_cases.py" "$root/tests/data/ieee/ieee118.cdf" "$work" 10 40 80 >/dev/null
printf '%-8s %10s %10s %10s\n' buses best_ms median_ms peak_MB
for buses in 1180 4720 9440; do
  case=$work/tiled$buses.cdf
  times=()
  peak=0
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time" "$solvra" -I "${options[@]}" "$case" "$work/out.sol" 2>/dev/null >/dev/null \
      || { echo "solvra failed on $case" >&2; "$solvra" -I "${options[@]}" "$case" "$work/out.sol" >/dev/null || true; exit 1; }
    end=$(date +%s%N)
    read -r kb < "$work/time"
    t=$(echo "($end - $start) / 1000000" | bc -l | xargs printf '%.1f')
    times+=("$t")
    (( kb > peak )) && peak=$kb
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -g)
  best=$(echo "$sorted" | head -1)
  median=$(echo "$sorted" | sed -n "$(( (runs + 1) / 2 ))p")
  printf '%-8s %10s %10s %10.1f\n' "$buses" "$best" "$median" "$(echo "$peak / 1024" | bc -l)"
done
