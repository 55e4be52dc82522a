#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
#
# Mutation testing of src/: makes one small change at a time (tools/mutate.py
# says which), rebuilds what it touches in one build folder, runs the suite
# (the lint tests left out), and puts the file back, also when interrupted.
# A change the suite lets through is a survivor: a fault the tests would miss.
# Ends with the survivors and the score, killed / (killed + survived -
# equivalent), where equivalent are the survivors listed, by file, line and
# change, in tools/mutate-equivalent.txt. Each result is also a line of
# BUILD/mutants.tsv: id, verdict, seconds, change, the tests that failed
# (as NAME:Failed, NAME:Timeout or NAME:Subprocess_aborted).
# Usage: tools/mutate.sh [--list] [--sample N [--seed S]] [--only ID...]
#          [--every-test] [--timeout SECONDS] [--jobs N] [--build-dir DIR]
# --every-test runs every test on each mutant instead of stopping at the
# first failure, so that the table says which tests kill which mutants.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-mutate timeout=60 jobs=2 every=false list=false selection=()
while [ $# -gt 0 ]; do
  case $1 in
  --list) list=true ;;
  --sample | --seed) selection+=("$1" "$2"); shift ;;
  --only) while [[ ${2:-} =~ ^[0-9]+$ ]]; do selection+=("$2"); shift; done ;;
  --every-test) every=true ;;
  --timeout) timeout=$2; shift ;;
  --jobs) jobs=$2; shift ;;
  --build-dir) build=$2; shift ;;
  *) echo "usage: $0 [--list] [--sample N [--seed S]] [--only ID...] [--every-test] [--timeout S] [--jobs N] [--build-dir DIR]" >&2; exit 2 ;;
  esac
  shift
done

mapfile -t mutants < <(python3 tools/mutate.py list "${selection[@]}")
declare -A equivalent=()
while IFS= read -r line; do
  if [[ $line == *"  # "* && $line != "#"* ]]; then
    equivalent[${line%%  # *}]=1
  fi
done <tools/mutate-equivalent.txt
declare -A known=()
while IFS=$'\t' read -r _ _ change; do
  known[$change]=1
done < <(python3 tools/mutate.py list)
for change in "${!equivalent[@]}"; do
  [ -n "${known[$change]:-}" ] || echo "no such mutant (has its line moved?): $change" >&2
done

if $list; then
  printf '%s\n' "${mutants[@]}" | cut -f1,3
  exit 0
fi
[ ${#mutants[@]} -gt 0 ] || { echo "no mutant selected" >&2; exit 2; }
# A copy of each file is put back after its mutant; a change of one's own
# in src/ would be tested as part of the original, so none is allowed.
git diff --quiet HEAD -- src || { echo "src/ has changes that are not committed" >&2; exit 2; }

saved="" file="" group=""
restore() {
  if [ -n "$saved" ]; then
    cat "$saved" >"$file" # a new time stamp: the next build compiles it again
    rm -f "$saved"
    saved=""
  fi
  if [ -n "$group" ]; then
    kill -- -"$group" 2>/dev/null || true
    group=""
  fi
}
trap restore EXIT
trap 'exit 130' INT TERM HUP

# The suite in a session of its own, so that whatever a test leaves running
# (a heartbeat a mutant never lets end) is stopped with it; its scratch
# files go with it too. Adds the names of the failing tests to $failed.
run_tests() { # ctest options...
  mkdir -p "$build/tmp"
  TMPDIR=$build/tmp setsid ctest --test-dir "$build" --timeout "$timeout" -j"$jobs" \
    --no-tests=error "$@" >"$build/ctest.log" 2>&1 &
  group=$!
  local status=0
  wait "$group" || status=$?
  kill -- -"$group" 2>/dev/null || true
  group=""
  rm -rf "$build/tmp"
  # One word a test: CTest says "Subprocess aborted", for one.
  failed+=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) (\(.*\))$/\1:\2/p' "$build/ctest.log" | tr ' \n' '_ ')
  return "$status"
}

# The units run first: most mutants they kill, they kill in a second.
suite() {
  if $every; then
    run_tests -LE lint
  else
    run_tests -LE 'lint|e2e' --stop-on-failure && run_tests -L e2e --stop-on-failure
  fi
}

# Warnings are not errors here: a mutant that compiles with one is still run.
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -DPELMOR_WERROR=OFF "${launcher[@]}" >/dev/null
build=$(cd "$build" && pwd)
cmake --build "$build" -j"$jobs" >/dev/null
start=$SECONDS failed=""
suite || { echo "the suite fails without any mutant (see $build/ctest.log)" >&2; exit 1; }
echo "suite without mutants: $((SECONDS - start)) s; ${#mutants[@]} mutants"

killed=0 survived=0 broken=0 excused=0 survivors=() begun=$SECONDS
: >"$build/mutants.tsv"
for mutant in "${mutants[@]}"; do
  IFS=$'\t' read -r id file change <<<"$mutant"
  start=$SECONDS failed=""
  saved=$(mktemp)
  cp "$file" "$saved"
  python3 tools/mutate.py apply "$id"
  if ! cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1; then
    verdict="did-not-compile"
    broken=$((broken + 1))
  elif suite; then
    verdict=survived
    survived=$((survived + 1))
    if [ -n "${equivalent[$change]:-}" ]; then
      verdict=equivalent
      excused=$((excused + 1))
    else
      survivors+=("$change")
    fi
  else
    verdict=killed
    killed=$((killed + 1))
    [ -z "${equivalent[$change]:-}" ] || echo "  listed as equivalent, yet killed: $change"
  fi
  restore
  printf '%s\t%s\t%s\t%s\t%s\n' "$id" "$verdict" $((SECONDS - start)) "$change" "$failed" >>"$build/mutants.tsv"
  printf '#%-4s %-16s %4ss  %s\n' "$id" "$verdict" $((SECONDS - start)) "$change"
done
# Put the build back as the source is.
cmake --build "$build" -j"$jobs" >/dev/null

echo
echo "$((killed + survived + broken)) mutants in $(((SECONDS - begun) / 60)) min: $killed killed," \
  "$survived survived ($excused of them equivalent), $broken did not compile"
for change in "${survivors[@]}"; do
  echo "SURVIVED: $change"
done
if [ $((killed + survived - excused)) -gt 0 ]; then
  awk -v k=$killed -v n=$((killed + survived - excused)) \
    'BEGIN { printf "score: %d / %d = %.1f%%\n", k, n, 100 * k / n }'
fi
[ ${#survivors[@]} -eq 0 ]
