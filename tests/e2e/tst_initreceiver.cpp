// SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
// SPDX-License-Identifier: MIT

#include "helperrun.h"

#include <QDir>
#include <QTest>

#include <hidapi.h>

namespace {
// Built against hidapi before 0.14, the binary checks that a path is a hidraw
// node before the library opens it.
constexpr bool PathCheckedFirst = HID_API_VERSION < HID_API_MAKE_VERSION(0, 14, 0);
// Stand-ins for the configuration file's contents.
const QByteArray NoFile = "(no file)";
// Both values are compared with the config column by value: NoFile leaves no file at all, and
// UnreadableFile makes a folder named pelmor.conf in the file's place.
const QByteArray UnreadableFile = "(a folder in the file's place)";
} // namespace

// Each row of initReceiver_data() runs once through initReceiver() against its own
// VirtualReceiver. A separate test checks which hidapi library the shipped binary links.
class TestInitReceiver : public QObject {
    Q_OBJECT

private slots:
    void initReceiver_data();
    void initReceiver();
    void shippedBinaryLoadsTheSystemLibrary();
};

// The --init-receiver rows come first and the --status rows after them. The --status rows expect
// an empty sentTo, so any recorded feature call fails them.
void TestInitReceiver::initReceiver_data()
{
    // "@" stands for the test's scratch folder. Every node named in nodes
    // exists (a link to /dev/null); script is the virtual receiver's. config
    // is written to @/pelmor.conf, or stands for NoFile or UnreadableFile.
    // --status runs against the same receivers: it must send nothing.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<QStringList>("sentTo"); // the targets that were sent the report, in order
    // The unspaced hex that every recorded feature call must carry. The --status rows keep
    // defaults here, although nothing may be sent.
    QTest::addColumn<QString>("report");

    // Unspaced hex, matching the form of the fourth field of a recorded feature call.
    const QString defaults = reportHex(
        "10 00 1C 00 01 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0F 0E 0D 10 00 1E 00 00 00 01");
    const QByteArray loaded = "已加载配置: @/pelmor.conf\n";
    const QByteArray toNode = "device_path=@/node\n";
    const QString init = QStringLiteral("--init-receiver");
    // The progress line hard-codes level 4 and 1000 Hz, so the row with other settings writes its
    // line out in full.
    auto progress = [](const char *path) {
        return QByteArray("正在配置设备 @/") + path + " (speed=4, poll=1000Hz)...\n";
    };

    // With neither an interface nor a node, the run exits 1, sends nothing, and prints only the
    // loaded line on standard output.
    QTest::newRow("nothing attached, no node") << init
        << QStringList() << "" << toNode << 1 << loaded << QByteArray("未找到 C652 管理接口或 @/node\n")
        << QStringList() << defaults;
    QTest::newRow("no interface: the node is the one target") << init
        << QStringList { "node" } << "device @/node" << toNode << 0 << loaded + progress("node")
        << QByteArray() << QStringList { "@/node" } << defaults;
    QTest::newRow("no interface: the node refuses") << init
        << QStringList { "node" } << "device @/node\nfeature @/node fail\nerror @/node text Broken pipe"
        << toNode << 1 << loaded + progress("node") << QByteArray("  发送失败: send_feature: Broken pipe\n")
        << QStringList { "@/node" } << defaults;
    // Once interfaces are enumerated, the existing node receives nothing. Interface 0 is
    // enumerated but is not a target.
    QTest::newRow("interfaces found: the node is not tried") << init
        << QStringList { "node", "if1", "if2" } << "device @/node\nenum 0 @/if0\nenum 1 @/if1\nenum 2 @/if2"
        << toNode << 0 << loaded + progress("if1") + progress("if2") << QByteArray()
        << QStringList { "@/if1", "@/if2" } << defaults;
    // if1 never opens, so it is absent from sentTo. if2's send fails with no error text but is
    // still recorded, and the run exits 0 because if3 accepted.
    QTest::newRow("first two fail, third accepts") << init
        << QStringList { "if1", "if2", "if3" }
        << "enum 1 @/if1\nenum 2 @/if2\nenum 3 @/if3\nopen @/if1 fail\nfeature @/if2 fail\nerror @/if2 none"
        << toNode << 0 << loaded + progress("if1") + progress("if2") + progress("if3")
        << QByteArray("  打开失败: 无法打开设备: @/if1\n  发送失败: send_feature\n")
        << QStringList { "@/if2", "@/if3" } << defaults;
    // When every send fails, the run exits 1 with one error line per interface, each carrying the
    // errno text.
    QTest::newRow("every interface fails") << init
        << QStringList { "if1", "if2" }
        << "enum 1 @/if1\nenum 2 @/if2\nfeature @/if1 fail\nfeature @/if2 fail" << toNode << 1
        << loaded + progress("if1") + progress("if2")
        << QByteArray(
               "  发送失败: send_feature: Input/output error\n  发送失败: send_feature: Input/output error\n")
        << QStringList { "@/if1", "@/if2" } << defaults;
    // Duplicate enumerations are not merged: the same path is configured twice and recorded twice.
    QTest::newRow("a repeated path is tried twice") << init
        << QStringList { "if1" } << "enum 1 @/if1\nenum 1 @/if1" << toNode << 0
        << loaded + progress("if1") + progress("if1") << QByteArray() << QStringList { "@/if1", "@/if1" }
        << defaults;
    QTest::newRow("null paths and interface 0 are skipped") << init
        << QStringList { "if0", "if2" } << "enum 0 @/if0\nenum 1 -\nenum 2 @/if2" << toNode << 0
        << loaded + progress("if2") << QByteArray() << QStringList { "@/if2" } << defaults;
    // The open fails, the run goes on to if2 and still exits 0.
    QTest::newRow("interface gone before its open") << init
        << QStringList { "if1", "if2" } << "enum 1 @/if1\nenum 2 @/if2\nvanish @/if1 open 1" << toNode << 0
        << loaded + progress("if1") + progress("if2") << QByteArray("  打开失败: 无法打开设备: @/if1\n")
        << QStringList { "@/if2" } << defaults;
    // The same outcome as a path gone before the open, although the path disappears at a later
    // step.
    QTest::newRow("interface unplugged inside the library's open") << init
        << QStringList { "if1", "if2" } << "enum 1 @/if1\nenum 2 @/if2\nvanish @/if1 descriptor 1" << toNode
        << 0 << loaded + progress("if1") + progress("if2") << QByteArray("  打开失败: 无法打开设备: @/if1\n")
        << QStringList { "@/if2" } << defaults;
    // The file gives levels and rates. The report must carry their table bytes and the progress
    // line the configured values.
    QTest::newRow("configured level and rate, not their bytes") << init
        << QStringList { "if1" } << "enum 1 @/if1"
        << QByteArray("speed=2\npoll_hz=250\nremap_wheel=off\nremap_gesture=off\n") << 0
        << loaded + "正在配置设备 @/if1 (speed=2, poll=250Hz)...\n"
        << QByteArray() << QStringList { "@/if1" }
        << reportHex("10 00 0F 00 04 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0C 0E 0D 2F 00 1E 00 "
                     "00 00 01");

    const QString status = QStringLiteral("--status");
    // Builds the expected head of --status. The note line is always expected because @/pelmor.conf
    // differs from the system file. The heartbeat values are the defaults, and the report is
    // spaced lower-case hex. PELMOR_VERSION must be a string literal for the concatenation to
    // compile.
    auto statusHead = [](const QByteArray &file, const char *node, const char *settings, const char *report) {
        return "pelmor-helper " PELMOR_VERSION "\n配置文件: @/pelmor.conf (" + file
            + ")\n注意: 系统服务读取的是 /etc/pelmor/pelmor.conf，不是这个文件\n设置:\n" + settings
            + "  device_path=" + node + "\n  heartbeat_interval_sec=2\n  heartbeat_startup_delay_sec=0.5\n配置报告: "
            + report + "\n";
    };
    const char *defaultSettings = "  speed=4\n  polling_hz=1000\n  remap_wheel=on\n  remap_gesture=on\n";
    const char *defaultReport
        = "10 00 1c 00 01 ff 00 00 00 00 00 00 00 00 00 00 00 03 00 0a 0b 0c 0f 0e 0d 10 00 1e 00 00 00 01";
    // The file sets only device_path, so every other setting is a default.
    const QByteArray defaultsFromNode = statusHead("已读取", "@/node", defaultSettings, defaultReport);
    const QByteArray noFile = "无法读取，使用内置默认值";
    // What an interface that opens holds: "holds" scripts it, and --status
    // shows it under the interface's line.
    auto holds = [](const char *node, const char *report) {
        // The report becomes unspaced hex, the form the script's holds directive is given in.
        return QStringLiteral("\nholds @/%1 %2").arg(QLatin1String(node), reportHex(report));
    };
    auto held = [](const char *report, bool same) {
        return QByteArray("    接收器中的报告: ") + report + (same ? " (与配置相同)\n" : " (与配置不同)\n");
    };
    const char *level2Report
        = "10 00 0f 00 04 ff 00 00 00 00 00 00 00 00 00 00 00 03 00 0a 0b 0c 0c 0e 0d 2f 00 1e 00 00 00 01";
    const QByteArray level2FromNode = statusHead("已读取", "@/node",
        "  speed=2\n  polling_hz=250\n  remap_wheel=off\n  remap_gesture=off\n", level2Report);
    const QByteArray level2Config
        = "device_path=@/node\nspeed=2\npoll_hz=250\nremap_wheel=off\nremap_gesture=off\n";
    // Interface 0 is enumerated but not listed. No node file is created, so the node line says it
    // does not exist. Both interfaces hold the settings, so the run exits 0.
    QTest::newRow("status: interfaces found and opened, each holding the settings")
        << status << QStringList { "if1", "if2" }
        << "enum 0 @/if0\nenum 1 @/if1\nenum 2 @/if2" + holds("if1", level2Report)
            + holds("if2", level2Report)
        << level2Config << 0
        << level2FromNode + "管理接口 (256f:c652):\n  @/if1: 可以打开\n" + held(level2Report, true)
            + "  @/if2: 可以打开\n" + held(level2Report, true) + "设备节点: @/node 不存在\n"
        << QByteArray() << QStringList() << defaults;
    // One differing interface is enough for exit 3, even though another matches.
    QTest::newRow("status: one interface holds other bytes")
        << status << QStringList { "if1", "if2" }
        << "enum 1 @/if1\nenum 2 @/if2" + holds("if1", level2Report) + holds("if2", defaultReport)
        << level2Config << 3
        << level2FromNode + "管理接口 (256f:c652):\n  @/if1: 可以打开\n" + held(level2Report, true)
            + "  @/if2: 可以打开\n" + held(defaultReport, false) + "设备节点: @/node 不存在\n"
        << QByteArray() << QStringList() << defaults;
    // A refused read counts neither as opened-and-same nor as differing, so the run exits 0.
    QTest::newRow("status: the read refused")
        << status << QStringList { "if1" }
        << "enum 1 @/if1\ngetfeature @/if1 fail\nerror @/if1 text Broken pipe" << toNode << 0
        << defaultsFromNode
            + "管理接口 (256f:c652):\n  @/if1: 可以打开\n"
              "    无法读取接收器中的报告: read_feature: Broken pipe\n设备节点: @/node 不存在\n"
        << QByteArray() << QStringList() << defaults;
    // A short answer that begins as the report does is other bytes too.
    QTest::newRow("status: one closed, one unread, one short, one the same")
        << status << QStringList { "if1", "if2", "if3", "if4" }
        << "enum 1 @/if1\nenum 2 @/if2\nenum 3 @/if3\nenum 4 @/if4\nopen @/if1 fail\ngetfeature @/if2 fail"
            + holds("if3", "10 00 1c") + holds("if4", defaultReport)
        << toNode << 3
        << defaultsFromNode
            + "管理接口 (256f:c652):\n  @/if1: 无法打开: Permission denied\n  @/if2: 可以打开\n"
              "    无法读取接收器中的报告: read_feature: Input/output error\n  @/if3: 可以打开\n"
            + held("10 00 1c", false) + "  @/if4: 可以打开\n" + held(defaultReport, true)
            + "设备节点: @/node 不存在\n"
        << QByteArray() << QStringList() << defaults;
    // Nothing is enumerated, so the run exits 1 even though the node exists. The node line shows
    // the link's target.
    QTest::newRow("status: none found, the node a link")
        << status << QStringList { "node" } << "device @/node" << toNode << 1
        << defaultsFromNode + "管理接口 (256f:c652): 未找到\n设备节点: @/node -> /dev/null\n" << QByteArray()
        << QStringList() << defaults;
    // Interfaces were found but none opened, so the run exits 1 and no report line follows.
    QTest::newRow("status: found, none opens")
        << status << QStringList { "if1", "if2" } << "enum 1 @/if1\nenum 2 @/if2\nopen @/if1 fail\nopen @/if2 fail"
        << toNode << 1
        << defaultsFromNode
            + "管理接口 (256f:c652):\n  @/if1: 无法打开: Permission denied\n  @/if2: 无法打开: Permission denied\n"
              "设备节点: @/node 不存在\n"
        << QByteArray() << QStringList() << defaults;
    // A folder for an interface fails that check, with no error number, or
    // the library's own open().
    const QByteArray folderShut = PathCheckedFirst ? "  @: 无法打开\n" : "  @: 无法打开: Is a directory\n";
    // The scratch folder itself is both the enumerated path and the node, and no nodes are
    // created. The node therefore exists but is not a link.
    QTest::newRow("status: an interface and the node are folders")
        << status << QStringList() << "enum 1 @" << QByteArray("device_path=@\n") << 1
        << statusHead("已读取", "@", defaultSettings, defaultReport) + "管理接口 (256f:c652):\n" + folderShut
            + "设备节点: @ (不是链接)\n"
        << QByteArray() << QStringList() << defaults;
    // An empty device_path gives the not-set line while the interface checks still decide the exit
    // code.
    QTest::newRow("status: no node set")
        << status << QStringList { "if1" } << "enum 1 @/if1" + holds("if1", defaultReport)
        << QByteArray("device_path=\n") << 0
        << statusHead("已读取", "", defaultSettings, defaultReport)
            + "管理接口 (256f:c652):\n  @/if1: 可以打开\n" + held(defaultReport, true) + "设备节点: 未设置\n"
        << QByteArray() << QStringList() << defaults;
    // Without a usable file the node is the default one: "*" stands for its
    // state, which is this machine's (see initReceiver()).
    const QByteArray onlyIf1 = "管理接口 (256f:c652):\n  @/if1: 可以打开\n" + held(defaultReport, true)
        + "设备节点: /dev/pelmor_config *\n";
    // Without a file, the built-in defaults apply, including the node /dev/pelmor_config, whose
    // state line is masked below.
    QTest::newRow("status: no configuration file")
        << status << QStringList { "if1" } << "enum 1 @/if1" + holds("if1", defaultReport) << NoFile << 0
        << statusHead(noFile, "/dev/pelmor_config", defaultSettings, defaultReport) + onlyIf1 << QByteArray()
        << QStringList() << defaults;
    // A folder in the file's place is reported as unreadable, the same way a missing file is.
    QTest::newRow("status: configuration file unreadable")
        << status << QStringList { "if1" } << "enum 1 @/if1" + holds("if1", defaultReport) << UnreadableFile
        << 0 << statusHead(noFile, "/dev/pelmor_config", defaultSettings, defaultReport) + onlyIf1
        << QByteArray() << QStringList() << defaults;
}

void TestInitReceiver::initReceiver()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, nodes);
    QFETCH(QString, script);
    QFETCH(QByteArray, config);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);
    QFETCH(QStringList, sentTo);
    QFETCH(QString, report);

    VirtualReceiver receiver;
    const QString dir = receiver.dir();
    for (const QString &node : nodes)
        receiver.addNode(node);
    // The row's directives follow the constructor's comment line, with each @ turned into the
    // scratch folder.
    receiver.script(inScratch(script, dir));
    QString configPath = dir + QStringLiteral("/pelmor.conf");
    if (config == UnreadableFile)
        QVERIFY(QDir(dir).mkdir(QStringLiteral("pelmor.conf")));
    else if (config != NoFile)
        receiver.writeFile(QStringLiteral("pelmor.conf"), inScratch(config, dir));

    // --config is passed even for NoFile, so the binary reads the scratch path and not a file
    // beside itself.
    const HelperRun run = runHelper({ mode, QStringLiteral("--config"), configPath }, &receiver);
    QVERIFY(run.finished);
    // The default node exists where a receiver is plugged in: past its name,
    // what --status says of it is replaced by "*". The rows with a node in
    // the scratch folder check how each state is said.
    QByteArray shown = run.out;
    const QByteArray defaultNode = "设备节点: /dev/pelmor_config ";
    // Only the first occurrence is masked. Everything after the name up to the line's end becomes
    // "*", or up to the output's end when no newline follows. So "设备节点: /dev/pelmor_config 不存在"
    // becomes "设备节点: /dev/pelmor_config *".
    const int at = shown.indexOf(defaultNode);
    if (at >= 0) {
        const int from = at + defaultNode.size();
        const int end = shown.indexOf('\n', from);
        shown.replace(from, (end < 0 ? shown.size() : end) - from, "*");
    }
    // The expected text holds @ too and is resolved against the same folder before comparing.
    COMPARE_LINES(shown, inScratch(out, dir));
    COMPARE_LINES(run.err, inScratch(err, dir));
    QCOMPARE(run.exitCode, exitCode);
    // The one-second pause comes first on every configuration run; no upper bound.
    if (mode == QLatin1String("--init-receiver"))
        QVERIFY2(run.elapsedMs >= 1000, qPrintable(QString::number(run.elapsedMs)));

    // A feature call's third field is its target and its fourth is the report. Every send must
    // carry the row's report, and the targets must equal sentTo in order.
    QStringList targets;
    for (const QStringList &feature : receiver.calls(QStringLiteral("feature"))) {
        targets << feature.at(2);
        QCOMPARE(feature.at(3), report);
    }
    for (QString &target : sentTo)
        target = inScratch(target, dir);
    QCOMPARE(targets, sentTo);
    // No output report may be written in either mode.
    QCOMPARE(receiver.calls(QStringLiteral("write")).size(), 0);

    // One start-up, and at most one device open at any moment.
    const QStringList calls = receiver.calls();
    // Exactly one init line recording 0, and the record must end with the exit line showing zero
    // open devices and zero enumerations.
    QCOMPARE(calls.count(QStringLiteral("init\t->\t0")), 1);
    QVERIFY(receiver.mostOpenAtOnce() <= 1);
    QCOMPARE(calls.last(), QStringLiteral("exit\topen=0\tenumerations=0"));
}

// ldd runs with this test's own environment, not helperEnvironment(). The binary must resolve
// libhidapi-hidraw.so.0 to an absolute path and never to PELMOR_VIRTUAL_RECEIVER_DIR.
void TestInitReceiver::shippedBinaryLoadsTheSystemLibrary()
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), { helperBinary() });
    QVERIFY(ldd.waitForFinished());
    const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QVERIFY2(libraries.contains(QLatin1String("libhidapi-hidraw.so.0 => /")), qPrintable(libraries));
    QVERIFY2(!libraries.contains(QLatin1String(PELMOR_VIRTUAL_RECEIVER_DIR)), qPrintable(libraries));
}

// The test needs no GUI, so its main function creates no GUI application object.
QTEST_GUILESS_MAIN(TestInitReceiver)
#include "tst_initreceiver.moc"
