# shellcheck shell=dash
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
#
# Checks for the lab's scenarios, in both guests (busybox's sh and bash).
# A check that fails says what it saw and ends the scenario: the scenario's
# exit status is its verdict. The guest's runner hands the file for the
# reason in LAB_WHY. A guest's own library defines journal_since MARK
# [ARGUMENTS...], the log lines since a mark, for the journal checks.

# Ends the scenario as failed.
fail_now() { # reason...
  echo "  FAIL: $*"
  if [ -n "${LAB_WHY:-}" ]; then printf '%s\n' "$*" >>"$LAB_WHY"; fi
  exit 1
}

# Every check takes what it checks, in words for the reason, first.
assert_eq() { # what actual expected
  [ "$2" = "$3" ] || fail_now "$1: got '$2', expected '$3'"
}

assert_true() { # what command...
  local what=$1
  shift
  "$@" || fail_now "$what"
}

assert_false() { # what command...
  local what=$1
  shift
  ! "$@" || fail_now "$what"
}

# Polls a command every 0.1 s for at most SECONDS, to the hundredth (from
# /proc/uptime: busybox's date has no fractions). True once it holds.
wait_until() { # seconds command...
  local deadline
  deadline=$(awk -v s="$1" '{ printf "%.2f", $1 + s }' /proc/uptime)
  shift
  until "$@"; do
    awk -v d="$deadline" '{ exit !($1 < d) }' /proc/uptime || return 1
    sleep 0.1
  done
}

assert_within() { # what seconds command...
  local what=$1 seconds=$2
  shift 2
  wait_until "$seconds" "$@" || fail_now "$what (within $seconds s)"
}

# The log has a line matching an extended regular expression since MARK.
assert_journal_has() { # what mark regex [journal arguments...]
  local what=$1 mark=$2 regex=$3
  shift 3
  journal_since "$mark" "$@" | grep -qE -- "$regex" || fail_now "$what: no line '$regex' in the log"
}

assert_journal_lacks() { # what mark regex [journal arguments...]
  local what=$1 mark=$2 regex=$3 found
  shift 3
  found=$(journal_since "$mark" "$@" | grep -E -- "$regex" | head -n 3 || true)
  [ -z "$found" ] || fail_now "$what: $found"
}

# Lines of the log since MARK matching an extended regular expression.
journal_count() { # mark regex [journal arguments...]
  local mark=$1 regex=$2
  shift 2
  journal_since "$mark" "$@" | grep -cE -- "$regex" || true
}
