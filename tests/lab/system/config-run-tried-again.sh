#!/bin/bash
# A configuration run refused at first is tried again and configures the receiver; one refused every time gives up after three tries, failed until the receiver is pulled out.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
# seconds: 100
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

# The receiver's nodes made with no permission at all, which refuses every
# open to the units: they run as root without the capability to override
# file modes.
rules=/run/udev/rules.d/99-lab-refuse.rules
trap 'rm -f "$rules"; udevadm control --reload' EXIT
mkdir -p "${rules%/*}"
echo 'SUBSYSTEM=="hidraw", KERNELS=="*:256F:C652.*", MODE="0000"' >"$rules"
udevadm control --reload
tries() { journal_count "$t" "^正在配置设备 $node1 " -t pelmor-helper; }
tried() { [ "$(tries)" -ge 1 ]; }
run_failed() { [ "$(systemctl show -p ActiveState --value "$(init_unit "$node1")")" = failed ]; }
no_failed_unit() { [ -z "$(failed_units)" ]; }

# Refused at first, then opened: the run's second try configures both
# interfaces, and the heartbeat that failed beside it runs again.
t=$(now)
plug
assert_within "no node after plugging in" 10 has_node 2
node1=$(node_of 1)
assert_within "no first try" 10 tried
chmod 0600 "$node1" "$(node_of 2)"
assert_within "not configured after the refusal" 20 configured_since "$t"
assert_within "the run did not finish" 10 init_finished "$node1"
assert_eq "tries" "$(tries)" 2
assert_reports "$t" 2 "$EXPECT"
assert_within "no heartbeat" 10 heartbeat_active
assert_no_failed_unit
unplug
assert_within "the link is left" 10 unlinked

# Refused every time: three tries, then failed while plugged in, and gone
# with the receiver.
t=$(now)
plug
assert_within "no node after plugging in" 10 has_node 2
node1=$(node_of 1)
assert_within "the run did not give up" 30 run_failed
assert_eq "tries" "$(tries)" 3
assert_reports "$t" 1
assert_reports "$t" 2
failed_units | grep -qF "$(init_unit "$node1")" || fail_now "systemctl --failed lacks the run: $(failed_units)"
unplug
assert_within "failed units left after unplugging" 10 no_failed_unit
