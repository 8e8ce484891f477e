#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in and its tests three times (Release, Debug with
# AddressSanitizer and UndefinedBehaviorSanitizer, ThreadSanitizer) and runs the whole test
# suite in each. The three builds run side by side; the test runs one after another, because
# every test uses the fixed loopback port 5250.
#
# The Debug build runs every jassert, the framework's and ours, and the framework's leak
# detector: a failed assertion fails the test it fires in. DUPLEXA_PORT_LOCK_FILE, when set,
# is the lock file that keeps the tests off the port while another run uses it.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
builds="${DUPLEXA_TEST_BUILD_ROOT:-$root/build-tests}"
jobs="$(nproc)"

"$root/scripts/install-dependencies.sh"
mkdir -p "$builds"

# The code is formatted with the committed .clang-format; a file it would change fails the run.
"$root/scripts/check-format.sh"

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configs=(release asan tsan)
declare -A sanitizer=([release]="" [asan]=address [tsan]=thread)
declare -A buildType=([release]=Release [asan]=Debug [tsan]=RelWithDebInfo)

lock=()
if [ -n "${DUPLEXA_PORT_LOCK_FILE:-}" ]; then
    lock=(-DDUPLEXA_PORT_LOCK_FILE="$DUPLEXA_PORT_LOCK_FILE")
fi

for c in "${configs[@]}"; do
    cmake -S "$root" -B "$builds/$c" -G Ninja "${launcher[@]}" "${lock[@]}" \
        -DCMAKE_BUILD_TYPE="${buildType[$c]}" -DDUPLEXA_SANITIZER="${sanitizer[$c]}" -DDUPLEXA_WARNINGS_AS_ERRORS=ON \
        -DDUPLEXA_BENCHMARKS="$([ "$c" = release ] && echo ON || echo OFF)" > "$builds/$c.configure.log" 2>&1 \
        || { cat "$builds/$c.configure.log"; exit 1; }
done

# The three builds share the cores.
pids=()
for c in "${configs[@]}"; do
    cmake --build "$builds/$c" -j "$(( jobs / 3 + 1 ))" > "$builds/$c.build.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!configs[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "Build ${configs[$i]} failed:"
        grep -E "error|FAILED" "$builds/${configs[$i]}.build.log" | head -40
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"

for c in "${configs[@]}"; do
    echo "=== Tests: $c"
    ctest --test-dir "$builds/$c" --output-on-failure -j "$jobs" || failed=1
done

if [ "$failed" -eq 0 ] && [ -x "$builds/release/DuplexaBenchmarks" ]; then
    echo "=== Benchmark smoke run"
    "$builds/release/DuplexaBenchmarks" --benchmark_min_time=0.01 --benchmark_filter='/64/' > "$builds/benchmark-smoke.log" 2>&1 \
        || { cat "$builds/benchmark-smoke.log"; failed=1; }
fi

exit "$failed"
