// The SVD reader on generated files that once took minutes or never ended
// (thousands of peripherals of one name, long derivedFrom chains, nested
// arrays of empty clusters): each ends with the tree it should have or the
// file's item limit; a read cancelled in the middle of a peripheral stops
// there. Counts and limits are asserted, not times. Also peripherals of one
// name in one group, a field's derivedFrom, a file cut inside an end tag
// and access texts without one meaning.
#include "foundation/ConsoleHooks.h"
#include "symbols/registers/CRegisterTree.h"
#include "symbols/registers/RegisterFileReaders.h"
#include "symbols/registers/SvdElementReaders.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>

namespace {

QStringList& BoundsConsoleLines()
{
    static QStringList lines;
    return lines;
}

class RegisterFileBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoundsConsoleLines().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { BoundsConsoleLines().append(text); });
    }
    void TearDown() override { SetConsoleLineReceiver(nullptr); }

    QString Device(const QString& name, const QByteArray& peripherals)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("<device><name>DEV</name><size>32</size><peripherals>\n" + peripherals
                   + "</peripherals></device>");
        return path;
    }
    static QStringList Told() { return BoundsConsoleLines().filter("SVD file"); }
    static QString Shown() { return BoundsConsoleLines().join('\n'); }
    static int CountOf(const CRegisterTree& tree, U32 kind)
    {
        int n = 0;
        tree.ForEachItem([&n, kind](CRegItem* item) { n += item->kind == kind ? 1 : 0; });
        return n;
    }
    static U64 AddressOf(const CRegisterTree& tree, const char* path)
    {
        const CRegister* reg = tree.FindRegister(QString::fromLatin1(path), true);
        U64 address = 0;
        EXPECT_TRUE(reg && GetItemAddress(reg, &address)) << path;
        return address;
    }

    QTemporaryDir dir;
};

QByteArray Numbered(int n, const char* pattern)
{
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QByteArray(pattern).replace("#", QByteArray::number(i)).replace("@", QByteArray::number(i + 1));
    return text;
}

// 20,000 peripherals of one name (3.4 MB took longer than five minutes):
// the last one stays, loose or in a group, with its register; nothing is
// told.
TEST_F(RegisterFileBounds, ThousandsOfPeripheralsOfOneName)
{
    for (const char* group : {"", "<groupName>G</groupName>"}) {
        SCOPED_TRACE(group);
        const QByteArray one = QByteArray("<peripheral><name>P</name>") + group
                               + "<baseAddress>#00</baseAddress><registers><register><name>R</name>"
                                 "<addressOffset>4</addressOffset></register></registers></peripheral>\n";
        CRegisterTree tree;
        BoundsConsoleLines().clear();
        tree.ReadFiles({Device("same.svd", Numbered(20000, one.constData()))});
        EXPECT_TRUE(Told().isEmpty()) << Shown().toStdString();
        EXPECT_EQ(CountOf(tree, RIK_PERIPHERAL), 1);
        EXPECT_EQ(tree.itemsByKind.value(RIK_PERIPHERAL).count(QStringLiteral("P")), 1);
        EXPECT_EQ(AddressOf(tree, "Peripherals.P.R"), 1999900u + 4);
    }
}

// Two peripherals of one name in one group, from one file or from two: the
// later replaces the earlier, as loose ones do, and its registers are
// there once.
TEST_F(RegisterFileBounds, OneNameInOneGroupKeepsTheLater)
{
    const QByteArray uart1 = "<peripheral><name>UART1</name><groupName>UART</groupName><baseAddress>%1</baseAddress>"
                             "<registers><register><name>DATA</name></register></registers></peripheral>\n";
    const QByteArray uart2 = "<peripheral><name>UART2</name><groupName>UART</groupName><baseAddress>0x9000"
                             "</baseAddress></peripheral>\n";
    const auto withBase = [&](const char* base) { return QByteArray(uart1).replace("%1", base); };
    {
        CRegisterTree tree;
        tree.ReadFiles({Device("twice.svd", withBase("0x1000") + uart2 + withBase("0x2000"))});
        EXPECT_EQ(CountOf(tree, RIK_PERIPHERAL), 2);
        EXPECT_EQ(AddressOf(tree, "Peripherals.UART.UART1.DATA"), 0x2000u);
        EXPECT_EQ(tree.itemsByKind.value(RIK_PERIPHERAL).count(QStringLiteral("UART1")), 1);
    }
    {
        // The same file under two names.
        CRegisterTree tree;
        const QString first = Device("first.svd", withBase("0x1000") + uart2);
        const QString second = Device("second.svd", withBase("0x3000") + uart2);
        tree.ReadFiles({first, second});
        EXPECT_EQ(CountOf(tree, RIK_PERIPHERAL), 2);
        EXPECT_EQ(CountOf(tree, RIK_REGISTER), 1);
        EXPECT_EQ(AddressOf(tree, "Peripherals.UART.UART1.DATA"), 0x3000u);
    }
}

// 20,000 derived peripherals each naming the next, the base last (each
// round of the former reading took one of them), and 20,000 in one loop.
TEST_F(RegisterFileBounds, LongDerivedFromChainsAndLoops)
{
    {
        CRegisterTree tree;
        const QByteArray chain = Numbered(20000, "<peripheral derivedFrom=\"D@\"><name>D#</name></peripheral>\n")
                                     .replace("\"D20000\"", "\"BASE\"")
                                 + "<peripheral><name>BASE</name><registers><register><name>R</name>"
                                   "</register></registers></peripheral>\n";
        tree.ReadFiles({Device("chain.svd", chain)});
        EXPECT_TRUE(Told().isEmpty()) << Shown().toStdString();
        EXPECT_EQ(CountOf(tree, RIK_PERIPHERAL), 20001);
        EXPECT_NE(tree.FindRegister("Peripherals.D0.R", true), nullptr);
    }
    {
        CRegisterTree tree;
        BoundsConsoleLines().clear();
        const QByteArray loop = Numbered(20000, "<peripheral derivedFrom=\"D@\"><name>D#</name></peripheral>\n")
                                    .replace("\"D20000\"", "\"D0\"")
                                + "<peripheral><name>OK</name></peripheral>\n";
        tree.ReadFiles({Device("loop.svd", loop)});
        const QStringList told = Told();
        ASSERT_EQ(told.size(), kSvdMaxFaultsTold + 1) << Shown().toStdString();
        EXPECT_TRUE(told[0].contains("peripheral \"D0\": derivedFrom \"D1\" leads round in a loop"))
            << told[0].toStdString();
        EXPECT_TRUE(told.last().contains("further elements that cannot be read are left out"));
        EXPECT_EQ(CountOf(tree, RIK_PERIPHERAL), 1);
    }
}

// Arrays of clusters without registers count each instance against the
// file's item limit: two nested 4,096-element arrays (a 581-byte file took
// 143 s) and three (never ended) stop at the limit with its message.
TEST_F(RegisterFileBounds, NestedArraysOfEmptyClustersStopAtTheLimit)
{
    const QByteArray open = "<cluster><name>C%s</name><dim>4096</dim><dimIncrement>4</dimIncrement>"
                            "<addressOffset>0</addressOffset>";
    for (int depth : {2, 3}) {
        SCOPED_TRACE(depth);
        QByteArray clusters;
        for (int i = 0; i < depth; ++i)
            clusters += open;
        for (int i = 0; i < depth; ++i)
            clusters += "</cluster>";
        CRegisterTree tree;
        BoundsConsoleLines().clear();
        const QString path = Device("clusters.svd", "<peripheral><name>P</name><registers>" + clusters
                                                        + "</registers></peripheral>");
        tree.ReadFiles({path});
        const QStringList told = Told();
        ASSERT_EQ(told.size(), 1) << Shown().toStdString();
        EXPECT_TRUE(told[0].contains("the file describes more than 500000 registers and fields"))
            << told[0].toStdString();
        EXPECT_TRUE(tree.failedFiles.contains(path));
        EXPECT_EQ(CountOf(tree, RIK_PERIPHERAL), 0);
    }
    // Arrays of empty clusters below the limit read as before: nothing of
    // them shows.
    CRegisterTree small;
    QByteArray few = open + open + "</cluster></cluster>";
    few.replace("4096", "16");
    small.ReadFiles({Device("small.svd", "<peripheral><name>P</name><registers>" + few
                                              + "<register><name>R</name></register></registers></peripheral>")});
    EXPECT_EQ(CountOf(small, RIK_REGISTER), 1);
}

// A read cancelled (the window closes) while a peripheral's clusters are
// read stops inside them: the file counts as failed and nothing of it is
// kept. Without a look at the flag in the cluster loops the 64 x 64 x 64
// empty instances would be walked and the file kept.
TEST_F(RegisterFileBounds, CancelStopsInsideAPeripheral)
{
    const QByteArray open = "<cluster><name>C%s</name><dim>64</dim><dimIncrement>4</dimIncrement>"
                            "<addressOffset>0</addressOffset>";
    const QByteArray clusters = open + open + open + "</cluster></cluster></cluster>";
    // The progress is told for the derived peripheral as it is counted and
    // again after its base is found, before its own registers are read.
    // Its registers are the empty clusters alone.
    const QString path = Device("cancel.svd", "<peripheral><name>BASE</name><registers><register><name>R</name>"
                                              "</register></registers></peripheral>\n"
                                              "<peripheral derivedFrom=\"BASE\"><name>P</name><registers>"
                                                  + clusters + "</registers></peripheral>");
    CRegisterTree whole;
    whole.ReadFiles({path});
    ASSERT_EQ(CountOf(whole, RIK_PERIPHERAL), 2);

    std::atomic<bool> cancel{false};
    CRegisterTree tree;
    int told = 0;
    tree.cancelRead = &cancel;
    tree.readProgress = [&](int) {
        // 1: the file; 2: BASE; 3: P counted; 4: P read.
        if (++told == 4)
            cancel.store(true);
    };
    tree.ReadFiles({path});
    EXPECT_EQ(told, 4);
    EXPECT_TRUE(tree.failedFiles.contains(path));
    EXPECT_EQ(CountOf(tree, RIK_PERIPHERAL), 0);
    EXPECT_TRUE(Told().isEmpty()) << "a cancelled read tells nothing";
}

// A field's derivedFrom: the base field's access, range and enumerated
// values, each unless the field gives its own.
TEST_F(RegisterFileBounds, FieldDerivedFrom)
{
    CRegisterTree tree;
    tree.ReadFiles({Device("fields.svd", R"(<peripheral><name>P</name><registers>
        <register><name>A</name><fields>
          <field><name>MODE</name><bitRange>[5:4]</bitRange><access>read-only</access>
            <enumeratedValues><enumeratedValue><name>OFF</name><value>0</value></enumeratedValue>
              <enumeratedValue><name>ON</name><value>1</value></enumeratedValue></enumeratedValues></field>
        </fields></register>
        <register><name>B</name><fields>
          <field derivedFrom="A.MODE"><name>MODE2</name></field>
          <field derivedFrom="A.MODE"><name>MODE3</name><bitOffset>8</bitOffset><bitWidth>2</bitWidth>
            <access>read-write</access><enumeratedValues><enumeratedValue><name>IDLE</name><value>2</value>
            </enumeratedValue></enumeratedValues></field>
          <field derivedFrom="NONE"><name>LOST</name><bitOffset>0</bitOffset></field>
        </fields></register></registers></peripheral>)")});
    const CRegister* b = tree.FindRegister("Peripherals.P.B", true);
    ASSERT_NE(b, nullptr);
    const CRegField* mode2 = nullptr;
    const CRegField* mode3 = nullptr;
    for (const CRegItem* child : b->children) {
        if (child->name == "MODE2")
            mode2 = AsField(child);
        if (child->name == "MODE3")
            mode3 = AsField(child);
        EXPECT_NE(child->name, "LOST");
    }
    ASSERT_NE(mode2, nullptr);
    ASSERT_NE(mode3, nullptr);
    EXPECT_EQ(mode2->mask, 0x30u);
    EXPECT_EQ(mode2->access, REG_ACCESS_READ_ONLY);
    EXPECT_EQ(mode2->enumValues.size(), 2);
    EXPECT_EQ(mode2->enumValues.value(1).name, "ON");
    EXPECT_EQ(mode3->mask, 0x300u);
    EXPECT_EQ(mode3->access, REG_ACCESS_READ_WRITE);
    ASSERT_EQ(mode3->enumValues.size(), 1);
    EXPECT_EQ(mode3->enumValues.value(2).name, "IDLE");
    const QStringList told = Told();
    ASSERT_EQ(told.size(), 1) << Shown().toStdString();
    EXPECT_TRUE(told[0].contains("derivedFrom \"NONE\" names no field of this file; field P.B.LOST is left out"))
        << told[0].toStdString();
}

// A file cut inside an end tag: one line, which says the file is left out.
TEST_F(RegisterFileBounds, FileCutInsideAnEndTag)
{
    const QByteArray head = "<device><name>DEV</name><peripherals>\n<peripheral><name>P</name><registers>\n"
                            "<register><name>R</name>";
    for (const char* cut : {"</regis", "</register></registers", "</register></",
                            "</register></registers></peripheral>\n</peri"}) {
        SCOPED_TRACE(cut);
        const QByteArray text = head + cut;
        const QString path = dir.filePath("cut.svd");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        CRegisterTree tree;
        BoundsConsoleLines().clear();
        tree.ReadFiles({path});
        const QStringList told = Told();
        ASSERT_EQ(told.size(), 1) << Shown().toStdString();
        EXPECT_FALSE(told[0].contains('\n')) << told[0].toStdString();
        EXPECT_TRUE(told[0].endsWith("; the file is left out")) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains("cut short")) << told[0].toStdString();
        EXPECT_TRUE(tree.failedFiles.contains(path));
    }
}

// Access texts without one meaning: each told once for the file.
TEST_F(RegisterFileBounds, EachUnknownAccessTextIsToldOnce)
{
    QByteArray registers;
    int n = 0;
    for (const char* access : {"odd", "odd", "strange", "read-write", "odd", "weird"}) {
        registers += "<register><name>R" + QByteArray::number(n) + "</name><addressOffset>"
                     + QByteArray::number(4 * n) + "</addressOffset><access>" + access + "</access></register>";
        ++n;
    }
    CRegisterTree tree;
    tree.ReadFiles({Device("access.svd", "<peripheral><name>P</name><registers>" + registers
                                             + "</registers></peripheral>")});
    const QStringList told = BoundsConsoleLines().filter("has no one meaning");
    ASSERT_EQ(told.size(), 3) << Shown().toStdString();
    EXPECT_TRUE(told[0].contains("access \"odd\""));
    EXPECT_TRUE(told[1].contains("access \"strange\""));
    EXPECT_TRUE(told[2].contains("access \"weird\""));
}

} // namespace
