#!/usr/bin/env bash
# bench/solver/time_solvra.sh [BUILD_DIR] [RUNS] [SOLVRA OPTIONS...]
# Times whole solvra runs (read, solve, write) on tiled copies of the IEEE
# 118-bus case (1,180 / 4,720 / 9,440 buses) and reports the best and median
# wall time (in milliseconds) and the peak resident memory of each size. With
# no options given the runs use the solver's defaults (control limits
# enforced); pass -n to time the runs without limits. With GRIDS=1 in the
# environment the cases are the realistic grids of make_realistic_grids.py
# (2,000 / 5,000 / 10,000 / 20,000 buses) instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
runs=${2:-7}
shift $(( $# < 2 ? $# : 2 ))
options=("$@")
solvra=$build/bin/solvra
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "${GRIDS:-0}" = 1 ]; then
  cases=$(python3 "$root/bench/solver/make_realistic_grids.py" "$work")
else
  cases=$(python3 "$root/bench/solver/make_tiled_cases.py" "$root/tests/data/ieee/ieee118.cdf" "$work" 10 40 80)
fi
printf '%-8s %10s %10s %10s\n' buses best_ms median_ms peak_MB
for case in $cases; do
  buses=$(basename "$case" | tr -dc 0-9)
  format=()
  [[ $case == *.cdf ]] && format=(-I)
  times=()
  peak=0
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time" "$solvra" "${format[@]}" "${options[@]}" "$case" "$work/out.sol" 2>/dev/null >/dev/null \
      || { echo "solvra failed on $case" >&2; "$solvra" "${format[@]}" "${options[@]}" "$case" "$work/out.sol" >/dev/null || true; exit 1; }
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
