#!/usr/bin/env bash
# One cube's integral measurement as a Slurm job array: task i measures
# shard i+1 of N of the cube's texts (trial by trial, in near-equal runs) on
# the task's CPUs and writes its sums to part-i.bin; `lanemix merge
# --json cube.json part-*.bin` then XORs them into the cube's report, the
# same JSON and SVG as one run.
#   sbatch --array=0-(N-1) tools/integral-cube.sbatch LANEMIX CUBE ROUNDS TRIALS SEED
# e.g. sbatch --array=0-63 --cpus-per-task=16 tools/integral-cube.sbatch lanemix 20-63 14 8 1
#SBATCH --job-name=lanemix-integral
#SBATCH --output=integral-%a.log
set -euo pipefail
lanemix=$1 cube=$2 rounds=$3 trials=$4 seed=$5
"$lanemix" integral --cube "$cube" --rounds "$rounds" --trials "$trials" --seed "$seed" \
  --threads "${SLURM_CPUS_PER_TASK:-1}" --quiet \
  --shard "$((SLURM_ARRAY_TASK_ID + 1))/$SLURM_ARRAY_TASK_COUNT" --parities "part-$SLURM_ARRAY_TASK_ID.bin"
