// SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
// SPDX-License-Identifier: MIT

#include "helperrun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

// Both usage lines end in a newline, so a comparison through linesOf() gets an empty last element
// on each side.
const QByteArray UsageText = "Usage:\n"
                             "  pelmor-helper --heartbeat [--config PATH]\n"
                             "  pelmor-helper --init-receiver [--config PATH]\n";

// Truncating gives each new receiver a script holding one comment line. Later script() calls
// append to it.
VirtualReceiver::VirtualReceiver()
{
    // Nothing attached until a test scripts it.
    writeFile(QStringLiteral("receiver.script"), "# virtual receiver\n");
}

// The node is a symbolic link to /dev/null inside the scratch folder, so removing that link is how
// a test unplugs it.
QString VirtualReceiver::addNode(const QString &name)
{
    const QString path = scratch.filePath(name);
    QFile::link(QStringLiteral("/dev/null"), path);
    return path;
}

// Append keeps earlier directives in call order. A directive with several lines, as the test
// tables pass, is written as it stands, followed by one newline.
void VirtualReceiver::script(const QString &directive)
{
    QFile file(scriptPath());
    if (!file.open(QIODevice::Append))
        qFatal("cannot write the script %s", qPrintable(file.fileName()));
    file.write(directive.toUtf8() + '\n');
}

// Truncate replaces any earlier file of that name. A failed open ends the whole test process
// through qFatal rather than failing one row.
QString VirtualReceiver::writeFile(const QString &name, const QByteArray &contents)
{
    const QString path = scratch.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(contents);
    return path;
}

// A log that does not exist yet gives an empty list. Splitting text that ends in a newline leaves
// an empty last element, which is dropped, so "a\nb\n" yields two lines.
QStringList VirtualReceiver::calls() const
{
    QFile file(logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// split() returns at least one element, so first() is valid even for an empty line. The operation
// must equal the whole first field.
QList<QStringList> VirtualReceiver::calls(const QString &operation) const
{
    QList<QStringList> matching;
    for (const QString &line : calls()) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.first() == operation)
            matching.append(fields);
    }
    return matching;
}

// Replays the record in order: each open line not ending in "null" raises the count and each close
// lowers it, keeping the peak. For example, open a, close, open b, open c gives 1, 0, 1, 2, so the
// result is 2.
int VirtualReceiver::mostOpenAtOnce() const
{
    int open = 0;
    int most = 0;
    for (const QString &call : calls()) {
        if (call.startsWith(QLatin1String("open\t")) && !call.endsWith(QLatin1String("null")))
            most = qMax(most, ++open);
        else if (call.startsWith(QLatin1String("close\t")))
            --open;
    }
    return most;
}

QString VirtualReceiver::scriptPath() const
{
    return scratch.filePath(QStringLiteral("receiver.script"));
}

QString VirtualReceiver::logPath() const
{
    return scratch.filePath(QStringLiteral("receiver.log"));
}

// The path comes from the PELMOR_HELPER_BINARY macro, which the build must define as a string.
QString helperBinary()
{
    return QStringLiteral(PELMOR_HELPER_BINARY);
}

// Any earlier copy is removed first because QFile::copy does not overwrite an existing file.
QString copyHelperTo(const QString &folder)
{
    const QString copy = folder + QStringLiteral("/pelmor-helper");
    QFile::remove(copy);
    if (!QFile::copy(helperBinary(), copy))
        qFatal("cannot copy the binary to %s", qPrintable(folder));
    return copy;
}

// text is taken by value, so replace() edits the copy and not the caller's string.
QString inScratch(QString text, const QString &folder)
{
    return text.replace(QLatin1Char('@'), folder);
}

QByteArray inScratch(const QByteArray &text, const QString &folder)
{
    return QByteArray(text).replace('@', folder.toUtf8());
}

QString hexOf(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Starts from the test's own environment and forces the locale so that the binary's text output
// does not vary. Both FAKEHID variables are removed even without a receiver, so an outer setting
// cannot reach a run against the real library. With a receiver, the fake library's folder is put
// ahead of any earlier LD_LIBRARY_PATH entries.
QProcessEnvironment helperEnvironment(const VirtualReceiver *receiver)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.remove(QStringLiteral("FAKEHID_SCRIPT"));
    environment.remove(QStringLiteral("FAKEHID_LOG"));
    if (receiver) {
        const QString previous = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
        const QString fake = QStringLiteral(PELMOR_VIRTUAL_RECEIVER_DIR);
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
            previous.isEmpty() ? fake : fake + QLatin1Char(':') + previous);
        environment.insert(QStringLiteral("FAKEHID_SCRIPT"), receiver->scriptPath());
        environment.insert(QStringLiteral("FAKEHID_LOG"), receiver->logPath());
    }
    return environment;
}

// The wrapper value is split on spaces with empty parts dropped. When it is unset, the command is
// just the program, so takeFirst() yields the executable in both cases. For example, "valgrind -q"
// starts valgrind with -q, the binary, then arguments.
void startHelper(
    QProcess *process, const QStringList &arguments, const VirtualReceiver *receiver, const QString &program)
{
    process->setProcessEnvironment(helperEnvironment(receiver));
    // PELMOR_TEST_WRAPPER runs the binary under a checker, e.g. valgrind.
    QStringList command = QProcessEnvironment::systemEnvironment()
                              .value(QStringLiteral("PELMOR_TEST_WRAPPER"))
                              .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << (program.isEmpty() ? helperBinary() : program) << arguments;
    process->start(command.takeFirst(), command);
}

QStringList linesOf(const QByteArray &output)
{
    return QString::fromUtf8(output.constData(), output.size()).split(QLatin1Char('\n'));
}

QString reportHex(const char *spacedHex)
{
    return hexOf(QByteArray::fromHex(spacedHex));
}

// The timer spans start to finish, so elapsedMs includes process start-up. A run that outlives
// timeoutMs is killed, waited for without a limit, and leaves finished false. Its exit code and
// status are then those of the killed process. Output is read only once the process has ended.
HelperRun runHelper(
    const QStringList &arguments, const VirtualReceiver *receiver, int timeoutMs, const QString &program)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    startHelper(&process, arguments, receiver, program);
    HelperRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    run.elapsedMs = timer.elapsed();
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
