#!/bin/sh
# One range of a split tjmap series, as one task of a SLURM job array:
#
#   split-series /data/run7/input.txt 16 /scratch/run7-ranges   # ends with --array=1-16
#   sbatch --array=1-16 tjmap-array.sh /scratch/run7-ranges
#
# The task fails (status 1) when tjmap fails, when it stops at a failed check
# of input.txt or at a limit (tjmap's status is 0 then), when a page of the
# range is missing or older than the task, and when the task has no range.
#SBATCH --job-name=tjmap
#SBATCH --cpus-per-task=2
#SBATCH --mem=2G
#SBATCH --output=slurm-%A_%a.out
set -eu

# Where tjmap is installed; or your site's line instead, e.g. "module load tjmap".
PATH=/opt/tjmap/bin:$PATH

ranges=${1:?usage: sbatch --array=1-N tjmap-array.sh RANGES_DIR}
task=${SLURM_ARRAY_TASK_ID:?not a task of a job array: submit with sbatch --array=1-N}

# A task without a range (an array larger than the split) runs nothing.
count=$(wc -l < "$ranges/ranges")
name=$(sed -n "${task}p" "$ranges/ranges")
if [ -z "$name" ]; then
  echo "task $task: no range: $ranges/ranges lists $count; submit with --array=1-$count" >&2
  exit 1
fi
dir=$ranges/$name
cd "$dir"

# The task's start, a second back, so that a page written within this second counts as new.
start=$dir/.tjmap-start
touch -d "@$(($(date +%s) - 1))" "$start"

status=0
tjmap > tjmap.log 2> tjmap.err || status=$?
if [ -s tjmap.err ]; then cat tjmap.err >&2; fi
if [ "$status" -ne 0 ]; then
  echo "$dir: tjmap failed with status $status" >&2
  exit 1
fi

# A failed check and a limit end tjmap with status 0 and their message: any line
# after the seven banner lines that is no progress line.
stops=$(tail -n +8 tjmap.log |
  grep -v -e '^File .* has  *[0-9]* lines\.$' -e '^finding grains \.\.\.$' -e '^Program complete$' ||
  true)
if [ -n "$stops" ]; then
  echo "$dir: tjmap stopped: $stops" >&2
  exit 1
fi

# Every page of the range exists and was written by this task.
pages=$(tjmap-check --list-pages)
missing=0
while IFS= read -r page; do
  [ -n "$page" ] || continue
  if [ -z "$(find "$page" -prune -newer "$start" 2>/dev/null)" ]; then
    echo "$dir: $page is missing or older than the task" >&2
    missing=1
  fi
done <<EOF
$pages
EOF
exit "$missing"
