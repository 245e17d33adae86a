#!/usr/bin/env bash
# The full trail search (both kinds, rounds 1-16) of chosen variants as a
# Slurm job array: task i takes line i+1 of PAIRS, "MULTIPLIER ROTATION"
# (more fields are ignored), and writes trails-MULTIPLIER-ROTATION.json and
# .txt, and /usr/bin/time -v's account of its wall and CPU time as .time,
# in the directory of the submission. tools/trail-margins tabulates them.
#   sbatch --array=0-(lines-1)%K --cpus-per-task=T tools/trail-pairs.sbatch LANEMIX PAIRS TIME_LIMIT
# e.g. sbatch --array=0-100%5 --cpus-per-task=1 tools/trail-pairs.sbatch lanemix pairs.txt 180
#SBATCH --job-name=lanemix-pairs
#SBATCH --output=pairs-%a.log
set -euo pipefail
[ $# -eq 3 ] || {
  echo "usage: sbatch --array=... tools/trail-pairs.sbatch LANEMIX PAIRS TIME_LIMIT" >&2
  exit 2
}
lanemix=$1 pairs=$2 limit=$3
line=$(sed -n "$((SLURM_ARRAY_TASK_ID + 1))p" "$pairs")
read -r multiplier rotation _ <<<"$line" || true
[ -n "${rotation:-}" ] || {
  echo "tools/trail-pairs.sbatch: line $((SLURM_ARRAY_TASK_ID + 1)) of $pairs is not 'MULTIPLIER ROTATION'" >&2
  exit 2
}
name=trails-$multiplier-$rotation
/usr/bin/time -v -o "$name.time" "$lanemix" trails --multiplier "$multiplier" --rotation "$rotation" \
  --time-limit "$limit" --threads "${SLURM_CPUS_PER_TASK:-1}" --quiet --json "$name.json" >"$name.txt"
