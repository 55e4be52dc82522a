#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
#
# The checks that need no build, run by the test command's stages of the
# same names and by CTest (label "lint"): "licences", reuse lint (every file
# says under which licence it is shared), and "shellcheck", every shell
# script through shellcheck, style included. Without the tool, a line
# "SKIP: reason" and exit status 77, as CTest has it.
# Usage: tools/lint.sh licences|shellcheck
set -euo pipefail
cd "$(dirname "$0")/.."

need() { # tool
  command -v "$1" >/dev/null || { echo "SKIP: $1 not found"; exit 77; }
}

case ${1:-} in
licences)
  need reuse
  reuse lint --quiet || { reuse lint | tail -n 30; exit 1; }
  ;;
shellcheck)
  # Every shell script: each file Git knows (each file, outside a Git
  # checkout) that starts with a shell's #! line or names its shell in a
  # "shellcheck shell=" directive among its first comment lines (where the
  # directive applies to the whole file), so that a new script is checked
  # without being listed.
  need shellcheck
  shebang='^#![[:space:]]*/([^[:space:]]*/)?(env[[:space:]]+)?(ba|da|k)?sh([[:space:]]|$)'
  scripts=()
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' -t files < <(git ls-files -z)
  else
    mapfile -d '' -t files < <(find . \( -path ./.git -o -path './build*' \) -prune -o -type f -print0)
  fi
  for file in "${files[@]}"; do
    [ -f "$file" ] || continue
    first=$(head -n 1 "$file" | tr -d '\0')
    directive=$(sed -n -E '/^#/!q; /^#[[:space:]]*shellcheck[[:space:]]+shell=/{p;q}' "$file" | tr -d '\0')
    if [[ $first =~ $shebang ]] || [ -n "$directive" ]; then
      scripts+=("$file")
    fi
  done
  [ ${#scripts[@]} -gt 0 ] || { echo "no shell script found"; exit 1; }
  echo "${#scripts[@]} scripts: ${scripts[*]}"
  shellcheck -- "${scripts[@]}"
  ;;
*)
  echo "usage: $0 licences|shellcheck" >&2
  exit 2
  ;;
esac
