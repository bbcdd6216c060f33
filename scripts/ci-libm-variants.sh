#!/usr/bin/env bash
# The same bits with every variant of the C library's maths: runs the pinned
# outputs under each selection of glibc's processor-specific functions that
# this machine offers (the default; without FMA, as on a processor that has
# none; without AVX2 and FMA), on the default build and on the baseline
# build without the AVX2 clones. The library binds every elementary
# function to its own correctly rounded one, so every run must match the
# same pins.
#
# glibc ignores a tunable name it does not know without a word, so each
# variant is first checked in the loader's diagnostics: the usable-feature
# bits it should clear must be clear, or the stage fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_BUILD_DIR:-$root/build}"
baseline="${PSYQUANT_BASELINE_BUILD_DIR:-$root/build-baseline}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"
loader="${PSYQUANT_LOADER:-/lib64/ld-linux-x86-64.so.2}"

# Where `ld.so --list-diagnostics` shows each feature as usable ("active"):
# the cpuid word (leaf 1, leaf 7, leaf 0x80000001), the register (eax 0,
# ebx 1, ecx 2, edx 3) and the bit.
declare -A feature_word=([FMA]="0x0 0x2" [AVX2]="0x1 0x1" [FMA4]="0x2 0x2")
declare -A feature_bit=([FMA]=12 [AVX2]=5 [FMA4]=16)

# 1 when glibc, under the tunables given, holds the feature usable.
feature_usable() {
  local tunables=$1 feature=$2
  local index register word
  read -r index register <<<"${feature_word[$feature]}"
  word=$(GLIBC_TUNABLES="$tunables" "$loader" --list-diagnostics |
    sed -n "s/^x86\.cpu_features\.features\[$index\]\.active\[$register\]=//p")
  if [ -z "$word" ]; then
    echo "the loader's diagnostics show no usable bits for $feature" >&2
    exit 1
  fi
  echo $(((word >> feature_bit[$feature]) & 1))
}

# Checks that a variant clears what it names; says which features this
# processor does not have at all (the variant then changes nothing there).
check_variant() {
  local tunables=$1
  local names feature
  IFS=, read -ra names <<<"${tunables#glibc.cpu.hwcaps=}"
  for feature in "${names[@]}"; do
    feature=${feature#-}
    if [ "$(feature_usable "$tunables" "$feature")" != 0 ]; then
      echo "glibc did not clear $feature under GLIBC_TUNABLES=$tunables" >&2
      return 1
    fi
    if [ "$(feature_usable "" "$feature")" = 0 ]; then
      echo "note: this processor has no $feature; $tunables leaves it as it was"
    fi
  done
}

variants=("glibc.cpu.hwcaps=-FMA,-FMA4" "glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4")
for tunables in "${variants[@]}"; do check_variant "$tunables"; done

[ -f "$build/build.ninja" ] || "$root/scripts/build.sh"
cmake --build "$build" -j "$jobs" --target pinned_tests
cmake -S "$root" -B "$baseline" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DPSYQUANT_VECTOR_CLONES=OFF ${CI:+-DPSYQUANT_WERROR=ON} >/dev/null
cmake --build "$baseline" -j "$jobs" --target pinned_tests

failed=()
for tree in "$build" "$baseline"; do
  for tunables in "" "${variants[@]}"; do
    label="$(basename "$tree"), ${tunables:-default glibc}"
    echo "--- pinned outputs: $label"
    if [ -z "$tunables" ]; then
      run=(env -u GLIBC_TUNABLES)
    else
      run=(env GLIBC_TUNABLES="$tunables")
    fi
    if ! "${run[@]}" ctest --test-dir "$tree" --output-on-failure -j "$jobs" \
      -R '^(Outputs/Pinned|PinsFile|Digest)' >"$tree/libm-variant.log" 2>&1; then
      tail -n 20 "$tree/libm-variant.log"
      failed+=("$label")
    else
      grep -E 'tests passed' "$tree/libm-variant.log"
    fi
  done
done
if [ ${#failed[@]} -ne 0 ]; then
  printf 'pins differ under: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "every glibc variant gives the pinned bits on both builds"
