#!/bin/bash
# The package users have (0.1.0, built with CPack) upgrades to this one in place, keeping their own configuration file.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

# What the old scripts made must be what a fresh install makes: no conflict,
# the heartbeat goes on with the new binary and nothing else is sent, the
# resume unit stays enabled.
assert_true "no CPack package in this guest" test -f "$LAB/pelmor-helper-cpack.deb"
fresh=$(package_state)
plug_configured
dpkg --purge pelmor-helper >/dev/null 2>&1
assert_within "pelmor-helper still runs after the purge" 10 helper_gone
# Users of that version were told to make the configuration file themselves.
mine=$(printf '# made by hand\nspeed=2')
mkdir -p "${CONF%/*}"
printf '%s\n' "$mine" >"$CONF"
t=$(now)
assert_true "dpkg -i of the CPack package failed" dpkg -i "$LAB/pelmor-helper-cpack.deb" >/dev/null 2>&1
assert_within "the CPack package did not configure the receiver" 20 configured_since "$t"
sleep 1.5 # its heartbeat's own report would arrive now
pid=$(heartbeat_pid)
t=$(now)
# With no terminal to answer a question about the file on.
status=0
out=$(dpkg -i "$LAB/pelmor-helper.deb" 2>&1 </dev/null) || status=$?
assert_eq "the status of dpkg -i ($out)" "$status" 0
assert_within "no heartbeat of the new binary in place of $pid" 10 runs_new_binary "$pid"
assert_heartbeat_started_again_since "$t" "$pid" "$EXPECT_SPEED2"
assert_eq "the file made by hand" "$(cat "$CONF")" "$mine"
# Its settings go out at the next plug-in too.
unplug
assert_within "the link is left after unplugging" 10 unlinked
t=$(now)
plug
assert_within "no configuration after a replug" 20 configured_since "$t"
sleep 1.5 # anything more would arrive now
assert_reports "$t" 2 "$EXPECT_SPEED2"
assert_eq "the resume unit" "$(systemctl is-enabled pelmor-resume.service)" enabled
assert_eq "what is beside the package's files" "$(package_state)" "$fresh"
