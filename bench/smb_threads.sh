#!/usr/bin/env bash
# Runs bench/smb_threads.cpp against a Samba server on 127.0.0.1, several times with only the client
# contexts' creation and release serialised and several times with every call serialised, and prints
# how each ended. It shows whether the SMB client library lets calls on separate contexts overlap.
#
# Usage: bench/smb_threads.sh BUILD_DIR [RUNS] [THREADS] [FILES]   (defaults 10, 4, 30)
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-10}
threads=${3:-4}
files=${4:-30}
here=$(cd "$(dirname "$0")" && pwd)
probe="$build/bin/morvane_smb_threads"
[ -x "$probe" ] || { echo "no morvane_smb_threads in $build/bin (build that target)" >&2; exit 64; }

work=$(mktemp -d "${WORK_DIR:-${TMPDIR:-/tmp}}/morvane-smb-threads-XXXXXX")
# shellcheck source=bench/samba_server.sh
source "$here/samba_server.sh"
trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
start_server

echo "$threads threads, each with its own context, $files files of 64 KiB each; $runs runs per row"
printf '%-44s %7s %7s %8s\n' "serialised" "passed" "failed" "crashed"
for locking in contexts threads every; do
    passed=0 failed=0 crashed=0
    for ((r = 0; r < runs; r++)); do
        folder="run-$locking-$r"
        mkdir -p "$server/share/$folder"
        set +e
        # Run through sh so that a crash is told in the output file rather than by this shell.
        sh -c '"$0" "$@"' "$probe" "smb://127.0.0.1:$port/share/$folder" "$user" "$password" "$threads" "$files" \
            "$locking" >"$work/out" 2>&1
        rc=$?
        set -e
        if [ "$rc" -eq 0 ]; then
            passed=$((passed + 1))
        elif [ "$rc" -gt 128 ]; then
            crashed=$((crashed + 1))
            [ "$crashed" -gt 1 ] || sed 's/^/    /' "$work/out" | tail -3 >&2
        else
            failed=$((failed + 1))
        fi
    done
    case $locking in
    contexts) label="creating and freeing contexts only" ;;
    threads) label="the same, with thread-local frames" ;;
    every) label="every call" ;;
    esac
    printf '%-44s %7d %7d %8d\n' "$label" "$passed" "$failed" "$crashed"
done
