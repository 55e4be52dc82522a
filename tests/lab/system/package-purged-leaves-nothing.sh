#!/bin/bash
# Purging the package stops everything, leaves no file, and a later plug-in starts nothing.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

plug_configured
files=$(dpkg -L pelmor-helper)
assert_true "dpkg --purge failed" dpkg --purge pelmor-helper >/dev/null 2>&1
assert_within "the heartbeat still runs" 10 heartbeat_inactive
assert_within "pelmor-helper still runs" 10 helper_gone
assert_within "the link is left" 10 unlinked
left=$(while read -r f; do
  if [ ! -d "$f" ] && { [ -e "$f" ] || [ -L "$f" ]; }; then echo "$f"; fi
done <<<"$files")
assert_eq "what is left" "$left$(package_state)" ""
assert_no_failed_unit
unplug
assert_within "interface 1 is left after unplugging" 10 has_no_node 1
t=$(now)
plug
assert_within "no node after a replug" 10 has_node 2
sleep 3
assert_eq "units after a replug" "$(systemctl list-units --no-legend --plain 'pelmor*')" ""
assert_true "a replug linked the node" unlinked
assert_reports "$t" 1
assert_reports "$t" 2
