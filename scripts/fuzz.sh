#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $KORVANE_FUZZ_BUILD_DIR) and
# runs each for $KORVANE_FUZZ_SECONDS seconds (60 unless set), starting from its
# seeds in fuzz/corpus/<target>/. Names of targets as arguments run only those.
# Exits non-zero when a target finds a crash, a leak or undefined behaviour;
# the input that shows it is kept in build-fuzz/fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${KORVANE_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${KORVANE_FUZZ_SECONDS:-60}

# The normal build's packages, then the compiler and its libFuzzer runtime,
# which the normal build does not need.
"$root/scripts/install-deps.sh"
fuzz_packages=(clang libclang-rt-dev)
missing=()
for pkg in "${fuzz_packages[@]}"; do
  [[ $(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true) == "install ok installed" ]] || missing+=("$pkg")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo env DEBIAN_FRONTEND=noninteractive)
  echo "fuzz: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_FUZZ=ON -DKORVANE_BUILD_GUI=OFF -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  mapfile -t targets < <(cd "$root/fuzz/corpus" && ls)
fi
artifacts="$build/fuzz/artifacts"
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
  # A working corpus of its own, so the seeds in the tree stay as they are.
  corpus="$build/fuzz/corpus/$target"
  mkdir -p "$corpus"
  cp -n "$root/fuzz/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  echo "fuzz: $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts/$target-" "$corpus" 2>"$build/fuzz/$target.log"; then
    failed+=("$target")
    tail -n 40 "$build/fuzz/$target.log"
  fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzz: found problems in: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
echo "fuzz: ${#targets[@]} targets ran ${seconds}s each without a finding"
