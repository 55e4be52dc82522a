#!/bin/sh
# --status reads back what each receiver holds: the report --init-receiver sent, other bytes (status 3), or a refusal with its reason.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
# shellcheck disable=SC3040 # busybox sh has pipefail
set -eu -o pipefail
# shellcheck source=tests/lab/lib/uhid.sh
. "${0%/*}/../lib/uhid.sh"

start_receiver same
same=$NODE
start_receiver other -g "$LEVEL5_125HZ_OFF"
other=$NODE
start_receiver refusing -r
refusing=$NODE
run_helper --init-receiver --config /tmp/absent.conf
assert_eq "the status of --init-receiver" "$STATUS" 0
run_helper --status --config /tmp/absent.conf
stop_receivers
sed "s/^/  --status: /" /tmp/out
assert_eq "the status of --status" "$STATUS" 3
# The line under an interface's own.
under() { awk -v line="  $1: 可以打开" 'found { print; exit } $0 == line { found = 1 }' /tmp/out; }
spaced() { echo "$1" | sed 's/../& /g; s/ $//'; }
assert_eq "what $same holds" "$(under "$same")" "    接收器中的报告: $(spaced "$DEFAULTS") (与配置相同)"
assert_eq "what $other holds" "$(under "$other")" "    接收器中的报告: $(spaced "$LEVEL5_125HZ_OFF") (与配置不同)"
case $(under "$refusing") in
  "    无法读取接收器中的报告: read_feature: "?*) ;;
  *) fail_now "no reason for $refusing: '$(under "$refusing")'" ;;
esac
