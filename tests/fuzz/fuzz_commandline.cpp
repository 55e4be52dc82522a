// SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
// SPDX-License-Identifier: MIT
//
// Fuzzes the argument walk: the input is split at NUL bytes into arguments.
// Whatever they are, the outcome must be the one the walk's rules give.
#include "pelmorcommandline.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Outcome = PelmorCommandLine::Outcome;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The walk's rules, worked out again: from left to right, --heartbeat,
// --init-receiver and --status each set their flag; --config takes the
// next argument, whatever it is (a last --config is unknown); -h, --help,
// --version and any other argument end the walk. A walk that reaches the
// end runs if exactly one of the three flags is set.
PelmorCommandLine walk(const QStringList &arguments)
{
    PelmorCommandLine expected;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--heartbeat")) {
            expected.heartbeat = true;
        } else if (argument == QLatin1String("--init-receiver")) {
            expected.initReceiver = true;
        } else if (argument == QLatin1String("--status")) {
            expected.status = true;
        } else if (argument == QLatin1String("--config") && i + 1 < arguments.size()) {
            expected.configPath = arguments.at(++i);
        } else {
            if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
                expected.outcome = Outcome::Help;
            } else if (argument == QLatin1String("--version")) {
                expected.outcome = Outcome::Version;
            } else {
                expected.outcome = Outcome::UnknownArgument;
                expected.unknownArgument = argument;
            }
            return expected;
        }
    }
    const int chosen = int(expected.heartbeat) + int(expected.initReceiver) + int(expected.status);
    expected.outcome = chosen == 1 ? Outcome::Run : Outcome::UsageError;
    return expected;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments;
    if (size > 0) {
        const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
        for (const QByteArray &argument : bytes.split('\0'))
            arguments << QString::fromUtf8(argument);
    }

    const PelmorCommandLine result = PelmorCommandLine::parse(arguments);
    const PelmorCommandLine expected = walk(arguments);
    // What the entry point reads of each outcome.
    check(result.outcome == expected.outcome, "the outcome");
    if (expected.outcome == Outcome::Run) {
        check(result.heartbeat == expected.heartbeat, "--heartbeat runs as asked");
        check(result.initReceiver == expected.initReceiver, "--init-receiver runs as asked");
        check(result.status == expected.status, "--status runs as asked");
        check(result.configPath == expected.configPath, "the configuration path");
    }
    if (expected.outcome == Outcome::UnknownArgument)
        check(result.unknownArgument == expected.unknownArgument, "the unknown argument is named");
    return 0;
}
