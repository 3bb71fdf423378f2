#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang into build-fuzz/ and runs them.
#   bash scripts/fuzz.sh check [HARNESS...]        replay every seed and regression input, then fuzz each
#                                                  harness for FUZZ_SECONDS (default 3); what the test command runs
#   bash scripts/fuzz.sh run SECONDS [HARNESS...]  fuzz each harness for SECONDS; new inputs go to
#                                                  build-fuzz/found/<harness>/, crashes to build-fuzz/crashes/
# Without names, every harness. A crash found is kept: fix it, then copy the input into
# fuzz/regressions/<harness>/ so that every later check replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=${1:-check}
shift || true
seconds=${FUZZ_SECONDS:-3}
if [[ $mode == run ]]; then
  seconds=${1:?usage: fuzz.sh run SECONDS [HARNESS...]}
  shift
elif [[ $mode != check ]]; then
  echo "usage: fuzz.sh check|run SECONDS [HARNESS...]" >&2
  exit 2
fi

compiler=${FUZZ_CXX:-$(command -v clang++-19 || command -v clang++ || true)}
if [[ -z $compiler ]]; then
  echo "fuzz: no clang++ found (scripts/setup.sh installs clang-19)" >&2
  exit 1
fi
build=$root/build-fuzz
# Relative paths in the compile lines, so that clones in other folders share ccache's entries.
export CCACHE_BASEDIR=$root
if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DTESSALINE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$compiler" > /dev/null
fi
ninja -C "$build" -j "${FUZZ_JOBS:-2}" > "$build/ninja.log" || { cat "$build/ninja.log"; exit 1; }

harnesses=("$@")
if ((${#harnesses[@]} == 0)); then
  for source in fuzz/*_fuzzer.cpp; do
    name=$(basename "$source" .cpp)
    harnesses+=("${name%_fuzzer}")
  done
fi

# Each input may take at most a few seconds and 2 GiB (a single allocation past that is a finding).
options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=0)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=()
for name in "${harnesses[@]}"; do
  binary=$build/${name}_fuzzer
  seeds=(fuzz/corpus/$name fuzz/regressions/$name)
  mkdir -p "$build/found/$name" "$build/crashes/$name"
  existing=()
  for folder in "${seeds[@]}"; do [[ -d $folder ]] && existing+=("$folder"); done
  log=$build/$name.log
  status=0
  if [[ $mode == check ]]; then
    # Every seed and regression input once, then a short bounded run; new inputs stay in build-fuzz/.
    if ((${#existing[@]})); then
      "$binary" "${options[@]}" -runs=0 -artifact_prefix="$build/crashes/$name/" "${existing[@]}" > "$log" 2>&1 || status=$?
    fi
  fi
  if ((status == 0)); then
    "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$build/crashes/$name/" \
      "$build/found/$name" "${existing[@]}" >> "$log" 2>&1 || status=$?
  fi
  if ((status == 0)); then
    echo "fuzz: $name passed"
  else
    echo "fuzz: $name FAILED (exit $status); log $log:"
    tail -40 "$log"
    failed+=("$name")
  fi
done
echo "fuzz: $((${#harnesses[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
