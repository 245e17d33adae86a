#!/usr/bin/env bash
# The trail scan of the design space as a Slurm job array: task i does shard
# i+1 of N (the multipliers whose index is i modulo N, with all their
# rotations), one search a thread; `lanemix merge part-*.json` then gives
# the whole scan's report, JSON and heat map.
#   sbatch --array=0-(N-1) tools/trail-space.sbatch LANEMIX ROUNDS MULTIPLIERS ROTATIONS TIME_LIMIT
# e.g. sbatch --array=0-999 --cpus-per-task=8 tools/trail-space.sbatch lanemix 8 1-0xFFFF 1-63 60
#SBATCH --job-name=lanemix-trails
#SBATCH --output=trails-%a.log
set -euo pipefail
lanemix=$1 rounds=$2 multipliers=$3 rotations=$4 limit=$5
"$lanemix" trails --scan --multipliers "$multipliers" --rotations "$rotations" --rounds "$rounds" \
  --time-limit "$limit" --threads "${SLURM_CPUS_PER_TASK:-1}" --quiet \
  --shard "$((SLURM_ARRAY_TASK_ID + 1))/$SLURM_ARRAY_TASK_COUNT" --json "part-$SLURM_ARRAY_TASK_ID.json"
