#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite,
# stage by stage. A stage that fails does not stop the later ones: each runs,
# and the last line names the stages that failed (exit status 1) or says that
# all passed.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
jobs="${VELMORA_JOBS:-2}"
failed=""

# run_stage NAME: the shell function NAME, stopped at its first failing
# command (set -e in a subshell of its own), its failure recorded.
run_stage() {
  echo "=== $1"
  set +e
  (set -e; "$1")
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    echo "=== $1 failed (exit status $status)"
    failed="$failed $1"
  fi
}

# --- build/: tests, the Windows cross build and the benchmark smoke run all
# asked for (scripts/demo.sh configures the same build/ without them).
native() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=ON -DVELMORA_REQUIRE_PYTHON=ON \
    -DVELMORA_WINDOWS=ON -DVELMORA_BUILD_BENCHMARKS=ON
  cmake --build build -j "$jobs"
  ctest --test-dir build --output-on-failure -j "$jobs"
}

# The Python wheel, built offline by pip, installed into a fresh venv of
# Debian's python3 and tested there, away from the source tree.
wheel() {
  sh python/tests/wheel-venv.sh /usr/bin/python3 "$PWD" "$PWD/build/wheel-venv" "$(command -v objdump)" \
    "$PWD/build/python"
}

# --- 64-bit ARM: aarch64 Linux, cross-built with g++ and with clang (aarch64/)
# and run under qemu-user. The unit tables, the module loaded with dlopen and
# the same-bits suite, on 1, 2, 3 and all threads; the same-bits results must
# be those build/ just wrote (tests/samebits/CMakeLists.txt), so a compiler
# that fuses a * b + c on ARM fails here. Left to the native builds, as they
# take minutes under emulation: the host-interface tables that load the
# module thousands of times, repeat frame-sized failing calls or watch the
# process's threads (no arithmetic of their own). The NEON path runs every
# warp table there, under both compilers.
native_only="ModuleCycles|FrameSizedFailingCallsLeaveNothingBehind|ThreadsFollowTheRequestElseEveryUsableCpu|SmallFramesRunOnTheCallingThread"
aarch64() {
  compiler=$1
  dir="build-aarch64-$compiler"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="aarch64/$compiler.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DVELMORA_BUILD_TESTS=ON -DVELMORA_GTEST_SOURCE_DIR=/usr/src/googletest -DVELMORA_INSTALL=OFF \
    -DVELMORA_SAMEBITS_REFERENCE_DIR="$PWD/build/tests/samebits"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -E "$native_only"
}
aarch64_gcc() { aarch64 gcc; }
aarch64_clang() { aarch64 clang; }

# The whole unit suite again, under AddressSanitizer and UBSan (no recovery).
asan() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON \
    -DVELMORA_BUILD_TESTS=ON -DVELMORA_BUILD_BENCHMARKS=ON
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1}" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"
}

# Data races, under ThreadSanitizer (clang): the warp's tables, the same-bits
# suite (threads unset, 2, 3 and the CPU count), the gateway's thread tests
# linked and loaded, and load/unload cycles with threads; the first report
# fails its test.
tsan() {
  cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_TSAN=ON -DVELMORA_BUILD_TESTS=ON
  cmake --build build-tsan -j "$jobs" --target warp_tests gateway_tests gateway_dlopen_tests \
    module_cycles_dlopen samebits_generate samebits_compare samebits_run_linked samebits_run_scalar \
    samebits_run_dlopen samebits_run_rowmajor samebits_run_gradient
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L warp
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
    -R '^SameBits\.|Gateway\.(ThreadsFollow|SmallFrames)|^Linux\.ModuleCyclesThreads$'
  unset TSAN_OPTIONS
}

# Short libFuzzer runs of the stream reader and the entry point (clang; the
# entry point's fuzzer links the stand-in host, which the tests bring).
fuzz() {
  cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_FUZZ=ON \
    -DVELMORA_BUILD_TESTS=ON
  cmake --build build-fuzz -j "$jobs" --target velmora_fuzzers
  ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$jobs"
}

run_stage native
run_stage wheel
run_stage aarch64_gcc
run_stage aarch64_clang
run_stage asan
if command -v clang++-14 >/dev/null 2>&1; then
  run_stage tsan
  run_stage fuzz
fi
if [ -n "$failed" ]; then
  echo "=== failed stages:$failed"
  exit 1
fi
echo "=== every stage passed"
