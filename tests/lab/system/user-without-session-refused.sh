#!/bin/bash
# A user without a session on the seat can neither configure the receiver nor open it, and --status says why.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

plug_configured
node1=$(node_of 1) node2=$(node_of 2)
t=$(now)
status=0
out=$(runuser -u outsider -- pelmor-helper --init-receiver 2>&1 >/dev/null) || status=$?
assert_eq "the status of --init-receiver" "$status" 1
assert_eq "refusals on standard error ($out)" "$(printf '%s\n' "$out" | grep -c '^  打开失败: 无法打开设备: /dev/hidraw')" 2
assert_reports "$t" 1
assert_reports "$t" 2
status=0
out=$(runuser -u outsider -- pelmor-helper --status --config "$CONF" 2>&1) || status=$?
printf '%s\n' "$out" | sed 's/^/  --status as a user without a session: /'
assert_eq "the status of --status" "$status" 1
assert_eq "refusals in --status" "$(printf '%s\n' "$out" | grep -cxF -e "  $node1: 无法打开: Permission denied" \
  -e "  $node2: 无法打开: Permission denied")" 2
