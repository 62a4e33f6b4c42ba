#!/usr/bin/env bash
# Sets everything up, builds and runs every test: the normal build, then the core tests under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Most tests wait on processes, servers and the disk rather than compute: several per core keep the
# cores busy.
test_jobs=$(( $(nproc) * 4 ))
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
ctest --test-dir "$root/build" --output-on-failure -j "$test_jobs"

# Each sanitizer runs the tests where it can find something. AddressSanitizer: everything that handles
# memory from outside (readers, storage, engine, the command-line tool) and the storage fault walks, where
# every failure path of a run has to free what it took. ThreadSanitizer: everything that runs threads; the
# readers' corpus runs are single-threaded and stay out.
# morvane-cli-faults is the tool with the storage fault hooks that the fault tests start.
asan_targets=(morvane_core_tests morvane_control_tests morvane_cli_tests morvane-cli morvane-cli-faults
    morvane_image_tests morvane-imager morvane_storage_loss_tests morvane_fuzzers)
tsan_targets=(morvane_core_tests morvane_control_tests morvane_cli_tests morvane-cli morvane-cli-faults
    morvane_image_tests morvane-imager morvane_storage_loss_tests)

phase "AddressSanitizer + UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" address "${asan_targets[@]}"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$test_jobs" -L "core|control|e2e" \
    -E '^(kill_walk_|kill_random_|no_helper_threads_|desktop_program$|run_script_without_display$)'

phase "ThreadSanitizer"
"$root/scripts/build.sh" "$root/build-tsan" thread "${tsan_targets[@]}"
# ThreadSanitizer needs a memory layout that high address-space randomisation breaks.
# The update check's tests are left out here: Qt Network runs HTTP on a thread of its own that frees
# what the interface thread allocated, handed over through Qt's futex-based locks, which ThreadSanitizer
# cannot see in the uninstrumented Qt libraries. Our update code starts no thread of its own; its tests
# run in the normal and the AddressSanitizer builds.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    setarch "$(uname -m)" -R ctest --test-dir "$root/build-tsan" --output-on-failure -j "$test_jobs" -L "core|control" \
    -E '^((UpdateTest|NewVersionTest)[.]|fuzz_corpus_)'
phase ""
