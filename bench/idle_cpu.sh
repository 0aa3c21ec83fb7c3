#!/usr/bin/env bash
# What Zarvo FM costs while nothing plays: starts the program with the dashboard on the offscreen
# platform and SDL's dummy driver, lets it settle, then reads each thread's CPU time over a window
# and prints the share of one core it took (user + system), thread by thread and in all.
#   bench/idle_cpu.sh [program] [seconds]    (defaults: build/src/shell/zarvo-fm, 60)
set -euo pipefail
program="$(realpath "${1:-build/src/shell/zarvo-fm}")"
seconds="${2:-60}"
home="$(mktemp -d)"  # a fresh start: no settings, no presets of the user's
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT
(cd "$home" && HOME="$home" QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy exec "$program" \
  >/dev/null 2>&1) &
pid=$!
sleep 8
ticks() {  # thread id, name and user + system clock ticks of every thread
  for task in /proc/"$pid"/task/*; do
    read -r -a f < <(sed 's/^.*) //' "$task/stat")
    echo "${task##*/} $(tr ' ' '_' <"$task/comm") $((f[11] + f[12]))"
  done
}
before="$(ticks)"
sleep "$seconds"
after="$(ticks)"
awk -v hz="$(getconf CLK_TCK)" -v s="$seconds" '
  NR == FNR { start[$1] = $3; next }
  { d = $3 - start[$1]; total += d
    if (d > 0) printf "%-16s %7d %6.2f %% of a core\n", $2, $1, 100 * d / hz / s }
  END { printf "%-24s %6.2f %% of a core over %d s\n", "all threads", 100 * total / hz / s, s }
' <(echo "$before") <(echo "$after")
