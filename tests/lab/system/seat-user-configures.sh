#!/bin/bash
# The user of the seat's active session may open the management interfaces, not interface 0, and configure the receiver; --status tells it so.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

plug_configured
node1=$(node_of 1) node2=$(node_of 2)
seat_has_session() { [ -n "$(loginctl show-seat seat0 -p ActiveSession --value 2>/dev/null)" ]; }
lab_may_open() { getfacl -p "$1" 2>/dev/null | grep -q '^user:lab:rw'; }
assert_within "no active session on seat0" 30 seat_has_session
assert_within "no ACL for lab on $node1" 10 lab_may_open "$node1"
assert_true "no ACL for lab on $node2" lab_may_open "$node2"
# Interface 0 is the mouse's own input, which the tool never opens.
node0=$(node_of 0)
assert_true "interface 0 has no node" test -n "$node0"
assert_false "an ACL for lab on $node0, interface 0" lab_may_open "$node0"
t=$(now)
status=0
out=$(runuser -u lab -- pelmor-helper --init-receiver 2>&1) || status=$?
assert_eq "the status of --init-receiver ($out)" "$status" 0
assert_within "no report at interface 2" 5 reports_at_since "$t" 2
assert_reports "$t" 1 "$EXPECT"
assert_reports "$t" 2 "$EXPECT"
# What the user is told: both interfaces open, the units' file was read,
# and the link names interface 1. The gadget answers every feature report
# read with 32 zero bytes, the report ID's place included (f_hid keeps no
# report to give back), so what it holds reads as other settings: status 3.
status=0
out=$(runuser -u lab -- pelmor-helper --status --config "$CONF" 2>&1) || status=$?
printf '%s\n' "$out" | sed 's/^/  --status as the seat user: /'
assert_eq "the status of --status" "$status" 3
zeros="    接收器中的报告: 00$(printf ' 00%.0s' $(seq 31)) (与配置不同)"
assert_eq "lines of --status as expected" "$(printf '%s\n' "$out" | grep -cxF -e "  $node1: 可以打开" -e "  $node2: 可以打开" \
  -e "配置文件: $CONF (已读取)" -e "设备节点: /dev/pelmor_config -> $node1" -e "$zeros")" 6
assert_eq "lines of --status naming another file as the units' one" "$(printf '%s\n' "$out" | grep -c '^注意')" 0
