#!/usr/bin/env bash
# One step of the integral attack in shards, as a Slurm job array (run by
# tools/integral-attack): task i counts shard i+1 of N of the step's texts
# on the task's CPUs, resuming from the state the last merge left (none at
# step 1), and writes its counts to DIR/part-STEP-i.bin.
#   sbatch --array=0-(N-1) tools/integral-attack.sbatch LANEMIX DIR STEP ATTACK_OPTION...
#SBATCH --job-name=lanemix-attack
set -euo pipefail
lanemix=$1 dir=$2 step=$3
shift 3
resume=()
if [ "$step" -gt 1 ]; then
  resume=(--resume "$dir/state-$((step - 1)).bin")
fi
exec "$lanemix" attack --kind integral "$@" --threads "${SLURM_CPUS_PER_TASK:-1}" --quiet \
  --shard "$((SLURM_ARRAY_TASK_ID + 1))/$SLURM_ARRAY_TASK_COUNT" "${resume[@]}" \
  --parities "$dir/part-$step-$SLURM_ARRAY_TASK_ID.bin"
