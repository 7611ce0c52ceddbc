# Sourced by scripts/measure-cpu and scripts/measure-cpu-wayland: what both count with. The
# program's log is "$work/qmrk.log".

# CPU seconds (user + system) a process's threads have used so far, to the nanosecond: the
# first field of each thread's schedstat. (/proc/PID/stat counts in ticks of 10 ms, too coarse
# for a watch that costs a few milliseconds a second.)
cpu_seconds() {
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.6f", sum / 1e9 }'
}
now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.4f\", $1 }"; }
passes_so_far() { grep -c '^Change Detection Metrics:$' "$work/qmrk.log" || true; }
saves_so_far() { grep -c '^Captured screenshot: ' "$work/qmrk.log" || true; }
verdict() {  # verdict VALUE LIMIT: "met" or "NOT met"
  if [ "$(calc "$1 <= $2")" = 1.0000 ]; then echo met; else echo "NOT met"; fi
}

