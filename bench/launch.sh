#!/usr/bin/env bash
# Launch time to a loaded page: Priomark AI against a bare WebKitGTK window that loads a
# static page (bench/bare_webview.cpp), measured in the same run, alternating, several
# times each. Prints every time, the medians and their ratio (target: at most 1.5).
#
#   bench/launch.sh [repetitions]      (default 7; needs scripts/build.sh first)
#
# Without a display it runs itself under a private X server and D-Bus session. Both
# programs get the same temporary HOME, and one unmeasured start each warms the caches.
set -euo pipefail
cd "$(dirname "$0")/.."
REPS="${1:-7}"
APP="${PRIOMARK_APP:-$PWD/build/priomark-ai}"
BARE="${PRIOMARK_BARE:-$PWD/build/bare_webview}"
for bin in "$APP" "$BARE"; do
  [[ -x "$bin" ]] || { echo "missing $bin: run scripts/build.sh first" >&2; exit 1; }
done

if [[ -z "${DISPLAY:-}" && -z "${PRIOMARK_BENCH_INNER:-}" ]]; then
  export PRIOMARK_BENCH_INNER=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state"
export XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME"

# Starts a program, waits for its "page-ready" line and prints the milliseconds it took.
time_launch() {
  local fifo="$work/ready" line pid start end
  rm -f "$fifo"
  mkfifo "$fifo"
  start=$(date +%s%N)
  "$@" >"$fifo" 2>>"$work/stderr.log" &
  pid=$!
  line=""
  while IFS= read -r -t 60 line; do
    [[ "$line" == page-ready* ]] && break
  done <"$fifo"
  end=$(date +%s%N)
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  # The app is a single instance: the next start must not find this one still there.
  while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
  if [[ "$line" != page-ready* ]]; then
    echo "no page-ready line from $1:" >&2
    tail -5 "$work/stderr.log" >&2
    exit 1
  fi
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

time_launch "$APP" --print-ready >/dev/null
time_launch "$BARE" >/dev/null

app_times=() bare_times=()
for ((i = 1; i <= REPS; i++)); do
  if ((i % 2)); then
    app_times+=("$(time_launch "$APP" --print-ready)")
    bare_times+=("$(time_launch "$BARE")")
  else
    bare_times+=("$(time_launch "$BARE")")
    app_times+=("$(time_launch "$APP" --print-ready)")
  fi
done

app_median=$(printf '%s\n' "${app_times[@]}" | median)
bare_median=$(printf '%s\n' "${bare_times[@]}" | median)
echo "launch to page-ready, $REPS runs each (ms)"
echo "  Priomark AI:        ${app_times[*]}  median $app_median"
echo "  bare WebKitGTK:     ${bare_times[*]}  median $bare_median"
awk -v a="$app_median" -v b="$bare_median" 'BEGIN { r = a / b; printf "  ratio: %.2fx (target <= 1.5x) %s\n", r, (r <= 1.5 ? "met" : "NOT MET") }'
