// SPDX-FileCopyrightText: 2026 pelmor-helper developers <maintainers@pelmor.invalid>
// SPDX-License-Identifier: MIT

#include "pelmorprotocol.h"

#include <QTest>

using BulkConfig = PelmorProtocol::BulkConfig;
// Registering the struct as a metatype lets QTest::addColumn and QFETCH carry it in the
// data-driven rows below.
Q_DECLARE_METATYPE(PelmorProtocol::BulkConfig)

namespace {

BulkConfig bulk(int speed, int hz, bool wheel, bool gesture)
{
    BulkConfig config;
    config.speedIndex = speed;
    config.pollHz = hz;
    config.remapWheel = wheel;
    config.remapGesture = gesture;
    return config;
}

// QMap walks its keys in ascending order, so comparing this list checks both the entries and their
// order; the int casts make QCOMPARE print byte values as numbers rather than characters.
template<typename Key, typename Value> QList<QPair<int, int>> rows(const QMap<Key, Value> &map)
{
    QList<QPair<int, int>> result;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        result.append({ int(it.key()), int(it.value()) });
    return result;
}

// QByteArray::fromHex skips characters that are not hex digits, so the spaces only group bytes:
// "10 00 1C" gives three bytes.
QByteArray report(const char *spacedHex)
{
    return QByteArray::fromHex(spacedHex);
}

// These offsets are expected to be zero in every packet, whatever the config; the data rows below
// agree, for example offset 18 sits between 0x03 and 0x0A.
const int ZeroFill[] = { 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 26, 28, 29, 30 };

} // namespace

class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    // Each reverse table is keyed by byte, so its order follows the byte value rather than the
    // level or rate: 1000 Hz comes first because its byte is 0x01.
    void tablesIterateInKeyOrder()
    {
        using Rows = QList<QPair<int, int>>;
        QCOMPARE(rows(PelmorProtocol::speedByteMap()),
            (Rows { { 1, 0x0A }, { 2, 0x0F }, { 3, 0x14 }, { 4, 0x1C }, { 5, 0x23 } }));
        QCOMPARE(rows(PelmorProtocol::speedIndexFromByte()),
            (Rows { { 0x0A, 1 }, { 0x0F, 2 }, { 0x14, 3 }, { 0x1C, 4 }, { 0x23, 5 } }));
        QCOMPARE(rows(PelmorProtocol::pollByteMap()),
            (Rows { { 125, 0x08 }, { 250, 0x04 }, { 500, 0x02 }, { 1000, 0x01 } }));
        QCOMPARE(rows(PelmorProtocol::pollHzFromByte()),
            (Rows { { 0x01, 1000 }, { 0x02, 500 }, { 0x04, 250 }, { 0x08, 125 } }));
    }

    // Out-of-range levels, rates and bytes must not be present, so lookups by them miss instead of
    // matching a neighbour.
    void unknownKeysAreAbsent()
    {
        for (unsigned char byte : { 0x00, 0x10, 0xFF }) {
            QVERIFY(!PelmorProtocol::speedIndexFromByte().contains(byte));
            QVERIFY(!PelmorProtocol::pollHzFromByte().contains(byte));
        }
        for (int hz : { 0, 100, 2000 })
            QVERIFY(!PelmorProtocol::pollByteMap().contains(hz));
        for (int level : { 0, 6, -1 })
            QVERIFY(!PelmorProtocol::speedByteMap().contains(level));
    }

    void tablesAreFreshOnEveryCall()
    {
        // decltype(auto) keeps the type the call returns: a table handed out
        // by reference is edited in place here, and the next call shows it.
        decltype(auto) speeds = PelmorProtocol::speedByteMap();
        speeds.insert(9, 0x99);
        speeds[1] = 0x00;
        // Level 1 must still read 0x0A after the edit to slot 1 above.
        QCOMPARE(PelmorProtocol::speedByteMap().value(1), static_cast<unsigned char>(0x0A));
        QVERIFY(!PelmorProtocol::speedByteMap().contains(9));
        decltype(auto) rates = PelmorProtocol::pollHzFromByte();
        rates.clear();
        // All four reverse entries must survive the clear.
        QCOMPARE(PelmorProtocol::pollHzFromByte().size(), 4);
    }

    // Byte 2 is the speed byte and byte 4 the poll byte from the tables; byte 22 follows
    // remapWheel (0x0F on, 0x0C off) and byte 25 follows remapGesture (0x10 on, 0x2F off). A
    // default BulkConfig gives level 4 (0x1C), 1000 Hz (0x01), both remaps on.
    void bulkPacket_data()
    {
        QTest::addColumn<BulkConfig>("config");
        QTest::addColumn<QByteArray>("expected");
        // Bytes 6 to 16 are always zero; written out to keep each row whole.
        QTest::newRow("defaults") << BulkConfig()
                                  << report("10 00 1C 00 01 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B "
                                            "0C 0F 0E 0D 10 00 1E 00 00 00 01");
        QTest::newRow("level 3, 1000 Hz, both on")
            << bulk(3, 1000, true, true)
            << report("10 00 14 00 01 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0F 0E 0D 10 00 1E "
                      "00 00 00 01");
        QTest::newRow("level 5, 125 Hz, both off")
            << bulk(5, 125, false, false)
            << report("10 00 23 00 08 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0C 0E 0D 2F 00 1E "
                      "00 00 00 01");
        // An unlisted level such as 9 yields 0x14, the level 3 byte.
        QTest::newRow("unknown level 9 falls back to level 3")
            << bulk(9, 1000, true, true)
            << report("10 00 14 00 01 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0F 0E 0D 10 00 1E "
                      "00 00 00 01");
        // Both the level and the rate fall back: -1 becomes 0x14 and 300 Hz becomes 0x01.
        QTest::newRow("level -1 and 300 Hz fall back")
            << bulk(-1, 300, true, true)
            << report("10 00 14 00 01 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0F 0E 0D 10 00 1E "
                      "00 00 00 01");
        QTest::newRow("level 1, 2000 Hz falls back to 1000")
            << bulk(1, 2000, true, true)
            << report("10 00 0A 00 01 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0F 0E 0D 10 00 1E "
                      "00 00 00 01");
        QTest::newRow("level 2, 250 Hz, wheel only")
            << bulk(2, 250, true, false)
            << report("10 00 0F 00 04 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0F 0E 0D 2F 00 1E "
                      "00 00 00 01");
        QTest::newRow("level 4, 500 Hz, gesture only")
            << bulk(4, 500, false, true)
            << report("10 00 1C 00 02 FF 00 00 00 00 00 00 00 00 00 00 00 03 00 0A 0B 0C 0C 0E 0D 10 00 1E "
                      "00 00 00 01");
    }

    void bulkPacket()
    {
        QFETCH(BulkConfig, config);
        QFETCH(QByteArray, expected);
        // Guards the data row itself, so a typo in the hex string fails here rather than as a
        // confusing packet diff.
        QCOMPARE(expected.size(), 32);
        // Comparing spaced hex strings makes a failure print both packets byte by byte.
        QCOMPARE(PelmorProtocol::buildBulkPacket(config).toHex(' '), expected.toHex(' '));
    }

    void zeroFillStaysZero_data()
    {
        QTest::addColumn<BulkConfig>("config");
        QTest::newRow("defaults") << BulkConfig();
        QTest::newRow("all off, odd values") << bulk(0, 0, false, false);
        // INT_MIN and INT_MAX push the fallback paths with values no table contains.
        QTest::newRow("extremes") << bulk(INT_MIN, INT_MAX, true, false);
    }

    void zeroFillStaysZero()
    {
        QFETCH(BulkConfig, config);
        const QByteArray packet = PelmorProtocol::buildBulkPacket(config);
        QCOMPARE(packet.size(), 32);
        // The message names the offset that broke, since QVERIFY2 alone only reports false.
        for (int offset : ZeroFill)
            QVERIFY2(packet.at(offset) == 0, qPrintable(QStringLiteral("offset %1").arg(offset)));
    }
};

// No QApplication is created, as the protocol code is exercised without an event loop; the moc
// include supplies the Q_OBJECT code for a class defined in a .cpp.
QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
