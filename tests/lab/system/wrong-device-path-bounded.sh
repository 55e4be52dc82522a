#!/bin/bash
# A device_path naming no node, or no hidraw node, fails the heartbeat twice per plug-in at most, each time saying why; the mended file, applied with the documented line, configures the receiver.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
# seconds: 240
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

# The line that the README, the manual pages and the shipped file give.
apply() { systemctl restart 'pelmor-init-receiver@*.service' pelmor-heartbeat.service; }
for path in /dev/pelmor_missing /dev/null; do
  printf 'device_path=%s\n' "$path" >"$CONF"
  t=$(now)
  plug
  assert_within "$path: the run configured nothing" 20 reports_at_since "$t" 1 2
  sleep 60
  # Runs of the heartbeat, by the line each run begins with: systemd does
  # not always log "Starting" for a service that is active once forked.
  starts=$(journal_count "$t" '^已加载配置: ' -u pelmor-heartbeat.service)
  lines=$(journal_since "$t" -u pelmor-heartbeat.service | wc -l)
  figure "$SCENARIO-${path##*/}-starts" "$starts"
  figure "$SCENARIO-${path##*/}-journal-lines" "$lines"
  assert_true "$path: $starts heartbeat starts in a minute" test "$starts" -ge 1 -a "$starts" -le 2
  assert_eq "$path: the tool's reasons" "$(journal_count "$t" "^(错误: 未找到设备节点 |打开设备失败: 无法打开设备: )$path\$" -t pelmor-helper)" "$starts"
  assert_true "$path: $lines journal lines of the heartbeat in a minute" test "$lines" -le $((8 * starts))
  assert_eq "$path: the heartbeat" "$(systemctl show -p ActiveState --value pelmor-heartbeat.service)" failed
  # Mended and applied: both interfaces configured again, the heartbeat
  # with them, nothing failed.
  cp "$LOGS/pelmor.conf.shipped" "$CONF"
  t=$(now)
  assert_true "$path: applying failed" apply
  assert_within "$path: applying configured nothing" 20 configured_since "$t"
  sleep 1.5 # anything more would arrive now
  assert_reports "$t" 2 "$EXPECT"
  assert_true "$path: no heartbeat after applying" heartbeat_active
  assert_no_failed_unit
  unplug
  assert_within "$path: the link is left" 10 unlinked
done
