#!/usr/bin/env bash
# Times Morvane's run against its peers on the generated inputs, side by side in one run.
# Usage: bench/run.sh [REPETITIONS]   (default 5; inputs go to $MORVANE_BENCH_DATA or
# /tmp/morvane-bench, generated once)
# Per input it prints, for each tool, the median wall time, the medians of the paired ratios
# Morvane/tool and window/tool (each repetition runs every tool once, in a rotating order), the
# peak resident memory of any one process and Morvane's over it, and the output's size over the
# input's. "morvane" is the run without its window (bench/stamp_folder), timed from its start to
# its end; "window" is the program itself in a virtual X server, timed from the press on 実行 to
# its closing line (bench/window_run.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
reps=${1:-5}
data=${MORVANE_BENCH_DATA:-/tmp/morvane-bench}
build=$here/build

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -G Ninja > /dev/null
cmake --build "$build" --target make_inputs stamp_folder morvane > /dev/null
# Makes only the inputs that are missing; the first time takes a minute or two.
"$build/bench/make_inputs" "$data"

# Each peer in its fastest configuration: `qpdf IN OUT` (a plain rewrite by Debian's qpdf 11.3;
# Morvane links qpdf 12.2), mutool's script appending a page number and saving plainly, and
# `mutool clean IN OUT` (mutool's rewrite, nothing stamped); then, labelled, the slower ways
# the benchmark used to time them: qpdf laying a stamp page over every page, and mutool
# recompressing every stream. Those two are left out on the inputs of 100,000 pages and more,
# where a single run of theirs takes minutes. "through" is Morvane's run numbering the pages
# through the folder, on the folder of small files: its row's morvane/tool is the plain run over
# it.
all_tools=(morvane window cp qpdf-copy mutool mutool-clean qpdf-overlay mutool-compress)
fast_tools=(morvane window cp qpdf-copy mutool mutool-clean)
script=$here/bench/mutool_stamp.js
stamp=$data/stamp.pdf

# One tool over every PDF of folder $2 (the input's own folder for Morvane, which writes its
# copies beside the sources; out/<tool> for the peers, one process per file as they work).
work() {
  local tool=$1 in=$2 out=$3 f
  case $tool in
    morvane) "$build/bench/stamp_folder" "$in" > /dev/null 2>&1 ;;
    through) "$build/bench/stamp_folder" "$in" through > /dev/null 2>&1 ;;
    window) xvfb-run -a -s "-screen 0 640x600x24" "$here/bench/window_run.sh" "$build/morvane" "$in" \
              > "$data/window" 2> /dev/null ;;
    cp) for f in "$in"/*.pdf; do cp "$f" "$out/"; done ;;
    qpdf-copy) for f in "$in"/*.pdf; do qpdf "$f" "$out/${f##*/}"; done ;;
    mutool) for f in "$in"/*.pdf; do mutool run "$script" "$f" "$out/${f##*/}"; done ;;
    mutool-clean) for f in "$in"/*.pdf; do mutool clean "$f" "$out/${f##*/}"; done ;;
    qpdf-overlay) for f in "$in"/*.pdf; do qpdf "$f" --overlay "$stamp" --repeat=1 -- "$out/${f##*/}"; done ;;
    mutool-compress) for f in "$in"/*.pdf; do mutool run "$script" "$f" "$out/${f##*/}" compress; done ;;
  esac
}
export -f work
export build stamp script here data

outputs() {  # the files tool $1 wrote for input folder $2
  case $1 in
    morvane | window | through) find "$2" -name '*_pg.pdf' ;;
    *) find "$data/out/$1" -name '*.pdf' ;;
  esac
}
bytes() { xargs -r stat -c %s | awk '{s += $1} END {print s + 0}'; }

printf '%-7s %-16s %10s %14s %12s %12s %10s %9s\n' input tool median_s morvane/tool window/tool \
  peak_rss_MB rss_ratio out/in
for input in text text10k images small tree huge huge200k; do
  in=$data/$input
  case $input in
    huge) tools=("${fast_tools[@]}") ;;
    # mutool's script looks each page up from the first, which takes it minutes here.
    huge200k) tools=(morvane window cp qpdf-copy mutool-clean) ;;
    small) tools=("${all_tools[@]}" through) ;;
    *) tools=("${all_tools[@]}") ;;
  esac
  in_bytes=$(find "$in" -name '*.pdf' ! -name '*_pg.pdf' | bytes)
  declare -A times=() rss=() size=()
  for ((r = 0; r < reps; r++)); do
    for ((k = 0; k < ${#tools[@]}; k++)); do
      tool=${tools[(k + r) % ${#tools[@]}]}
      find "$in" -name '*_pg.pdf' -delete
      rm -rf "$data/out" && mkdir -p "$data/out/$tool"
      sync
      start=$(date +%s%N)
      # Run under GNU time: a waited-for process's maximum includes its children's.
      /usr/bin/time -f %M -o "$data/rss" bash -c 'work "$@"' _ "$tool" "$in" "$data/out/$tool"
      end=$(date +%s%N)
      if [ "$tool" = window ]; then
        # The window's own measure: from the press to the closing line, and its own memory
        # (the virtual X server's is not the program's).
        read -r elapsed peak < "$data/window"
        times[$tool]+="$elapsed "
        echo "$peak" > "$data/rss"
      else
        times[$tool]+="$(((end - start) / 1000000)) "
      fi
      rss[$tool]=$(( $(cat "$data/rss") > ${rss[$tool]:-0} ? $(cat "$data/rss") : ${rss[$tool]:-0} ))
      size[$tool]=$(outputs "$tool" "$in" | bytes)
    done
  done
  find "$in" -name '*_pg.pdf' -delete
  rm -rf "$data/out"
  for tool in "${tools[@]}"; do
    awk -v name="$input" -v tool="$tool" -v mine="${times[morvane]}" -v theirs="${times[$tool]}" \
        -v window="${times[window]}" \
        -v rss="${rss[$tool]}" -v my_rss="${rss[morvane]}" -v out="${size[$tool]}" \
        -v in_bytes="$in_bytes" '
      function median(a, n,   i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
      }
      BEGIN {
        n = split(mine, m, " "); split(theirs, t, " "); split(window, w, " ")
        for (i = 1; i <= n; i++) {
          d = t[i] > 0 ? t[i] : 1
          ratio[i] = m[i] / d; window_ratio[i] = w[i] / d; secs[i] = t[i] / 1000
        }
        printf "%-7s %-16s %10.3f %13.2fx %11.2fx %12.1f %9.2fx %9.3f\n", name, tool, median(secs, n),
               median(ratio, n), median(window_ratio, n), rss / 1024, my_rss / rss, out / in_bytes
      }'
  done
  unset times rss size
done
