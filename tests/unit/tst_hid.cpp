// SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
// SPDX-License-Identifier: MIT

#include "fakehid.h"
#include "pelmorhid.h"
#include "pelmorhidopenguard.h"

#include <cerrno>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Turns the fake's call log into QStrings. Each entry holds tab-separated fields, and the first
// field is the operation.
QStringList recorded()
{
    QStringList lines;
    for (const std::string &line : FakeHid::calls())
        lines << QString::fromStdString(line);
    return lines;
}

// Keeps only the entries whose first field matches the operation exactly, so "feature" does not
// match "getfeature".
QStringList recorded(const char *operation)
{
    QStringList lines;
    for (const QString &line : recorded()) {
        if (line.section(QLatin1Char('\t'), 0, 0) == QLatin1String(operation))
            lines << line;
    }
    return lines;
}

// A script the fake cannot parse ends the run and prints the parser's message.
void script(const QString &text)
{
    std::string error;
    if (!FakeHid::loadScript(text.toStdString(), &error))
        qFatal("bad script: %s", error.c_str());
}

} // namespace

// scratch persists across all test functions, and QFile::link will not replace an existing name.
// Data-driven tests therefore use the nodes counter to give each row a fresh file name.
class TestHid : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;
    int nodes = 0;

    // A node that passes the character-device check: a link to /dev/null.
    QString node(const QString &name)
    {
        // The link's result is not checked, so the path is returned even when a link with that
        // name already exists.
        const QString path = scratch.filePath(name);
        QFile::link(QStringLiteral("/dev/null"), path);
        return path;
    }

    // A device the virtual receiver knows, scripted with extra directives.
    QString openable(const QString &name, const QString &directives = QString())
    {
        const QString path = node(name);
        // The first line makes the fake know the path. In the extra directives, each "@" is
        // replaced by that path. The copy is needed because replace() changes the string in place.
        script(
            QStringLiteral("device %1\n").arg(path) + QString(directives).replace(QLatin1String("@"), path));
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        FakeHid::reset();
    }

    // Must run first: the library can start only once per process.
    void libraryStartsOnce()
    {
        {
            // Two handles made and destroyed, an enumeration, a third handle and an explicit
            // ensureInit() are every route that might start the library, and the count must still
            // be one.
            PelmorHid first;
            PelmorHid second;
        }
        PelmorHid::listManagementPaths(0xC652);
        PelmorHid third;
        PelmorHid::ensureInit();
        QCOMPARE(FakeHid::initCount(), 1);
    }

    void init() { FakeHid::reset(); }

    void cleanup()
    {
        // These checks run after every test function, so every PelmorHid must have closed its
        // handle and freed its enumeration by the time its test returns.
        QCOMPARE(FakeHid::openHandles(), 0);
        QCOMPARE(FakeHid::liveEnumerations(), 0);
    }

    void closedHandleRefusesEverything()
    {
        PelmorHid hid;
        QCOMPARE(hid.errorString(), QString());
        QCOMPARE(hid.errorNumber(), 0);
        QVERIFY(!hid.sendFeature(QByteArray(32, 1)));
        QCOMPARE(hid.errorString(), QStringLiteral("device not open"));
        // The closed state is checked before the report size, so an empty report still gives
        // "device not open" and not the empty-report text.
        QVERIFY(!hid.sendFeature(QByteArray()));
        QCOMPARE(hid.errorString(), QStringLiteral("device not open"));
        QVERIFY(!hid.sendOutput(QByteArray(1, 0)));
        QCOMPARE(hid.errorString(), QStringLiteral("device not open"));
        QVERIFY(hid.readFeature(0x10, 32).isEmpty());
        QCOMPARE(hid.errorString(), QStringLiteral("device not open"));
        // None of these calls reaches the fake at all.
        QVERIFY(recorded().isEmpty());
    }

    void failedOpens_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("libraryAsked");
        QTest::addColumn<int>("number"); // errno as the failed call left it; 0 where none failed
        // With the pre-check, stat() or the descriptor-size request is what
        // fails; without it, the library's own open() and request.
        const bool checked = PELMOR_HIDAPI_OPEN_GUARD;
        QTest::newRow("missing path") << "missing" << false << (checked ? ENOENT : 0);
        // With the pre-check, a regular file is rejected without any failing call, so errno is 0.
        // Without it, the library's request fails with ENOTTY.
        QTest::newRow("regular file") << "file" << false << (checked ? 0 : ENOTTY);
        // Every build gives 0 here: neither the pre-check nor the fake leaves an errno for the
        // directory.
        QTest::newRow("directory") << "directory" << false << 0;
        QTest::newRow("dangling link") << "dangling" << false << (checked ? ENOENT : 0);
        // /dev/zero passes the character-device test but fails the descriptor-size request, so
        // ENOTTY appears with or without the pre-check.
        QTest::newRow("character device, not hidraw") << "zero" << false << ENOTTY;
        // Only these two kinds get past the pre-check and reach the library's open.
        QTest::newRow("library refuses") << "refused" << true << EACCES;
        QTest::newRow("unknown to the library") << "unknown" << true << 0;
    }

    void failedOpens()
    {
        QFETCH(QString, kind);
        QFETCH(bool, libraryAsked);
        QFETCH(int, number);
        QString path = scratch.filePath(kind + QStringLiteral("-node"));
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            script(QStringLiteral("device %1").arg(path)); // would open, were it asked
        } else if (kind == QLatin1String("directory")) {
            path = scratch.path();
        } else if (kind == QLatin1String("zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
            script(QStringLiteral("device %1").arg(path)); // would open, were it asked
        } else if (kind == QLatin1String("dangling")) {
            QVERIFY(QFile::link(scratch.filePath(QStringLiteral("nowhere")), path));
        } else if (kind == QLatin1String("refused")) {
            openable(kind + QStringLiteral("-node"), QStringLiteral("open @ fail"));
        } else if (kind == QLatin1String("unknown")) {
            node(kind + QStringLiteral("-node"));
        }

        PelmorHid hid;
        QVERIFY(!hid.openPath(path));
        // The text is the same for every kind, with the path appended. The number alone tells the
        // causes apart.
        QCOMPARE(hid.errorString(), QStringLiteral("无法打开设备: %1").arg(path));
        QCOMPARE(hid.errorNumber(), number);
        // Without the pre-check every path goes to the library, which fails it.
        QCOMPARE(recorded("open").size(), libraryAsked || !PELMOR_HIDAPI_OPEN_GUARD ? 1 : 0);
        // A failed open leaves the handle closed.
        QVERIFY(!hid.sendFeature(QByteArray(1, 0)));
        QCOMPARE(hid.errorString(), QStringLiteral("device not open"));
    }

    void openSetsBlockingMode()
    {
        const QString path = openable(QStringLiteral("blocking"));
        PelmorHid hid;
        QVERIFY(hid.openPath(path));
        // Exactly two calls follow an open: the open itself, then nonblocking with 0, which puts
        // the handle in blocking mode. After reset() the first handle is #1.
        QCOMPARE(recorded(),
            (QStringList {
                QStringLiteral("open\t%1\t->\t#1").arg(path), QStringLiteral("nonblocking\t#1\t0") }));
    }

    void reopeningClosesFirst()
    {
        const QString first = openable(QStringLiteral("first"));
        const QString second = openable(QStringLiteral("second"), QStringLiteral("open @ fail"));
        PelmorHid hid;
        QVERIFY(hid.openPath(first));
        QVERIFY(!hid.openPath(second));
        QCOMPARE(FakeHid::openHandles(), 0);
        // Entry 2 comes after the open and nonblocking of #1: the first device is closed before
        // the second open is even attempted.
        QCOMPARE(recorded().at(2), QStringLiteral("close\t#1\t%1").arg(first));
        QVERIFY(hid.openPath(first));
        // An empty path is refused only after the open device has been closed, as the next checks
        // show with no handles left.
        QVERIFY(!hid.openPath(QString()));
        QCOMPARE(hid.errorString(), QStringLiteral("empty device path"));
        QCOMPARE(FakeHid::openHandles(), 0);
        // At no point were two handles open at once.
        QCOMPARE(FakeHid::maxOpenHandles(), 1);
    }

    void sendFailureTexts_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("errorDirective");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("errnoName"); // what the library leaves in errno
        QTest::addColumn<int>("expectedNumber");
        // 5000 characters checks that a long library message reaches errorString() uncut.
        const QString longText(5000, QLatin1Char('x'));
        for (const char *operation : { "feature", "write" }) {
            // "write" is the fake's log name for an output report, while the error text uses
            // send_output.
            const QString word
                = QLatin1String(operation) == QLatin1String("feature") ? "send_feature" : "send_output";
            QTest::addRow("%s, library text", operation)
                << operation << "text Broken pipe" << word + QStringLiteral(": Broken pipe") << "EPIPE"
                << EPIPE;
            // With no library text, or an empty one, the error is the bare operation name with no
            // ": ". errno is passed through as errorNumber(), including 0 in the long-text row.
            QTest::addRow("%s, no text", operation) << operation << "none" << word << "EIO" << EIO;
            QTest::addRow("%s, empty text", operation) << operation << "empty" << word << "EINVAL" << EINVAL;
            QTest::addRow("%s, wide text", operation) << operation << QStringLiteral("text 设备 ✓ 𝄞")
                                                      << word + QStringLiteral(": 设备 ✓ 𝄞") << "EIO" << EIO;
            QTest::addRow("%s, long text", operation) << operation << QStringLiteral("text ") + longText
                                                      << word + QStringLiteral(": ") + longText << "0" << 0;
        }
    }

    void sendFailureTexts()
    {
        QFETCH(QString, operation);
        QFETCH(QString, errorDirective);
        QFETCH(QString, expected);
        QFETCH(QString, errnoName);
        QFETCH(int, expectedNumber);
        // Each row needs a fresh node name because the scratch links persist between rows.
        const QString path = openable(QStringLiteral("failing-%1").arg(++nodes),
            QStringLiteral("%1 @ fail\nerror @ %2\nerrno @ %3").arg(operation, errorDirective, errnoName));
        PelmorHid hid;
        QVERIFY(hid.openPath(path));
        const QByteArray report = QByteArray::fromHex("10aabb");
        const bool sent
            = operation == QLatin1String("feature") ? hid.sendFeature(report) : hid.sendOutput(report);
        QVERIFY(!sent);
        QCOMPARE(hid.errorString(), expected);
        QCOMPARE(hid.errorNumber(), expectedNumber);
        // A refused report leaves the device open.
        QCOMPARE(FakeHid::openHandles(), 1);
        const QStringList calls = recorded(operation == QLatin1String("feature") ? "feature" : "write");
        // The failed report was tried exactly once, returned -1 and was not retried.
        QCOMPARE(calls, QStringList { QStringLiteral("%1\t#1\t%2\t10aabb\t->\t-1").arg(operation, path) });
    }

    void successClearsTheText()
    {
        // Only feature reports are scripted to fail; output reports succeed.
        const QString path = openable(QStringLiteral("recovering"), QStringLiteral("feature @ fail"));
        PelmorHid hid;
        QVERIFY(hid.openPath(path));
        // Each success clears what a failure left: a send, then an open.
        QVERIFY(!hid.sendFeature(QByteArray(32, 0)));
        QVERIFY(!hid.errorString().isEmpty());
        QVERIFY(hid.sendOutput(QByteArray(32, 0)));
        QCOMPARE(hid.errorString(), QString());
        QCOMPARE(hid.errorNumber(), 0);
        QVERIFY(!hid.sendFeature(QByteArray(32, 0)));
        hid.close();
        // Closing twice is harmless, and neither close clears the last error.
        QVERIFY2(!hid.errorString().isEmpty(), "close keeps the text");
        hid.close();
        QVERIFY(hid.openPath(path));
        QCOMPARE(hid.errorString(), QString());
        QCOMPARE(hid.errorNumber(), 0);
    }

    void shortCountIsSuccessAndEmptyReportsAreRefused()
    {
        // Counts of 3 out of 32 bytes and 0 are both treated as success; only a failure refuses
        // the report.
        const QString path = openable(QStringLiteral("short"), QStringLiteral("feature @ 3\nwrite @ 0"));
        PelmorHid hid;
        QVERIFY(hid.openPath(path));
        QVERIFY(hid.sendFeature(QByteArray(32, 7)));
        QVERIFY(hid.sendOutput(QByteArray(1, 0)));
        QVERIFY(!hid.sendFeature(QByteArray()));
        QCOMPARE(hid.errorString(), QStringLiteral("empty feature report"));
        QVERIFY(!hid.sendOutput(QByteArray()));
        QCOMPARE(hid.errorString(), QStringLiteral("empty output report"));
        // The two empty reports are refused before they reach the fake, so only two sends are
        // logged.
        QCOMPARE(recorded("feature").size() + recorded("write").size(), 2);
    }

    // The read buffer is length bytes with the report id 0x05 first. A count of N returns the
    // first N bytes, 0 returns the whole buffer, a count over the length is cut to the length, and
    // a length of 0 or less is refused.
    void readFeature_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("script"); // the device's directives, "@" for its path
        QTest::addColumn<QByteArray>("sent"); // a feature report sent before the read
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("error");
        QTest::newRow("length 0") << 0 << "getfeature @ ok" << QByteArray() << QByteArray()
                                  << "invalid feature length";
        QTest::newRow("length -1") << -1 << "getfeature @ ok" << QByteArray() << QByteArray()
                                   << "invalid feature length";
        QTest::newRow("length 1") << 1 << "getfeature @ ok" << QByteArray() << QByteArray::fromHex("05")
                                  << "";
        QTest::newRow("short read is cut")
            << 9 << "getfeature @ 4" << QByteArray() << QByteArray::fromHex("05a1a2a3") << "";
        QTest::newRow("one byte read")
            << 9 << "getfeature @ 1" << QByteArray() << QByteArray::fromHex("05") << "";
        QTest::newRow("zero keeps the buffer")
            << 9 << "getfeature @ 0" << QByteArray() << QByteArray::fromHex("050000000000000000") << "";
        QTest::newRow("full read") << 9 << "getfeature @ 9" << QByteArray()
                                   << QByteArray::fromHex("05a1a2a3a4a5a6a7a8") << "";
        QTest::newRow("overlong count")
            << 9 << "getfeature @ 12" << QByteArray() << QByteArray::fromHex("05a1a2a3a4a5a6a7a8") << "";
        QTest::newRow("failure") << 9 << "getfeature @ fail" << QByteArray() << QByteArray()
                                 << "read_feature: Input/output error";
        // "holds" sets the report the fake returns. An accepted send replaces it, and a refused
        // send leaves it as it was.
        QTest::newRow("the report sent last, not the one held")
            << 9 << "holds @ 05b1b2" << QByteArray::fromHex("05c1c2c3") << QByteArray::fromHex("05c1c2c3")
            << "";
        QTest::newRow("a refused report is not held")
            << 9 << "holds @ 05b1b2\nfeature @ fail" << QByteArray::fromHex("05c1c2c3")
            << QByteArray::fromHex("05b1b2") << "";
    }

    void readFeature()
    {
        QFETCH(int, length);
        QFETCH(QString, script);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, expected);
        QFETCH(QString, error);
        const QString path
            = openable(QStringLiteral("reader-%1").arg(++nodes), script + QStringLiteral("\nwrite @ fail"));
        PelmorHid hid;
        QVERIFY(hid.openPath(path));
        if (!sent.isEmpty())
            hid.sendFeature(sent); // accepted or refused: the read shows which it was
        QVERIFY(!hid.sendOutput(QByteArray(1, 0))); // a text and a number for the read to replace
        QCOMPARE(hid.readFeature(0x05, length).toHex(), expected.toHex());
        QCOMPARE(hid.errorString(), error);
        // The number is 0 in every row, including the failing read.
        QCOMPARE(hid.errorNumber(), 0);
        // The library is asked only for a positive length.
        QCOMPARE(recorded("getfeature").size(), length > 0 ? 1 : 0);
    }

    void listManagementPaths_data()
    {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QStringList>("expected");
        // Entries are "enum interface path", with an optional vendor:product pair, and "-" for a
        // null path.
        QTest::newRow("nothing attached") << "" << QStringList();
        QTest::newRow("interface 0 left out, -1 kept, order kept")
            << "enum 2 /x/if2\nenum 0 /x/if0\nenum -1 /x/ifunknown\nenum 1 /x/if1"
            << QStringList { "/x/if2", "/x/ifunknown", "/x/if1" };
        QTest::newRow("null path skipped") << "enum 1 -\nenum 2 /x/if2" << QStringList { "/x/if2" };
        QTest::newRow("repeats kept") << "enum 1 /x/if1\nenum 1 /x/if1" << QStringList { "/x/if1", "/x/if1" };
        QTest::newRow("other products are not asked for")
            << "enum 1 /x/other 256f:c653\nenum 1 /y/other 046d:c652\nenum 1 /x/if1"
            << QStringList { "/x/if1" };
        QTest::newRow("UTF-8 path") << "enum 1 /x/接口" << QStringList { "/x/接口" };
    }

    void listManagementPaths()
    {
        QFETCH(QString, entries);
        QFETCH(QStringList, expected);
        script(entries);
        // Only the product id is passed; the recorded enumeration shows 256f along with it.
        QCOMPARE(PelmorHid::listManagementPaths(0xC652), expected);
        const QStringList enumerations = recorded("enumerate");
        QCOMPARE(enumerations.size(), 1);
        QVERIFY(enumerations.first().startsWith(QLatin1String("enumerate\t256f\tc652\t")));
        // The enumeration is freed exactly once. The result is "null" only when the fake held no
        // entries at all; a list whose entries were all filtered out is still freed as a list.
        QCOMPARE(recorded("free_enumeration"),
            QStringList { expected.isEmpty() && entries.isEmpty() ? "free_enumeration\tnull"
                                                                  : "free_enumeration\tlist" });
    }
};

// Runs without an application object, like the config tests.
QTEST_APPLESS_MAIN(TestHid)
#include "tst_hid.moc"
