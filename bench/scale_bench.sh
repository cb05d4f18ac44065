#!/usr/bin/env bash
# The scan at scale: a release of many small files (default 100 000 of 1 to
# 16 KiB in 200 folders, one zip each), its directory list served by nginx on
# loopback. In interleaved rounds with a warm cache it times
#   engine_bench scan of an up-to-date installation (a copy of the files) on
#     2 cores (taskset -c 0-1) and on all of them,
#   engine_bench scan of an absent destination, 2 cores and all,
#   one md5sum over the same files (one process at a time, as xargs runs it),
# and prints the median and range of each (the engine's figure is its time
# inside the scan's frames, reading the list included), each scan's ratio
# to md5sum and the longest frame any scan took.
#
#   bench/scale_bench.sh [files] [rounds]              (defaults: 100000 files, 3 rounds)
#   before=<build folder> bench/scale_bench.sh ...     (also that build's engine_bench, same rounds)
#
# "before" names a Release build folder of another version of this tree
# (cmake -DZUDEZUD_BENCH=ON, target engine_bench): its figures come out of
# the same run, for a before/after pair.
set -euo pipefail
source "$(dirname "$0")/common.sh"
files="${1:-100000}"
n_rounds="${2:-3}"
release="9.00r1"
engine_builds

work="$(mktemp -d "${TMPDIR:-/tmp}/zz_scale_bench_XXXXXX")"
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

corpus_max_kib=16 corpus_folders=200 make_corpus "$files" "$work" "$release"
serve_release "$work" "$release"
(cd "$work/tree/Zudezud" && find . -type f -print0 | LC_ALL=C sort -z) > "$work/list0"
mkdir "$work/installed" && cp -r "$work/tree/Zudezud/." "$work/installed/"

all_cpus="0-$(($(nproc) - 1))"
# One engine scan: <name> <engine> <cpus> <destination>; its line goes to <name>.all
scan_with() {
  local name="$1" bin="$2" cpus="$3" dest="$4" out
  out="$work/$name.out"
  taskset -c "$cpus" "$bin" scan "$dest" "$port" > "$out" || { echo "failed: $name" >&2; exit 1; }
  cat "$out" >> "$work/$name.all"
}
expect_up_to_date() { grep -q ' down_kb=0$' "$work/$1.out" || { echo "wrong: $1" >&2; exit 1; }; }
expect_all_missing() { ! grep -q ' down_kb=0$' "$work/$1.out" || { echo "wrong: $1" >&2; exit 1; }; }

declare -A bins=([ours]="$engine")
[ -n "$before_engine" ] && bins[before]="$before_engine"
names=()
for who in ours ${before_engine:+before}; do
  names+=("${who}_full_2" "${who}_full_all" "${who}_absent_2" "${who}_absent_all")
done
run_one() {
  local name="$1" who="${1%%_*}" rest="${1#*_}" kind cpus
  kind="${rest%%_*}"
  cpus="${rest#*_}"
  [ "$cpus" = 2 ] && cpus=0-1 || cpus="$all_cpus"
  if [ "$kind" = full ]; then
    scan_with "$name" "${bins[$who]}" "$cpus" "$work/installed/"
    expect_up_to_date "$name"
  else
    rm -rf "$work/absent"
    scan_with "$name" "${bins[$who]}" "$cpus" "$work/absent/"
    expect_all_missing "$name"
  fi
}
md5sum_run() {
  local t0 t1
  t0=$(now)
  (cd "$work/installed" && xargs -0 md5sum < "$work/list0" > "$work/md5sum.out")
  t1=$(now)
  (cd "$work/tree/Zudezud" && md5sum --quiet -c "$work/md5sum.out") || { echo "wrong: md5sum" >&2; exit 1; }
  md5_times+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')")
}

# A warm-up of each, then the rounds, in an order that turns every round.
for name in "${names[@]}"; do run_one "$name"; rm -f "$work/$name.all"; done
md5_times=()
md5sum_run
md5_times=()
for r in $(seq 1 "$n_rounds"); do
  order=("${names[@]}" md5sum)
  for ((k = 0; k < ${#order[@]}; ++k)); do
    name="${order[(k + r) % ${#order[@]}]}"
    if [ "$name" = md5sum ]; then md5sum_run; else run_one "$name"; fi
  done
done

field_all() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" "$work/$1.all"; }
longest() { printf '%s\n' "$@" | sort -g | tail -1; }
md5_med="$(median "${md5_times[@]}")"
echo
echo "$(du -sm "$work/tree/Zudezud" | cut -f1) MiB in $files files, $(nproc) cores; $n_rounds interleaved rounds, warm cache"
printf '%-40s %s\n' "md5sum over the same files:" "$(stats "${md5_times[@]}")"
for who in ours ${before_engine:+before}; do
  steps=()
  for kind in full absent; do
    for cpus in 2 all; do
      name="${who}_${kind}_${cpus}"
      t=($(field_all "$name" scan_s))
      steps+=($(field_all "$name" step_s))
      [ "$kind" = full ] && what="up-to-date" || what="absent destination"
      printf '%-40s %s   ratio to md5sum %s\n' "$who: scan, $what, $cpus cores:" "$(stats "${t[@]}")" \
        "$(ratio "$(median "${t[@]}")" "$md5_med")"
    done
  done
  printf '%-40s %.3f s\n' "$who: longest frame of any scan:" "$(longest "${steps[@]}")"
done
