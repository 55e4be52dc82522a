// SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
// SPDX-License-Identifier: MIT

#include "pelmorconfig.h"
#include "pelmorserviceconfig.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif

// Registering the record type lets load_data() use it as a data column and lets load() take it
// back out with QFETCH.
Q_DECLARE_METATYPE(PelmorServiceConfig)

namespace {

// A record that differs from the defaults only where the modifier says.
template<typename Modify> PelmorServiceConfig with(Modify modify)
{
    // Starts from the default-constructed record, so the result differs from defaults() only in
    // the fields the modifier writes, and compareRecords() still checks every other field against
    // its default.
    PelmorServiceConfig config;
    modify(config);
    return config;
}

PelmorServiceConfig defaults()
{
    return PelmorServiceConfig();
}

PelmorServiceConfig speed(int level)
{
    // Each helper below changes one field, so a load_data() row names only the field that its
    // input should change.
    return with([=](PelmorServiceConfig &c) { c.bulk.speedIndex = level; });
}

PelmorServiceConfig poll(int hz)
{
    return with([=](PelmorServiceConfig &c) { c.bulk.pollHz = hz; });
}

PelmorServiceConfig wheel(bool on)
{
    return with([=](PelmorServiceConfig &c) { c.bulk.remapWheel = on; });
}

PelmorServiceConfig device(const QString &path)
{
    return with([=](PelmorServiceConfig &c) { c.devicePath = path; });
}

QByteArray fixture(const char *name)
{
    // PELMOR_TEST_DATA must expand to a string literal so that it joins "/" at compile time. A
    // missing fixture stops the whole run through qFatal rather than failing one row.
    QFile file(QStringLiteral(PELMOR_TEST_DATA "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

// Fields are compared one by one, so a failure names the first field that differs. A failed
// QCOMPARE returns from this helper and marks the current test failed.
void compareRecords(const PelmorServiceConfig &actual, const PelmorServiceConfig &expected)
{
    QCOMPARE(actual.devicePath, expected.devicePath);
    QCOMPARE(actual.heartbeatIntervalSec, expected.heartbeatIntervalSec);
    QCOMPARE(actual.heartbeatStartupDelaySec, expected.heartbeatStartupDelaySec);
    QCOMPARE(actual.bulk.speedIndex, expected.bulk.speedIndex);
    QCOMPARE(actual.bulk.pollHz, expected.bulk.pollHz);
    QCOMPARE(actual.bulk.remapWheel, expected.bulk.remapWheel);
    QCOMPARE(actual.bulk.remapGesture, expected.bulk.remapGesture);
}

// A record far from the defaults, to prove that load resets it.
PelmorServiceConfig scribbled()
{
    // Every field differs from its default: the path, 9 against 2.0 and 0.5, speed 1 against 4,
    // 125 Hz against 1000, and both flags off. Any row that expects defaults() therefore fails
    // unless load() rewrote each field.
    return with([](PelmorServiceConfig &c) {
        c.devicePath = QStringLiteral("/somewhere/else");
        c.heartbeatIntervalSec = 9;
        c.heartbeatStartupDelaySec = 9;
        c.bulk = { 1, 125, false, false };
    });
}

} // namespace

// One temporary directory serves every test in the class. Files written by one row stay there for
// the next row.
class TestConfig : public QObject {
    Q_OBJECT

    QTemporaryDir scratch;

    QString write(const QString &name, const QByteArray &contents)
    {
        const QString path = scratch.filePath(name);
        QFile file(path);
        // Truncate matters because the rows of load() all reuse "case.conf": a shorter row must
        // not leave the tail of a longer one behind. An open failure or a short write ends the
        // whole run.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase()
    {
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        // Files are decoded in the locale's encoding; pin it for the test
        // (Qt 6 decodes UTF-8 whatever the locale).
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
#endif
        // Each write() and fixture path below depends on this directory existing.
        QVERIFY(scratch.isValid());
    }

    // Pins the defaults that every defaults() row in load_data() relies on.
    void defaultRecord()
    {
        const PelmorServiceConfig config;
        QCOMPARE(config.devicePath, QStringLiteral("/dev/pelmor_config"));
        QCOMPARE(config.heartbeatIntervalSec, 2.0);
        QCOMPARE(config.heartbeatStartupDelaySec, 0.5);
        QCOMPARE(config.bulk.speedIndex, 4);
        QCOMPARE(config.bulk.pollHz, 1000);
        QVERIFY(config.bulk.remapWheel);
        QVERIFY(config.bulk.remapGesture);
    }

    void load_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<PelmorServiceConfig>("expected");

        // An empty file is still a successful load: load() requires true and then expects every
        // field reset to its default.
        QTest::newRow("empty file") << QByteArray() << defaults();
        QTest::newRow("blank lines and comments")
            << QByteArray("\n   \n# speed=1\n\t # indented speed=1\n") << defaults();
        // A line with no '=', a line whose key is empty and a bracketed section line are all
        // skipped. speed(4) is the default record, because 4 is the default speed.
        QTest::newRow("no '=', '=' first, section") << QByteArray("speed 1\n=1\n[speed=1]\n") << speed(4);

        // Keys match without regard to case, and both key and value are trimmed, so "  SPEED  =  5
        // " sets speed 5.
        QTest::newRow("speed, upper-case key, spaces") << QByteArray("  SPEED  =  5  \n") << speed(5);
        // These rows together accept only plain decimal speeds from 1 to 5. Refused values leave
        // the default 4 in place.
        QTest::newRow("speed 6 refused") << QByteArray("speed=6\n") << defaults();
        QTest::newRow("speed 0 refused") << QByteArray("speed=0\n") << defaults();
        QTest::newRow("speed 3.0 refused") << QByteArray("speed=3.0\n") << defaults();
        QTest::newRow("speed word refused") << QByteArray("speed=fast\n") << defaults();
        QTest::newRow("speed hex refused") << QByteArray("speed=0x3\n") << defaults();
        // Text after the number spoils the whole value; the '#' is not cut off as a remark here.
        QTest::newRow("speed with remark refused") << QByteArray("speed=3 # slow\n") << defaults();
        QTest::newRow("key with inner space ignored") << QByteArray("spe ed=1\n") << defaults();

        // The byte form is read as hex with or without the prefix. From these rows, 0x14 gives
        // level 3, 0x23 gives level 5 and 0x15 is refused. 0x114 is cut to its low byte 0x14,
        // which gives 3.
        QTest::newRow("speed_byte 0x14") << QByteArray("speed_byte=0x14\n") << speed(3);
        QTest::newRow("speed_byte 14") << QByteArray("speed_byte=14\n") << speed(3);
        QTest::newRow("val_speed 0X23") << QByteArray("val_speed=0X23\n") << speed(5);
        QTest::newRow("speed_byte 0x15 refused") << QByteArray("speed_byte=0x15\n") << defaults();
        QTest::newRow("speed_byte 0x114 uses low byte") << QByteArray("speed_byte=0x114\n") << speed(3);
        QTest::newRow("speed_byte bare prefix refused") << QByteArray("speed_byte=0x\n") << defaults();
        // One prefix is dropped; what follows goes to toInt(), which takes a second.
        QTest::newRow("speed_byte 0x0x14") << QByteArray("speed_byte=0x0x14\n") << speed(3);

        // poll_hz takes decimal only: 500 and 125 pass, 300 is refused, and hex such as 0x1F4 is
        // refused too. The byte form val_polling accepts 0x02 or 2 for 500 Hz and refuses 0x03.
        QTest::newRow("poll_hz 500") << QByteArray("poll_hz=500\n") << poll(500);
        QTest::newRow("polling_hz 125") << QByteArray("polling_hz=125\n") << poll(125);
        QTest::newRow("poll_hz 300 refused") << QByteArray("poll_hz=300\n") << defaults();
        QTest::newRow("poll_hz hex refused") << QByteArray("poll_hz=0x1F4\n") << defaults();
        QTest::newRow("val_polling 0x02") << QByteArray("val_polling=0x02\n") << poll(500);
        QTest::newRow("val_polling 2") << QByteArray("val_polling=2\n") << poll(500);
        QTest::newRow("val_polling 0x03 refused") << QByteArray("val_polling=0x03\n") << defaults();

        auto interval
            = [](double s) { return with([=](PelmorServiceConfig &c) { c.heartbeatIntervalSec = s; }); };
        auto delay
            = [](double s) { return with([=](PelmorServiceConfig &c) { c.heartbeatStartupDelaySec = s; }); };
        // The interval must be above 0.05: 0.06 passes, and -1 and nan are refused. The startup
        // delay accepts 0 but no negative value.
        QTest::newRow("interval 0.05 refused") << QByteArray("heartbeat_interval_sec=0.05\n") << defaults();
        QTest::newRow("interval 0.06") << QByteArray("heartbeat_interval_sec=0.06\n") << interval(0.06);
        QTest::newRow("interval -1 refused") << QByteArray("heartbeat_interval_sec=-1\n") << defaults();
        QTest::newRow("interval nan refused") << QByteArray("heartbeat_interval_sec=nan\n") << defaults();
        QTest::newRow("delay 0") << QByteArray("heartbeat_startup_delay_sec=0\n") << delay(0);
        QTest::newRow("delay -0.1 refused") << QByteArray("heartbeat_startup_delay_sec=-0.1\n") << defaults();

        // The rows have no final newline, which shows that a last unterminated line is still
        // parsed. Only off, false or 0, in any case, turn the flag off.
        for (const char *off : { "OFF", "False", "0" })
            QTest::addRow("remap_wheel %s", off) << QByteArray("remap_wheel=") + off << wheel(false);
        // Each row first sets the flag to 0, so the expected true shows that the second line
        // turned it back on. Any value other than the off words, even "00" or an empty one, counts
        // as on.
        for (const char *on : { "no", "00", "1", "" })
            QTest::addRow("remap_wheel '%s'", on)
                << QByteArray("remap_wheel=0\nremap_wheel=") + on << wheel(true);
        QTest::newRow("remap_gesture off") << QByteArray(
            "remap_gesture=off\n") << with([](PelmorServiceConfig &c) { c.bulk.remapGesture = false; });

        // An empty device path is stored as an empty string rather than refused.
        QTest::newRow("device_path empty") << QByteArray("device_path=\n") << device(QString());
        // The value is split at the first '=' only, and '#' is kept as part of the path.
        QTest::newRow("device_path keeps '=' and '#'")
            << QByteArray("device_path=/dev/a=b#c\n") << device(QStringLiteral("/dev/a=b#c"));
        // The two keys are aliases for one field, and the later line wins.
        QTest::newRow("dev_path after device_path wins")
            << QByteArray("device_path=/dev/one\ndev_path=/dev/two\n") << device(QStringLiteral("/dev/two"));

        // Both speed keys write one field, so the later line decides: 0x23 maps to 5.
        QTest::newRow("speed then speed_byte") << QByteArray("speed=2\nspeed_byte=0x23\n") << speed(5);
        // A refused value leaves the field as the earlier accepted line set it, not at the
        // default.
        QTest::newRow("refused later speed keeps earlier") << QByteArray("speed=2\nspeed=9\n") << speed(2);

        // Both hostile fixtures must give this same record, so CRLF line endings must parse like
        // LF. The quotes stay in the path as ordinary characters.
        const PelmorServiceConfig hostile = with([](PelmorServiceConfig &c) {
            c.devicePath = QStringLiteral("\"/dev/quoted path\"");
            c.heartbeatIntervalSec = 0.25;
            c.heartbeatStartupDelaySec = 0;
            c.bulk = { 5, 250, false, true };
        });
        QTest::newRow("fixture hostile.conf") << fixture("hostile.conf") << hostile;
        QTest::newRow("fixture hostile-crlf.conf") << fixture("hostile-crlf.conf") << hostile;
        // Depends on initTestCase() making the locale's encoding UTF-8 under Qt 5.
        QTest::newRow("fixture utf8.conf")
            << fixture("utf8.conf") << device(QStringLiteral("/dev/鼠标/配置 ①"));
    }

    void load()
    {
        QFETCH(QByteArray, contents);
        QFETCH(PelmorServiceConfig, expected);
        // Starting from scribbled() means a row that expects a default proves that load() reset
        // that field.
        PelmorServiceConfig config = scribbled();
        QVERIFY(PelmorConfig::load(write(QStringLiteral("case.conf"), contents), &config));
        compareRecords(config, expected);
    }

    // Each source here makes load() return false, yet the record must still come back as all
    // defaults.
    void unreadableSourcesGiveDefaults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("missing file") << scratch.filePath(QStringLiteral("absent.conf"));
        QTest::newRow("directory") << scratch.path();
        QTest::newRow("empty path") << QString();
        // The file is 8 + (1048576 - 7) = 1048577 bytes, one over 1 MiB, so it is refused as a
        // whole and its speed=1 line is never applied.
        QTest::newRow("1 MiB and a byte")
            << write(QStringLiteral("big.conf"), "speed=1\n" + QByteArray(1024 * 1024 - 7, '#'));
        QTest::newRow("read error") << QStringLiteral("/proc/self/mem"); // opens, then EIO at offset 0
    }

    void unreadableSourcesGiveDefaults()
    {
        QFETCH(QString, path);
        PelmorServiceConfig config = scribbled();
        QVERIFY(!PelmorConfig::load(path, &config));
        compareRecords(config, defaults());
    }

    // The file is 8 + (1048576 - 8) = 1048576 bytes exactly, so it is read and speed=1 applies.
    // Together with the 1 MiB-and-a-byte row, this pins the limit.
    void exactlyOneMebibyteIsRead()
    {
        QByteArray contents = "speed=1\n";
        contents += QByteArray(1024 * 1024 - contents.size(), '#');
        PelmorServiceConfig config;
        QVERIFY(PelmorConfig::load(write(QStringLiteral("limit.conf"), contents), &config));
        QCOMPARE(config.bulk.speedIndex, 1);
    }

    void nullRecordIsRefused()
    {
        // A valid file does not help: load() refuses a null record and returns false.
        QVERIFY(!PelmorConfig::load(write(QStringLiteral("ok.conf"), "speed=1\n"), nullptr));
    }

    // The rows give the order: the explicit path if that file exists, then the file beside the
    // application if it exists. When neither exists, the explicit path is returned if one was
    // given, otherwise the beside path.
    void resolveConfigPath_data()
    {
        QTest::addColumn<bool>("giveExplicit");
        QTest::addColumn<bool>("explicitExists");
        QTest::addColumn<bool>("besideExists");
        QTest::addColumn<QString>("expected");
        QTest::newRow("explicit exists") << true << true << true << "explicit";
        QTest::newRow("explicit missing, beside exists") << true << false << true << "beside";
        QTest::newRow("both missing: the asked-for path") << true << false << false << "explicit";
        QTest::newRow("none given, beside exists") << false << false << true << "beside";
        QTest::newRow("none given, beside missing") << false << false << false << "beside";
    }

    void resolveConfigPath()
    {
        QFETCH(bool, giveExplicit);
        QFETCH(bool, explicitExists);
        QFETCH(bool, besideExists);
        QFETCH(QString, expected);
        // Each row gets a new application directory, so a beside file from an earlier row cannot
        // leak into this one.
        QTemporaryDir appDir;
        const QString beside = appDir.path() + QStringLiteral("/pelmor.conf");
        const QString explicitPath = scratch.filePath(QStringLiteral("explicit.conf"));
        // explicit.conf lives in the shared scratch directory and would survive from an earlier
        // row, so it is removed first.
        QFile::remove(explicitPath);
        if (explicitExists)
            write(QStringLiteral("explicit.conf"), "");
        if (besideExists)
            QVERIFY(QFile(beside).open(QIODevice::WriteOnly));
        const QString result
            = PelmorConfig::resolveConfigPath(giveExplicit ? explicitPath : QString(), appDir.path());
        QCOMPARE(result, expected == QLatin1String("explicit") ? explicitPath : beside);
    }
};

// The test runs without an application object; none of these tests needs an event loop.
QTEST_APPLESS_MAIN(TestConfig)
#include "tst_config.moc"
