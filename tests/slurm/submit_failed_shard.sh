#!/usr/bin/env bash
# A shard that dies: submit.sh --wait once exited 0 with no report and no word. Now it exits 1
# naming the shard and the command that reruns it; rerunning that shard alone completes the run.
# Skipped (77) when no cluster answers: start one with scripts/slurm/local-cluster.sh start.
set -euo pipefail
# arbo, repo and work:
source "$(dirname "${BASH_SOURCE[0]}")/prelude.sh" "$@"
# The program of every shard, except that shard 2 kills itself.
cat >"$work/dying-arbo" <<WRAPPER
#!/usr/bin/env bash
case " \$* " in *" --shard 2/"*) kill -9 \$\$ ;; esac
exec $(printf '%q' "$arbo") "\$@"
WRAPPER
chmod +x "$work/dying-arbo"
run=(1 "$repo/tests/data/tiny.data" --times 2 --folds 5 --generations 10 --seed 4 --out "$work/out")

status=0
timeout 300 "$repo/scripts/slurm/submit.sh" --shards 4 --results-dir "$work/shards" --arbo "$work/dying-arbo" --wait \
  -- "${run[@]}" >"$work/out.txt" 2>"$work/err.txt" || status=$?
cat "$work/err.txt"
[[ "$status" == 1 ]] || { echo "expected status 1, got $status"; exit 1; }
grep -q "^submit: shards 2 of 4 failed" "$work/err.txt" || { echo "the failed shard is not named"; exit 1; }
grep -q -- "--only 2 " "$work/err.txt" || { echo "no command that reruns shard 2"; exit 1; }
[[ ! -e "$work/shards/report.txt" ]] || { echo "a report from an incomplete run"; exit 1; }

timeout 300 "$repo/scripts/slurm/submit.sh" --shards 4 --only 2 --results-dir "$work/shards" --arbo "$arbo" --wait \
  -- "${run[@]}" >/dev/null
count="$(find "$work/shards" -maxdepth 1 -name 'task-*.txt' | wc -l)"
[[ "$count" == 120 ]] || { echo "expected 120 task files, found $count"; exit 1; }
grep -q "^-- ARBO experiment run" "$work/shards/report.txt" || { echo "no report after the rerun"; exit 1; }
echo "the failed shard was named, rerun alone, and the report merged"
