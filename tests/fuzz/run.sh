#!/usr/bin/env bash
# Builds the stamped-copy fuzzer (clang 16, libFuzzer, ASan and UBSan) and runs it on one core
# for SECONDS (default 60), seeded with the small fixtures here, the kept regressions, any further
# SEED_FOLDERs given and, when it is there, ../shared/corpus, splicing in the words of PDF listed
# in pdf.dict. Installs the compiler when missing.
#   tests/fuzz/run.sh [SECONDS] [SEED_FOLDER...]
# Crashing, hanging or memory-hungry inputs, and inputs whose copy does not read back, land in
# build-fuzz/artifacts/; keep each one under tests/fuzz/regressions/ once fixed.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
shift || true
build="$here/build-fuzz"

# Debian 12's clang 16 builds the core as C++20 against the system's libstdc++ and the qpdf of
# cmake/qpdf.cmake; its libFuzzer runtime comes in libclang-rt-16-dev.
"$here/scripts/install-deps.sh" clang-16 libclang-rt-16-dev
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_FUZZ=ON \
  -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" > /dev/null
cmake --build "$build" --target stamped_copy_fuzzer -j 2

mkdir -p "$build/corpus" "$build/artifacts"
seeds=("$here/tests/fuzz/seeds" "$here/tests/fuzz/regressions" "$@")
[ -d "$here/../shared/corpus" ] && seeds+=("$here/../shared/corpus")

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/tests/fuzz/stamped_copy_fuzzer" "$build/corpus" "${seeds[@]}" \
  -dict="$here/tests/fuzz/pdf.dict" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
  -max_len=262144 -artifact_prefix="$build/artifacts/" -print_final_stats=1
