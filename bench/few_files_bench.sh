#!/usr/bin/env bash
# A big update with few open files allowed: a release of many small files
# (default 20 000 of 1 to 16 KiB in 200 folders, one zip each) over an
# installation that holds all of them, every tenth one an older version the
# directory list names (2 000 to update), served by nginx on loopback.
# engine_bench installs the update with default preferences (the 16 ms frame
# wait, the automatic number of streams), its limit of open files set by
# prlimit from its start:
#   loose: the limit this shell has
#   tight: the descriptors engine_bench holds when the installation begins
#          (its fds=, from a run at the loose limit) and two more: one for a
#          download's connection and one for its file
# and, for what one stream takes, the loose limit with one stream (ours);
# in interleaved rounds, each run on a fresh copy of the installation, and
# prints for each the median and range of the installation's own time (its
# frames' passes and waits, as engine_bench counts them), the median of its
# frames, and the runs that did not finish in the time allowed, with the
# files they left to update (such a run counts as that time).
#
#   bench/few_files_bench.sh [files] [rounds] [seconds]   (defaults: 20000, 3, 120)
#   before=<build folder> bench/few_files_bench.sh ...    (also that build's engine_bench)
#
# "before" names a Release build folder of another version of this tree
# (cmake -DZUDEZUD_BENCH=ON, target engine_bench): its figures come out of
# the same run, for a before/after pair.
set -euo pipefail
source "$(dirname "$0")/common.sh"
files="${1:-20000}"
n_rounds="${2:-3}"
secs="${3:-120}"
release="9.00r1"
engine_builds

work="$(mktemp -d "${TMPDIR:-/tmp}/zz_few_files_bench_XXXXXX")"
cleanup() {
  stop_nginx
  rm -rf "$work"
}
trap cleanup EXIT

corpus_max_kib=16 corpus_folders=200 make_corpus "$files" "$work" "$release" > /dev/null
# Each file's older version "old": the installation holds it for every tenth
# file, and the list names it, so the update replaces it without a question.
old_md5="$(printf 'old\n' | md5sum | cut -d' ' -f1)"
awk -v m="$old_md5" '/^FILE / { print "FILE 0 0 0 1 1 " m " " $NF } { print }' \
  "$work/directory.txt" > "$work/directory.new" && mv "$work/directory.new" "$work/directory.txt"
serve_release "$work" "$release"
mkdir "$work/installed" && cp -r "$work/tree/Zudezud/." "$work/installed/"
(cd "$work/installed" && find . -type f | LC_ALL=C sort | awk 'NR % 10 == 0') > "$work/older"
(cd "$work/installed" && while IFS= read -r f; do printf 'old\n' > "$f"; done < "$work/older")
updates="$(wc -l < "$work/older")"

# The private temporary folders of engine_bench runs (/tmp/zudezud-*)
# that have ended: a run holds the folder's lock and its mark's while it
# lives (installer/temp_folder.h).
ended_temps() {
  local d
  for d in /tmp/zudezud-*/; do
    [ -f "$d/zudezud-installer.lock" ] && flock -n "$d" flock -n "$d/zudezud-installer.lock" true &&
      echo "$d"
  done
  return 0
}

# One run: <name> <engine> <limit, 0: loose> [streams]; its line goes to
# <name>.all, or "left=N" when it did not finish in time (the temporary
# folder it leaves then is removed).
run_one() {
  local name="$1" bin="$2" limit="$3" out="$work/$1.out" left d
  rm -rf "$work/dest" && cp -r "$work/installed" "$work/dest"
  local cmd=("$bin" install "$work/dest/" "$port" "${4:-0}" 0)
  [ "$limit" != 0 ] && cmd=(prlimit --nofile="$limit" "${cmd[@]}")
  local earlier
  earlier="$(ended_temps)"
  if timeout "$secs" "${cmd[@]}" > "$out" 2>/dev/null; then
    (cd "$work/tree/Zudezud" && xargs -d '\n' md5sum < "$work/older") > "$work/want"
    (cd "$work/dest" && md5sum --quiet -c "$work/want") || { echo "wrong: $name" >&2; exit 1; }
    cat "$out" >> "$work/$name.all"
  else
    left="$( (cd "$work/dest" && xargs -d "\n" grep -lx old < "$work/older" || true) | wc -l)"
    echo "left=$left" >> "$work/$name.all"
    for d in $(ended_temps); do grep -qxF "$d" <<< "$earlier" || rm -rf "$d"; done
  fi
}

# The descriptors held when the installation begins, at the loose limit.
run_one probe "$engine" 0
fds="$(sed -n 's/.* fds=\([0-9]*\).*/\1/p' "$work/probe.out")"
[ -n "$fds" ] || { echo "no fds= from $engine" >&2; exit 1; }
tight=$((fds + 2))

declare -A bins=([ours]="$engine")
[ -n "$before_engine" ] && bins[before]="$before_engine"
names=()
for who in ours ${before_engine:+before}; do names+=("${who}_loose" "${who}_tight"); done
names+=(ours_one)
run_named() {
  local who="${1%%_*}" kind="${1#*_}"
  case "$kind" in
    tight) run_one "$1" "${bins[$who]}" "$tight" ;;
    one) run_one "$1" "${bins[$who]}" 0 1 ;;
    *) run_one "$1" "${bins[$who]}" 0 ;;
  esac
}
for r in $(seq 1 "$n_rounds"); do
  for ((k = 0; k < ${#names[@]}; ++k)); do run_named "${names[(k + r) % ${#names[@]}]}"; done
done

echo
echo "$files files, $updates to update ($(du -sm "$work/tree/Zudezud" | cut -f1) MiB), $(nproc) cores;" \
  "tight limit $tight open files ($fds held when the installation begins, and 2);" \
  "$n_rounds interleaved rounds, $secs s allowed a run"
for name in "${names[@]}"; do
  times=() frames=() lefts=()
  while IFS= read -r line; do
    case "$line" in
      left=*) times+=("$secs"); lefts+=("${line#left=}") ;;
      *) times+=("$(awk -v l="$line" 'BEGIN { split(l, f, /[ =]/); for (i = 1; i < length(f); i += 2) v[f[i]] = f[i + 1]; printf "%.3f", v["pump_s"] + v["wait_s"] }')")
         frames+=("$(sed -n 's/.* frames=\([0-9]*\).*/\1/p' <<< "$line")") ;;
    esac
  done < "$work/$name.all"
  unfinished=""
  ((${#lefts[@]})) && unfinished="; ${#lefts[@]} of ${#times[@]} did not finish in $secs s (files left: ${lefts[*]})"
  label="${name/_/, }"
  label="${label/, one/, one stream}"
  printf '%-19s install %s, frames %s%s\n' "$label:" "$(stats "${times[@]}")" \
    "$( ((${#frames[@]})) && median "${frames[@]}" || echo -)" "$unfinished"
done
