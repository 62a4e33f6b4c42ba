#!/usr/bin/env bash
# Sets everything up, builds and runs every test: the normal build, then the core tests under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/setup.sh"

# Each phase prints how long it took, so the test time can be kept in view.
phase_started=$SECONDS
phase() {
    [ -z "${phase_name:-}" ] || echo "== $phase_name took $(( (SECONDS - phase_started) / 60 )) min $(( (SECONDS - phase_started) % 60 )) s"
    phase_name=$1
    phase_started=$SECONDS
    [ -z "$phase_name" ] || echo "== $phase_name"
}

phase "Normal build"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

core_targets=(morvane_core_tests morvane_control_tests morvane_cli_tests morvane-cli morvane_image_tests morvane-imager
    morvane_storage_loss_tests morvane_fuzzers)

phase "AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" address "${core_targets[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -L "core|control"
# The storage fault walks again, with the command-line tool of this build: every failure path of a run
# also has to free what it took.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -R '^fault_walk_'

phase "ThreadSanitizer"
"$root/scripts/build.sh" "$root/build-tsan" thread "${core_targets[@]}"
# ThreadSanitizer needs a memory layout that high address-space randomisation breaks.
# The update check's tests are left out here: Qt Network runs HTTP on a thread of its own that frees
# what the interface thread allocated, handed over through Qt's futex-based locks, which ThreadSanitizer
# cannot see in the uninstrumented Qt libraries. Our update code starts no thread of its own; its tests
# run in the normal and the AddressSanitizer builds.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    setarch "$(uname -m)" -R ctest --test-dir "$root/build-tsan" --output-on-failure -j "$jobs" -L "core|control" \
    -E '^(UpdateTest|NewVersionTest)[.]'
phase ""
