#!/usr/bin/env bash
# A scan as a Slurm job array on a one-node cluster of this host
# (tools/cluster-slurm): sbatch --array ... --wait, the shards merged, and
# the merge compared byte for byte with the run without shards. Skipped
# (exit 77, with the reason) where Slurm or munge is missing or the test
# is not root. The daemons are stopped by their pid files however it ends.
#   tests/cluster_slurm_test.sh LANEMIX CLUSTER_SCRIPT
set -euo pipefail
lanemix=$1
cluster=$2

skip() {
  echo "skipped: $1"
  exit 77
}
for tool in munged slurmctld slurmd sbatch; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian: apt-get install slurm-wlm munge)"
done
[ "$(id -u)" -eq 0 ] || skip "the one-node cluster runs its daemons as root"

work=$(mktemp -d "${TMPDIR:-/tmp}/lanemix-slurm.XXXXXX")
dir=${LANEMIX_SLURM_DIR:-$work/cluster}
trap '"$cluster" stop "$dir"; rm -rf "$work"' EXIT
# Ports of this run's own, so that runs side by side do not meet.
export LANEMIX_SLURMCTLD_PORT=$((20000 + $$ % 20000 * 2))
export LANEMIX_SLURMD_PORT=$((LANEMIX_SLURMCTLD_PORT + 1))
"$cluster" start "$dir"
eval "$("$cluster" env "$dir")"

scan=(analyze --scan --rotations 8-10,23 --multipliers 1-0x3F,0x9E37 --samples 300 --seed 0x1d65)
"$lanemix" "${scan[@]}" --threads 2 --json "$work/whole.json" --svg "$work/whole.svg" >"$work/whole.txt"

# Four array tasks, each its shard; --wait returns when all have ended,
# with a failure status if any failed.
mkdir "$work/shards"
quoted=$(printf ' %q' "$lanemix" "${scan[@]}")
sbatch --array=0-3 --wait --quiet --chdir="$work/shards" --output="$work/shards/task-%a.log" \
  --wrap "$quoted --threads 1 --shard \$((SLURM_ARRAY_TASK_ID+1))/\$SLURM_ARRAY_TASK_COUNT --json part-\$SLURM_ARRAY_TASK_ID.json"

"$lanemix" merge --json "$work/merged.json" --svg "$work/merged.svg" "$work"/shards/part-*.json >"$work/merged.txt"
status=0
for kind in txt json svg; do
  if ! cmp "$work/whole.$kind" "$work/merged.$kind"; then
    echo "FAIL: the merged $kind differs from the run without shards" >&2
    status=1
  fi
done
[ "$(ls "$work"/shards/part-*.json | wc -l)" -eq 4 ] || {
  echo "FAIL: not four shards" >&2
  status=1
}
# The trail scan the same way: two array tasks, a multiplier each.
trail_scan=(trails --scan --multipliers 3,0x9E37 --rotations 9,29 --rounds 3)
"$lanemix" "${trail_scan[@]}" --threads 2 --json "$work/trail-whole.json" --svg "$work/trail-whole.svg" \
  >"$work/trail-whole.txt"
mkdir "$work/trail-shards"
quoted=$(printf ' %q' "$lanemix" "${trail_scan[@]}")
sbatch --array=0-1 --wait --quiet --chdir="$work/trail-shards" --output="$work/trail-shards/task-%a.log" \
  --wrap "$quoted --threads 1 --shard \$((SLURM_ARRAY_TASK_ID+1))/\$SLURM_ARRAY_TASK_COUNT --json part-\$SLURM_ARRAY_TASK_ID.json"
"$lanemix" merge --json "$work/trail-merged.json" --svg "$work/trail-merged.svg" "$work"/trail-shards/part-*.json \
  >"$work/trail-merged.txt"
for kind in txt json svg; do
  if ! cmp "$work/trail-whole.$kind" "$work/trail-merged.$kind"; then
    echo "FAIL: the merged trail scan's $kind differs from the run without shards" >&2
    status=1
  fi
done
# A cube's integral measurement through tools/integral-cube.sbatch: three
# array tasks, their parity files merged into the JSON and SVG of one run.
"$lanemix" integral --cube 44-63 --rounds 12 --trials 2 --seed 3 --threads 2 --quiet \
  --json "$work/cube-whole.json" --svg "$work/cube-whole.svg" >/dev/null
mkdir "$work/cube-shards"
sbatch --array=0-2 --wait --quiet --chdir="$work/cube-shards" --output="$work/cube-shards/task-%a.log" \
  "$(dirname "$cluster")/integral-cube.sbatch" "$lanemix" 44-63 12 2 3
"$lanemix" merge --json "$work/cube-merged.json" --svg "$work/cube-merged.svg" "$work"/cube-shards/part-*.bin \
  >/dev/null
for kind in json svg; do
  if ! cmp "$work/cube-whole.$kind" "$work/cube-merged.$kind"; then
    echo "FAIL: the merged cube's $kind differs from the run without shards" >&2
    status=1
  fi
done
# The integral attack through tools/integral-attack: each step an array of
# three tasks and a merge, until the merge writes the report; the report is
# the run's without shards but for the times, the measured rate and the
# extrapolation from the timed search for characteristics and trails (how
# far it gets depends on the load).
attack=(--rounds 5 --keys 2 --seed 3 --trail-time-limit 1)
"$lanemix" attack --kind integral "${attack[@]}" --threads 1 --quiet --json "$work/attack-whole.json" >/dev/null
"$(dirname "$cluster")/integral-attack" "$lanemix" 3 "$work/attack" "${attack[@]}" >/dev/null
untimed() {
  sed -E -e 's/"(seconds|median_seconds|setup_seconds|rate|log2_time)": [-+.eE0-9]+/"\1": _/g' \
    -e 's/"largest_[a-z_0-9]*": -?[0-9]+/_/g' "$1" | tr '\n' ' ' | sed -E 's/"extrapolation": \[[^]]*\]/_/'
}
if ! cmp <(untimed "$work/attack-whole.json") <(untimed "$work/attack/attack.json"); then
  echo "FAIL: the integral attack's shards merged to another report than the run without shards" >&2
  status=1
fi
[ -e "$work/attack/state-1.bin" ] || {
  echo "FAIL: the integral attack took one step (no state between the subkeys)" >&2
  status=1
}
[ $status -eq 0 ] && echo "four array tasks merged into the same text, JSON and SVG as the run without shards;" \
  "two of the trail scan, three of a cube's sums, and the integral attack's steps of three too"
exit $status
