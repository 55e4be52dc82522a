#!/bin/bash
# The three units are rated 1.2 or better by systemd-analyze security, and a plug-in shows no denial in the journal.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

t=$(now)
plug_configured
for unit in pelmor-heartbeat.service "$(init_unit "$(node_of 1)")" pelmor-resume.service; do
  exposure=$(systemd-analyze security --no-pager "$unit" 2>&1 \
    | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
  figure "exposure-$unit" "$exposure"
  awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 1.2) }' || fail_now "$unit rated '$exposure'"
done
# Denials since this scenario began: a system call filtered, a device or
# file refused by the sandbox. The runner looks for the same after every
# scenario.
assert_journal_lacks "a denial" "$t" "$DENIALS" -u 'pelmor*'
