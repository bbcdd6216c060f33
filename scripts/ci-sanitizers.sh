#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs the whole test suite. Any report fails the run: UBSan and ASan stop
# at the first error (-fno-sanitize-recover=all), LeakSanitizer runs at exit.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PSYQUANT_ASAN_BUILD_DIR:-$root/build-asan}"
jobs="${PSYQUANT_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPSYQUANT_SANITIZE=address,undefined ${CI:+-DPSYQUANT_WERROR=ON} >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Programs that are not linked with the sanitizers themselves (the header
# checks and the install check's consumer, which link only the shared
# library, and the Python interpreter of the bindings' tests) load the
# instrumented library into an uninstrumented process: the ASan runtime is
# preloaded for them, and leak checking is left to the C++ tests, since the
# interpreter and the build tools keep memory until exit by design.
foreign='^(python\.|abi\.)'
ctest --test-dir "$build" --output-on-failure -j "$jobs" -E "$foreign"
if ctest --test-dir "$build" -N -R "$foreign" | grep -q 'Total Tests: [1-9]'; then
  libasan=$(${CXX:-c++} -print-file-name=libasan.so)
  LD_PRELOAD="$libasan" ASAN_OPTIONS="detect_leaks=0:verify_asan_link_order=0" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -R "$foreign"
fi
