#!/bin/bash
# A suspend and resume with no receiver plugged in does nothing that shows.
# SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
# SPDX-License-Identifier: MIT
set -eu -o pipefail
# shellcheck source=tests/lab/lib/system.sh
. "${0%/*}/../lib/system.sh"

t=$(now)
sleep_and_wake "$t"
sleep 3
assert_no_failed_unit
assert_eq "what the tool said" "$(journal_since "$t" -t pelmor-helper)" ""
assert_eq "warnings of the units" "$(journal_since "$t" -p warning -u 'pelmor*')" ""
