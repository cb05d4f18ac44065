#!/usr/bin/env bash
# The reading of long directory lists: lists of 100 000 and 1 000 000 files
# (about 60 bytes a line, in folders of 500, zipped as the servers publish
# them), each read through the engine's frames by bench/list_bench.cpp:
# unpacked, parsed and indexed, with the shell's frame wait between frames.
# In interleaved rounds with a warm cache it times that and `unzip -p` of the
# same archive (the unpacking alone, the reference), and prints the median
# and range of the time until the list is read, the longest frame, and the
# peak resident memory above what the process held before its first frame.
#
#   bench/list_bench.sh [rounds]                  (default 5)
#   before=<build folder> bench/list_bench.sh ... (also that build's list_bench, same rounds)
#
# "before" names a Release build folder of another version of this tree
# (cmake -DZUDEZUD_BENCH=ON, target list_bench).
set -euo pipefail
source "$(dirname "$0")/common.sh"
n_rounds="${1:-5}"
bench_build list_bench
declare -A bins=([ours]="$build/bench/list_bench")
if [ -n "${before:-}" ]; then
  bins[before]="$before/bench/list_bench"
  [ -x "${bins[before]}" ] || { echo "no ${bins[before]}" >&2; exit 1; }
fi
sizes=(100000 1000000)

work="$(mktemp -d "${TMPDIR:-/tmp}/zz_list_bench_XXXXXX")"
trap 'rm -rf "$work"' EXIT
for n in "${sizes[@]}"; do "${bins[ours]}" make "$n" "$work/l$n.zip"; done

# One read: <who> <n>; its line goes to <who>_<n>.all
read_with() {
  "${bins[$1]}" read "$work/l$2.zip" "$work/" >> "$work/$1_$2.all" || { echo "failed: $1 $2" >&2; exit 1; }
}
unzip_times=()
unzip_with() {
  local t0 t1
  t0=$(now)
  unzip -p "$work/l$1.zip" > "$work/unzipped.txt"
  t1=$(now)
  eval "unzip_$1+=(\$(awk -v a=\"\$t0\" -v b=\"\$t1\" 'BEGIN { printf \"%.4f\", b - a }'))"
}

whos=(ours ${bins[before]:+before})
for n in "${sizes[@]}"; do
  eval "unzip_$n=()"
  for who in "${whos[@]}"; do read_with "$who" "$n"; rm -f "$work/${who}_$n.all"; done
  unzip_with "$n"
  eval "unzip_$n=()"
done
for r in $(seq 1 "$n_rounds"); do
  order=()
  for n in "${sizes[@]}"; do
    for who in "${whos[@]}" unzip; do order+=("$who:$n"); done
  done
  for ((k = 0; k < ${#order[@]}; ++k)); do
    item="${order[(k + r) % ${#order[@]}]}"
    who="${item%%:*}" n="${item#*:}"
    if [ "$who" = unzip ]; then unzip_with "$n"; else read_with "$who" "$n"; fi
  done
done

field_all() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" "$work/$1.all"; }
echo
echo "$n_rounds interleaved rounds, warm cache, $(nproc) cores"
for n in "${sizes[@]}"; do
  eval "u=(\"\${unzip_$n[@]}\")"
  printf '%s files (%s MiB unpacked, %s MiB zipped):\n' "$n" \
    "$(( $(sed -n 's/.*list_kb=\([0-9]*\).*/\1/p' "$work/ours_$n.all" | head -1) / 1024 ))" \
    "$(( $(stat -c %s "$work/l$n.zip") / 1048576 ))"
  printf '  %-10s %s\n' "unzip -p:" "$(stats "${u[@]}")"
  for who in "${whos[@]}"; do
    t=($(field_all "${who}_$n" read_s))
    step=($(field_all "${who}_$n" step_s))
    kb=($(field_all "${who}_$n" growth_kb))
    printf '  %-10s read %s, ratio to unzip %s; longest frame %.3f s; peak memory growth %s MB\n' \
      "$who:" "$(stats "${t[@]}")" "$(ratio "$(median "${t[@]}")" "$(median "${u[@]}")")" \
      "$(printf '%s\n' "${step[@]}" | sort -g | tail -1)" \
      "$(awk -v k="$(median "${kb[@]}")" 'BEGIN { printf "%.0f", k / 1024 }')"
  done
done
