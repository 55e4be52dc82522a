#!/bin/bash
# Upgrading, removing, purging and installing the package replays udev events for the receiver's nodes only, none for another HID device.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
# seconds: 100
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

# Another maker's device (1234:5678, on uhid), beside a receiver plugged in,
# whose nodes must hear of each step.
modprobe uhid
plug_configured
"$LAB/uhid-receiver" -o -n other >"$LOGS/other.log" 2>&1 &
other=$!
monitor=
trap 'kill "$other" ${monitor:+"$monitor"} 2>/dev/null || true' EXIT
other_node() { grep -q '^HID_ID=.*:00001234:00005678$' /sys/class/hidraw/hidraw*/device/uevent 2>/dev/null; }
assert_within "the other device has no hidraw node" 10 other_node
udevadm settle
udevadm monitor --udev --subsystem-match=hidraw >"$LOGS/monitor.log" &
monitor=$!
sleep 1
# An upgrade, a removal, a purge and an install afresh: each of the scripts
# that talk to udev runs.
for step in "-i $LAB/pelmor-helper-upgrade.deb" "--remove pelmor-helper" "--purge pelmor-helper" \
  "-i $LAB/pelmor-helper.deb"; do
  # shellcheck disable=SC2086 # the step's words
  assert_true "dpkg $step failed" dpkg $step </dev/null >/dev/null 2>&1
done
udevadm settle
sleep 1
kill "$monitor"
assert_eq "events for the other device" "$(grep -c ':1234:5678\.' "$LOGS/monitor.log" || true)" 0
assert_true "no event for the receiver's nodes" grep -q ':256F:C652\.' "$LOGS/monitor.log"
