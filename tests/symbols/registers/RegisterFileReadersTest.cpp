// The SVD and CPU register set readers on small files written for each
// case, on the shipped files, and on a large generated SVD compared with
// an independent xml.etree reading of it.
#include "foundation/ConsoleHooks.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestSupport.h"
#include "symbols/registers/CRegisterTree.h"
#include "symbols/registers/RegisterFileReaders.h"
#include "symbols/registers/SvdElementReaders.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Writes register files as text into a temporary directory, has them read into a CRegisterTree and
// checks items, addresses, masks and console messages there. The tests reach the tree in two ways:
// through LoadSvdPeripheralFile for a single file, or through ReadFiles, which takes a list of
// files. Messages are gathered in the one static list returned here, so a test that counts them
// clears the list, sets a receiver, reads and then takes the receiver off again. Tests that loop
// over cases use a tree of their own for each case where leftovers of the one before would change
// the result. The last tests read files from the source tree and compare a generated file with a
// listing made by a Python script.
QStringList& ReaderConsoleLines()
{
    // Built on the first call and kept until the program ends. The receivers capture nothing and
    // reach the list through this function, so lines of an earlier test stay in it until a test
    // clears them.
    static QStringList lines;
    return lines;
}

// GoogleTest builds a new fixture object for each test, so dir and tree start empty each time. The
// console list is not part of the fixture and does carry over from test to test.
class RegisterFileReaders : public ::testing::Test {
protected:
    // Truncate lets a test write the same name again with other content, as
    // BinaryAndDontCareEnumeratedValues does with enum.svd. A failed open is only an EXPECT,
    // because ASSERT returns without a value and cannot stand in a function that returns a string.
    QString Write(const QString& name, const QByteArray& text)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The data may still be buffered here. The destructor of the local QFile closes the file
        // on return, so the caller can read the path at once.
        file.write(text);
        return path;
    }
    // A device file with the peripherals' text inside <peripherals>.
    QString Device(const QString& name, const QByteArray& peripherals)
    {
        return Write(name, "<device><name>DEV</name><size>32</size><resetValue>0x5</resetValue><access>read-only"
                           "</access><peripherals>"
                               + peripherals + "</peripherals></device>");
    }
    // Looks up by kind as well as name and gives null when there is no such peripheral, which some
    // tests check for.
    CRegItem* Peripheral(const char* name) { return tree.ItemOfKind(RIK_PERIPHERAL, QString::fromLatin1(name)); }
    // Names of the children of an item, in order.
    static QStringList Names(const CRegItem* item)
    {
        QStringList names;
        for (const CRegItem* c : item->children)
            names << c->name;
        return names;
    }
    // Looks at direct children only, so a register inside a cluster's group is not found this way
    // and needs a path lookup. The first child of that name wins. The parent is dereferenced at
    // once and must not be null.
    static const CRegister* Reg(const CRegItem* parent, const char* name)
    {
        for (const CRegItem* c : parent->children) {
            if (c->name == QLatin1String(name))
                return AsRegister(c);
        }
        return nullptr;
    }
    // The counterpart of Reg one level down, with the same rule: the register passed in must not
    // be null, while a name that is not there gives null.
    static const CRegField* Field(const CRegItem* reg, const char* name)
    {
        for (const CRegItem* c : reg->children) {
            if (c->name == QLatin1String(name))
                return AsField(c);
        }
        return nullptr;
    }
    // Kind and name together pick the root. The name alone would not do in every tree: in
    // CpuRegisterSetFile a group below the CPU root is called Peripherals as well.
    const CRegItem* PeripheralsRoot() const { return tree.ItemOfKind(RIK_PERIPHERAL_ROOT, "Peripherals"); }
    // Each register path found at its address, memory-mapped.
    void ExpectAddresses(std::initializer_list<std::pair<const char*, U64>> registers) const
    {
        for (const auto& [path, expected] : registers) {
            // The second argument asks for the exact case. CpuRegisterSetFile shows the
            // difference: "pc" is found with false, while "sysreg" with true does not find SYSREG.
            const CRegister* reg = tree.FindRegister(QString::fromLatin1(path), true);
            // ASSERT returns from this helper only. The paths after a missing one are then not
            // checked, but the calling test goes on.
            ASSERT_NE(reg, nullptr) << path;
            U64 address = 0;
            EXPECT_TRUE(GetItemAddress(reg, &address)) << path;
            EXPECT_EQ(address, expected) << path;
            EXPECT_TRUE(IsMemoryMappedRegister(reg)) << path;
        }
    }

    // Removed with all its files when the fixture is destroyed. Members go in reverse order, so
    // tree is gone before the files are.
    QTemporaryDir dir;
    CRegisterTree tree;
};

// Fixes which notations count as numbers. The suffixes are decimal (4k is 4000, not 4096), a
// leading zero does not mean octal (017 is 17), and both "#" and "0b" start a binary number (#101
// is 5). An x for a don't-care bit is refused here, although enumerated values accept it. Empty
// text, a bare "0x" and a blank between digits are refused as well.
TEST_F(RegisterFileReaders, NumberTexts)
{
    const struct {
        const char* text;
        bool ok;
        U64 value;
    } cases[] = {{"0x10", true, 16},       {"#101", true, 5},      {"4k", true, 4000}, {"1M", true, 1000000},
                 {"+12", true, 12},         {"017", true, 17},      {"#1x1", false, 0}, {"", false, 0},
                 {"08", true, 8},           {"00000010", true, 10}, {"0X1F", true, 31},
                 {"0xFFFFFFFFFFFFFFFF", true, U64_ALL_ONES}, {"12 3", false, 0}, {"0x", false, 0},
                 {"0b101", true, 5}, {"0B11", true, 3}, {"0b1x", false, 0}};
    for (const auto& c : cases) {
        // 99 is the value of no case, so a parser that reports success without storing a number
        // fails the comparison.
        U64 value = 99;
        EXPECT_EQ(ParseSvdNumberText(QString::fromLatin1(c.text), &value), c.ok) << c.text;
        // What a refused text leaves in the output is not part of the check.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Walks the checks a file passes before its peripherals are read: a minimum size, then the root
// element. The order matters, since the first load must leave the tree empty for the check that
// only the second one makes the root.
TEST_F(RegisterFileReaders, FileSizeAndRootElement)
{
    const QString nine = Write("nine.svd", "<device/>");
    // Makes sure the file really has the nine bytes that lie just below the limit, so that the
    // empty tree is due to the size and not to a failed write.
    ASSERT_EQ(QFileInfo(nine).size(), 9);
    LoadSvdPeripheralFile(tree, nine);
    EXPECT_TRUE(tree.groups.isEmpty());
    // Ten bytes are parsed: a device without peripherals still makes the root.
    LoadSvdPeripheralFile(tree, Write("ten.svd", "<DEVICE/> "));
    // The ten bytes are the nine of the tag and a trailing blank. The tag is written in capitals,
    // so this also shows that the root element's name is matched without regard to case.
    ASSERT_EQ(tree.groups.size(), 1);
    EXPECT_EQ(tree.groups[0]->name, "Peripherals");
    // The file was written as ten.svd, so loaded files are compared without regard to case.
    EXPECT_TRUE(tree.HasPeripheralFile(dir.filePath("TEN.svd")));

    ReaderConsoleLines().clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ReaderConsoleLines().append(text); });
    // Well-formed XML, long enough to be parsed, but with a root that is not a device. It has to
    // be refused for its tag alone.
    const QString svd = Write("other.svd", "<svd><peripherals/></svd>");
    LoadSvdPeripheralFile(tree, svd);
    // The fixture has no TearDown that does this, so each test that sets a receiver takes it off
    // itself.
    SetConsoleLineReceiver(nullptr);
    const QString logged = ReaderConsoleLines().join('\n');
    EXPECT_TRUE(logged.contains("Unsupported root node tag in SVD file " + svd)) << logged.toStdString();
    // A refused file is not entered among the loaded ones.
    EXPECT_FALSE(tree.HasPeripheralFile(svd));
}

TEST_F(RegisterFileReaders, DeviceDefaultsDerivedPeripheralsAndGroups)
{
    // B derives from C, which stands later, and so joins C's group; E from A
    // with registers and a group of its own. GA ends
    // with three peripherals, GB with only one.
    LoadSvdPeripheralFile(tree, Device("a.svd", R"(
        <peripheral derivedFrom="C"><name>B</name><baseAddress>0x2000</baseAddress></peripheral>
        <peripheral><name>A</name><groupName>GA</groupName><baseAddress>0x1000</baseAddress>
          <registers><register><name>CTRL</name><addressOffset>4</addressOffset>
            <fields><field><name>EN</name><bitRange>[7:4]</bitRange></field></fields></register></registers>
        </peripheral>
        <peripheral><name>C</name><groupName>GA</groupName><baseAddress>0x3000</baseAddress>
          <registers><register><name>DATA</name><size>16</size><addressOffset>8</addressOffset></register></registers>
        </peripheral>
        <peripheral derivedFrom="A"><name>E</name><groupName>GB</groupName>
          <registers><register><name>OWN</name></register></registers></peripheral>)"));
    // Kept over the second load below, which must add to this same root item and not build a new
    // one.
    const CRegItem* root = PeripheralsRoot();
    ASSERT_NE(root, nullptr);
    // GB held only E and was dissolved, so E hangs directly below the root. GA keeps its three
    // peripherals and stands before the loose one.
    EXPECT_EQ(Names(root), (QStringList{"GA", "E"}));
    // B is first in the file but last here, since it can only be completed once C has been read.
    // Inside a group the peripherals are not put in name order, unlike the loose ones below the
    // root.
    EXPECT_EQ(Names(root->children[0]), (QStringList{"A", "C", "B"}));

    const CRegister* data = Reg(Peripheral("B"), "DATA");
    ASSERT_NE(data, nullptr);
    // C's register gives 16 itself, which wins over the device's 32 and comes along to B.
    EXPECT_EQ(data->size, 16u);
    EXPECT_EQ(data->resetValue, 5u);             // from the device
    EXPECT_EQ(data->access, REG_ACCESS_READ_ONLY); // from the device
    // B's own base address, not the 0x3000 of C that it derives from.
    EXPECT_EQ(AsPeripheral(Peripheral("B"))->baseAddress, 0x2000u);
    // E has registers of its own, and these stand in place of A's: CTRL is not merged in beside
    // OWN.
    EXPECT_EQ(Names(Peripheral("E")), QStringList{"OWN"});
    const CRegField* en = Field(Reg(Peripheral("A"), "CTRL"), "EN");
    ASSERT_NE(en, nullptr);
    // [7:4] names the high bit first: bits 4 to 7, four ones shifted left by 4, give 0xF0.
    EXPECT_EQ(en->mask, 0xF0u);

    // A second file shares the root; groups first, then loose peripherals,
    // each sorted by name; of two peripherals of one name the later stays.
    // GB was dissolved, so F makes a group of its own that goes as well.
    LoadSvdPeripheralFile(tree, Device("b.svd", R"(
        <peripheral><name>AA</name></peripheral>
        <peripheral><name>ZZ</name><description>first</description></peripheral>
        <peripheral><name>ZZ</name><description>second</description></peripheral>
        <peripheral><name>F</name><groupName>GB</groupName></peripheral>)"));
    // E came from the first file and F from this one. Both named GB, but they do not meet in a new
    // group, because the first GB no longer exists when F is read.
    EXPECT_EQ(Names(root), (QStringList{"GA", "AA", "E", "F", "ZZ"}));
    EXPECT_EQ(root->children.last()->description, "second");
    // The lookup by name has to follow the replacement too; an entry left for the first ZZ would
    // point to an item that is no longer in the tree.
    EXPECT_EQ(Peripheral("ZZ"), root->children.last());
}

// Covers how array elements get names and offsets, and where an array is not expanded at all.
// Element i lies at the array's offset plus i times the increment, whatever its index text says.
TEST_F(RegisterFileReaders, RegisterArraysAndClusters)
{
    // R%s with index 3-6 starts naming at 3 but still starts at offset 0, so R3 is at 0 and R6 at
    // 12. N%s has no dimIndex and counts from 0. An increment of 1024 (K%s) is still expanded,
    // whereas 0 (Z%s) and 1025 (W%s) leave one register whose name keeps its "%s". The cluster has
    // no name, so its register names take the instance number as a suffix: CTRL_1 is at 0x100 +
    // 0x20 + 8 = 0x128.
    LoadSvdPeripheralFile(tree, Device("arrays.svd", R"(<peripheral><name>P</name><registers>
        <register><name>CH%s</name><dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>0-3</dimIndex>
          <addressOffset>0x10</addressOffset></register>
        <register><name>R%s</name><dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>3-6</dimIndex></register>
        <register><name>L%s</name><dim>4</dim><dimIncrement>4</dimIncrement><dimIndex>A,B,C,D</dimIndex></register>
        <register><name>N%s</name><dim>2</dim><dimIncrement>4</dimIncrement></register>
        <register><name>Z%s</name><dim>2</dim><dimIncrement>0</dimIncrement></register>
        <register><name>W%s</name><dim>2</dim><dimIncrement>1025</dimIncrement></register>
        <register><name>K%s</name><dim>2</dim><dimIncrement>1024</dimIncrement></register>
        <register><name>E%s</name><dim>0</dim><dimIncrement>4</dimIncrement></register>
        <cluster><dim>2</dim><dimIncrement>0x20</dimIncrement><addressOffset>0x100</addressOffset>
          <register><name>CTRL</name><addressOffset>8</addressOffset></register>
          <cluster><addressOffset>0x40</addressOffset><register><name>IN</name><addressOffset>4</addressOffset></register></cluster>
        </cluster></registers></peripheral>)"));
    const CRegItem* p = Peripheral("P");
    ASSERT_NE(p, nullptr);
    // A multimap, because both cluster instances bring a register named IN. It returns equal keys
    // with the latest insertion first, hence 0x164 before 0x144 below: 0x100 + 0x40 + 4 is 0x144
    // for instance 0, and 0x20 more for instance 1.
    QMultiMap<QString, U64> offsets;
    // Every child must be a register here, as the result of AsRegister is used unchecked. That
    // holds because clusters without a name put their registers straight below the peripheral; the
    // named clusters in VendorConstructs make groups instead.
    for (const CRegItem* c : p->children)
        offsets.insert(c->name, AsRegister(c)->addressOffset);
    const QMap<QString, U64> expected{{"CH0", 0x10}, {"CH1", 0x14}, {"CH2", 0x18}, {"CH3", 0x1C}, {"R3", 0},
                                      {"R4", 4},     {"R5", 8},     {"R6", 12},    {"LA", 0},     {"LB", 4},
                                      {"LC", 8},     {"LD", 12},    {"N0", 0},     {"N1", 4},     {"Z%s", 0},
                                      {"W%s", 0},    {"K0", 0},     {"K1", 1024},  {"CTRL_0", 0x108},
                                      {"CTRL_1", 0x128}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Needed beside the comparison that follows: value() gives 0 for a key that is not there,
        // which is also the expected offset of R3, LA, N0 and others.
        EXPECT_TRUE(offsets.contains(it.key())) << it.key().toStdString();
        EXPECT_EQ(offsets.value(it.key()), it.value()) << it.key().toStdString();
    }
    // A dim of 0 yields no first element.
    EXPECT_FALSE(offsets.contains("E0"));
    // A nested cluster adds its offset to the instance's and takes no
    // instance number of its own.
    EXPECT_EQ(offsets.values(QStringLiteral("IN")), (QList<U64>{0x164, 0x144}));
}

// One 64-bit register holds fields at and beyond each edge of the bit range, so wrong shifts show
// up as wrong masks. Two smaller registers then show what is derived from the fields as a whole
// and what a register without fields gets.
TEST_F(RegisterFileReaders, FieldsBitRangesAndEnumeratedValues)
{
    // The elements of RANGE follow one another for a reason: UNO repeats the value of ONE, OTHER
    // has no value at all, PATTERN covers several, and the last one has a value but no name, which
    // would reveal a name left over from PATTERN.
    LoadSvdPeripheralFile(tree, Device("fields.svd", R"(<peripheral><name>P</name><registers>
        <register><name>R</name><size>64</size><modifiedWriteValues>oneToClear</modifiedWriteValues>
          <writeConstraint><range><minimum>2</minimum></range></writeConstraint>
          <fields>
          <field><name>RANGE</name><bitRange>[7:4]</bitRange>
            <enumeratedValues>
              <enumeratedValue><name>ZERO</name><description>nothing</description><value>0</value></enumeratedValue>
              <enumeratedValue><name>ONE</name><value>1</value></enumeratedValue>
              <enumeratedValue><name>UNO</name><description>again</description><value>1</value></enumeratedValue>
              <enumeratedValue><name>OTHER</name><isDefault>true</isDefault></enumeratedValue>
              <enumeratedValue><name>PATTERN</name><value>#1x1</value></enumeratedValue>
              <enumeratedValue><value>3</value></enumeratedValue>
            </enumeratedValues></field>
          <field><name>LSBMSB</name><lsb>0</lsb><msb>31</msb><modifiedWriteValues>zeroToToggle</modifiedWriteValues></field>
          <field><name>WIDE</name><bitOffset>0</bitOffset><bitWidth>65</bitWidth></field>
          <field><name>ALL</name><bitOffset>0</bitOffset><bitWidth>64</bitWidth></field>
          <field><name>EDGE</name><bitOffset>64</bitOffset><bitWidth>1</bitWidth></field>
          <field><name>ZEROW</name><bitOffset>3</bitOffset><bitWidth>0</bitWidth></field>
          <field><name>TOP</name><bitOffset>63</bitOffset><bitWidth>1</bitWidth><access>rw</access></field>
          <field><name>B%s</name><dim>3</dim><dimIncrement>4</dimIncrement><bitOffset>40</bitOffset><bitWidth>2</bitWidth>
            <writeConstraint><writeAsRead>1</writeAsRead></writeConstraint></field>
          </fields></register>
        <register><name>S</name><access>nonsense</access>
          <fields><field><name>A</name><bitOffset>4</bitOffset><bitWidth>4</bitWidth></field>
                  <field><name>B</name><bitOffset>12</bitOffset><bitWidth>4</bitWidth></field></fields></register>
        <register><name>T</name><size>16</size></register>
        </registers></peripheral>)"));
    const CRegister* r = Reg(Peripheral("P"), "R");
    ASSERT_NE(r, nullptr);
    const CRegField* range = Field(r, "RANGE");
    ASSERT_NE(range, nullptr);
    // [7:4] gives the offset 4 and the width 7 - 4 + 1 = 4.
    EXPECT_EQ(range->bitOffset, 4);
    EXPECT_EQ(range->bitWidth, 4);
    EXPECT_EQ(range->mask, 0xF0u);
    // Ascending values, the later of two equal values, no entry for elements
    // without a value, a pattern for each value it covers (#1x1: 5 and 7),
    // and no name carried over to the next one.
    ASSERT_EQ(range->enumValues.keys(), (QList<U64>{0, 1, 3, 5, 7}));
    EXPECT_EQ(range->enumValues[7].name, "PATTERN");
    // ONE and UNO both have the value 1; the second takes the place of the first, with its
    // description.
    EXPECT_EQ(range->enumValues[1].name, "UNO");
    EXPECT_EQ(range->enumValues[1].description, "again");
    EXPECT_EQ(range->enumValues[3].name, QString());
    // The field names no write behaviour, so it takes the register's oneToClear. LSBMSB beside it
    // gives its own and keeps that.
    EXPECT_EQ(range->modifiedWriteValues, MWV_ONE_TO_CLEAR);             // inherited
    EXPECT_EQ(Field(r, "LSBMSB")->modifiedWriteValues, MWV_ZERO_TO_TOGGLE); // its own
    // lsb 0 and msb 31 count both ends: 31 - 0 + 1 = 32.
    EXPECT_EQ(Field(r, "LSBMSB")->bitWidth, 32);
    // 65 bits do not fit into a 64-bit register. The field stays in the tree but with mask and
    // width 0, so code that uses a field's mask must cope with 0.
    EXPECT_EQ(Field(r, "WIDE")->mask, 0u);
    EXPECT_EQ(Field(r, "WIDE")->bitWidth, 0);
    // The full width is an edge of its own: shifting a 64-bit one left by 64 is undefined in C++,
    // so the usual (1 << width) - 1 cannot produce this mask.
    EXPECT_EQ(Field(r, "ALL")->mask, U64_ALL_ONES);
    // Bit 64 is the first one past the end, while TOP at bit 63 is the last one that has a mask.
    EXPECT_EQ(Field(r, "EDGE")->mask, 0u);
    EXPECT_EQ(Field(r, "ZEROW")->mask, 0u);
    EXPECT_EQ(Field(r, "TOP")->mask, U64(1) << 63);
    // Field arrays keep the width and step the offset by the increment.
    const U64 arrayMasks[] = {U64(3) << 40, U64(3) << 44, U64(3) << 48};
    // Offsets 40, 44 and 48 come from bitOffset 40 and the increment 4, which counts bits for a
    // field and not bytes as for a register.
    for (int i = 0; i < 3; ++i) {
        // The temporary byte array lives until the end of the full expression, so the pointer is
        // valid throughout the call to Field.
        const CRegField* b = Field(r, QStringLiteral("B%1").arg(i).toLatin1().constData());
        ASSERT_NE(b, nullptr) << i;
        EXPECT_EQ(b->bitWidth, 2);
        EXPECT_EQ(b->mask, arrayMasks[i]);
        // The array's write constraint reaches each of its elements.
        EXPECT_EQ(b->writeConstraint.writeAsRead, 1);
    }
    // The register's own constraint; fields get their own or the default.
    EXPECT_EQ(r->writeConstraint.minimum, 2u);
    EXPECT_EQ(r->writeConstraint.maximum, U64_ALL_ONES);
    EXPECT_EQ(range->writeConstraint.minimum, 0u);
    EXPECT_EQ(range->writeConstraint.maximum, U64_ALL_ONES); // width 4: not 8, 16 or 32

    const CRegister* s = Reg(Peripheral("P"), "S");
    EXPECT_EQ(s->access, REG_ACCESS_READ_ONLY); // unknown text keeps the peripheral's
    // The field takes the access its register ended up with after the unknown text was passed
    // over.
    EXPECT_EQ(Field(s, "A")->access, REG_ACCESS_READ_ONLY);
    // Fields A (bits 4 to 7) and B (bits 12 to 15) leave a gap. The three values describe the span
    // from the lowest to the highest field bit: 15 - 4 + 1 = 12 bits from bit 4. The mask
    // therefore includes the gap and is 0xFFF0, not the 0xF0F0 of the two field masks joined.
    EXPECT_EQ(s->fieldsLsb, 4);
    EXPECT_EQ(s->fieldsWidth, 12);
    EXPECT_EQ(s->fieldsMask, 0xFFF0u);
    const CRegister* t = Reg(Peripheral("P"), "T");
    // Without fields the span is the whole register.
    EXPECT_EQ(t->fieldsLsb, 0);
    EXPECT_EQ(t->fieldsWidth, 16);
    // The default maximum follows the width here, 2^16 - 1 for 16 bits, unlike the four-bit field
    // above, whose maximum is all ones.
    EXPECT_EQ(t->writeConstraint.maximum, 0xFFFFu);
}

// Reads a CPU file together with an SVD file, since some results depend on both: the order of the
// two roots, and which question about loaded files each one answers.
TEST_F(RegisterFileReaders, CpuRegisterSetFile)
{
    // Each register tests one way of being found: R15 by number and alias, SYS by its id, and M1
    // and M2 inside a sub-group that exists only through their groupName.
    const QString cpu = Write("core.xml", R"(<CPU><groups>
        <group><name>Core</name><registers>
          <register><name>R0</name><index>0</index></register>
          <register><name>R15</name><index>0x0F</index><aliasName>PC</aliasName></register>
          <register><name>SYS</name><index>0x10</index><id>SYSREG</id></register>
          <register><name>M1</name><index>1</index><groupName>Mode</groupName></register>
          <register><name>M2</name><index>2</index><groupName>Mode</groupName></register>
        </registers></group>
        <group><name>Banked</name><size>16</size><iscpumodeitem>1</iscpumodeitem></group>
        <group><name>Text</name><iscpumodeitem>true</iscpumodeitem></group>
        <group derivedFrom="Core"><name>Copy</name></group>
        <group><name>Peripherals</name><peripherals><peripheral><name>NVIC</name><baseAddress>0xE000E100</baseAddress>
          <registers><register><name>ISER</name></register></registers></peripheral></peripherals></group>
      </groups></CPU>)");
    // The SVD file is named first on purpose, yet the CPU root has to come out as the first group.
    tree.ReadFiles({Device("dev.svd", "<peripheral><name>UART</name></peripheral>"), cpu});
    ASSERT_EQ(tree.groups.size(), 2);
    const CRegItem* root = tree.groups[0];
    EXPECT_EQ(root->kind, RIK_CPU_ROOT);
    EXPECT_EQ(tree.groups[1]->name, "Peripherals");
    // Copy, the group with a derivedFrom, is not in the list. The Peripherals group stays below
    // the CPU root and is a different item from the SVD root of the same name.
    EXPECT_EQ(Names(root), (QStringList{"Core", "Banked", "Text", "Peripherals"}));
    const CRegItem* core = root->children[0];
    // M1 and M2 do not appear beside the others: their common groupName gathers them below Mode,
    // which takes one place in the list.
    EXPECT_EQ(Names(core), (QStringList{"R0", "R15", "SYS", "Mode"}));
    EXPECT_EQ(Names(core->children[3]), (QStringList{"M1", "M2"}));
    // The file writes the index as 0x0F, so indexes accept hexadecimal as well.
    EXPECT_EQ(tree.registersByIndex.value(15)->name, "R15");
    // SYS has an index too, but it also has an id, and such a register is not entered by number.
    // It is reached through the id, as the lookup of SYSREG below shows.
    EXPECT_FALSE(tree.registersByIndex.contains(0x10));
    EXPECT_EQ(tree.registersByIndex.value(2)->name, "M2"); // sub-groups are numbered too
    // The register's name comes first and its alias after it.
    EXPECT_EQ(tree.GetRegisterNames(15), (QStringList{"R15", "PC"}));
    // Banked writes the flag as 1 and Text as the word true; only the number sets it.
    EXPECT_TRUE(static_cast<const CRegGroup*>(root->children[1])->cpuModeItem);
    EXPECT_FALSE(static_cast<const CRegGroup*>(root->children[2])->cpuModeItem);
    EXPECT_EQ(AsRegister(core->children[0])->size, 32u); // no size: the core register size
    // Peripherals inside a CPU file are read as well and hang below their group, not below the
    // root of the SVD file.
    EXPECT_EQ(Names(root->children[3]), QStringList{"NVIC"});
    // An empty path asks whether any file of that kind has been loaded.
    EXPECT_TRUE(tree.HasCpuRegisterFile(QString()));
    EXPECT_TRUE(tree.HasCpuRegisterFile(cpu));
    // Each file counts only for the kind it was read as, so the SVD file is not a CPU register
    // file.
    EXPECT_FALSE(tree.HasCpuRegisterFile(dir.filePath("dev.svd")));
    EXPECT_TRUE(tree.HasPeripheralFile(QString()));

    // Names and paths find items; a lone hash candidate must match by name.
    EXPECT_EQ(tree.FindItem("CPU.Core.R15", false), core->children[1]);
    // Found through the alias PC, and without regard to case because the second argument is false.
    EXPECT_EQ(tree.FindItem("pc", false), core->children[1]);
    EXPECT_EQ(tree.FindItem("SYSREG", true), core->children[2]);
    EXPECT_EQ(tree.FindItem("sysreg", true), nullptr);
    EXPECT_EQ(tree.FindItem("Core.R15", false), nullptr); // a partial path is no key
    // Core exists but is a group. FindRegister gives null for it, while FindItem below returns the
    // item whatever its kind.
    EXPECT_EQ(tree.FindRegister("Core", false), nullptr);
    EXPECT_EQ(tree.FindItem("Core", false), core);
}

// Constructs as vendors write them: derived registers, clusters and
// enumerated values, index ranges and lists, cluster defaults and names,
// one-bit fields, write-once access, zero-padded decimal numbers.
TEST_F(RegisterFileReaders, VendorConstructs)
{
    // The derived elements are placed to test the order of reading: BYTE1 stands before its base
    // BYTE0, so bases must be found after the whole file is known. Each derived element gives its
    // own offset and takes the rest from its base.
    LoadSvdPeripheralFile(tree, Device("vendor.svd", R"(<peripheral><name>P</name><baseAddress>0x40000000</baseAddress>
      <registers>
        <register><name>DATA</name><addressOffset>0</addressOffset><size>32</size><resetValue>00000010</resetValue>
          <fields><field><name>LOW</name><bitOffset>08</bitOffset><bitWidth>8</bitWidth>
            <enumeratedValues><name>LEVELS</name>
              <enumeratedValue><name>OFF</name><value>0</value></enumeratedValue>
              <enumeratedValue><name>ON</name><value>1</value></enumeratedValue></enumeratedValues></field>
            <field><name>MODE</name><bitOffset>16</bitOffset><bitWidth>2</bitWidth>
              <enumeratedValues derivedFrom="LEVELS"/></field>
            <field><name>FLAG</name><bitOffset>31</bitOffset></field></fields></register>
        <register derivedFrom="BYTE0"><name>BYTE1</name><addressOffset>5</addressOffset></register>
        <register><name>BYTE0</name><addressOffset>4</addressOffset><size>8</size><access>writeOnce</access>
          <displayName>Byte
            zero</displayName>
          <fields><field><name>B</name><bitOffset>0</bitOffset><bitWidth>4</bitWidth></field></fields></register>
        <register><name>R%s</name><dim>3</dim><dimIncrement>4</dimIncrement><dimIndex>A-C</dimIndex>
          <addressOffset>0x10</addressOffset></register>
        <register><name>Q%s</name><dim>3</dim><dimIncrement>4</dimIncrement><dimIndex>TX, RX, ER</dimIndex>
          <addressOffset>0x20</addressOffset></register>
        <cluster><name>CH%s</name><dim>2</dim><dimIncrement>0x2000</dimIncrement><addressOffset>0x1000</addressOffset>
          <size>16</size><resetValue>0x7</resetValue><access>read-only</access>
          <register><name>CTRL</name><addressOffset>2</addressOffset></register></cluster>
        <cluster derivedFrom="CH%s"><name>AUX</name><addressOffset>0x8000</addressOffset></cluster>
      </registers></peripheral>)"));
    const CRegItem* p = Peripheral("P");
    ASSERT_NE(p, nullptr);
    const CRegister* data = Reg(p, "DATA");
    ASSERT_NE(data, nullptr);
    // The zeros are padding: 00000010 is ten, neither octal 8 nor binary 2.
    EXPECT_EQ(data->resetValue, 10u);
    // The offset "08" is decimal as well, so eight bits from bit 8 make 0xFF00.
    EXPECT_EQ(Field(data, "LOW")->mask, 0xFF00u);
    EXPECT_EQ(Field(data, "FLAG")->mask, 0x80000000u); // bitOffset alone: one bit
    const CRegField* mode = Field(data, "MODE");
    ASSERT_NE(mode, nullptr);
    // MODE has no values of its own. Its derivedFrom names the set LEVELS, which belongs to
    // another field, LOW.
    EXPECT_EQ(mode->enumValues.value(1).name, "ON");

    // A byte-wide register derived from one that stands later keeps its
    // width and fields.
    const CRegister* byte1 = Reg(p, "BYTE1");
    ASSERT_NE(byte1, nullptr);
    EXPECT_EQ(byte1->size, 8u);
    EXPECT_EQ(byte1->addressOffset, 5u);
    EXPECT_EQ(Names(byte1), QStringList{"B"});
    // Taken from BYTE0, whose writeOnce is treated as write-only.
    EXPECT_EQ(byte1->access, REG_ACCESS_WRITE_ONLY);
    // The line break and the indentation in the file's text shrink to a single blank.
    EXPECT_EQ(Reg(p, "BYTE0")->displayName, "Byte zero");

    // A range of letters (A-C) and a list both name elements. The blanks after the commas in "TX,
    // RX, ER" do not become part of the names.
    for (const char* name : {"RA", "RB", "RC", "QTX", "QRX", "QER"})
        EXPECT_NE(Reg(p, name), nullptr) << name;
    // C is the third element: 0x10 + 2 * 4 = 0x18.
    EXPECT_EQ(Reg(p, "RC")->addressOffset, 0x18u);

    // Clusters: one group per instance, at any step, with the cluster's
    // defaults; the derived cluster has the base's registers.
    tree.LinkAndIndex();
    // The addresses add up the base, the cluster's offset, the instance's step and the register's
    // offset: CH1 is 0x40000000 + 0x1000 + 0x2000 + 2. A step of 0x2000 is far above the 1024 at
    // which register arrays stop being expanded, so that limit does not hold for clusters.
    const struct {
        const char* path;
        U64 address;
    } registers[] = {{"Peripherals.P.CH0.CTRL", 0x40001002},
                     {"Peripherals.P.CH1.CTRL", 0x40003002},
                     {"Peripherals.P.AUX.CTRL", 0x40008002}};
    for (const auto& r : registers) {
        const CRegister* reg = tree.FindRegister(r.path, true);
        ASSERT_NE(reg, nullptr) << r.path;
        U64 address = 0;
        EXPECT_TRUE(GetItemAddress(reg, &address)) << r.path;
        EXPECT_EQ(address, r.address) << r.path;
        // Size 16, reset value 7 and the access are set on the cluster CH%s alone. They win over
        // the device's 32 and 5, and reach AUX through its derivedFrom.
        EXPECT_EQ(reg->size, 16u) << r.path;
        EXPECT_EQ(reg->resetValue, 7u) << r.path;
        EXPECT_EQ(reg->access, REG_ACCESS_READ_ONLY) << r.path;
        EXPECT_TRUE(IsMemoryMappedRegister(reg)) << r.path;
    }
    // Registers of an SVD file have no CPU number. U32(-1), the largest U32, must not turn up as a
    // key for them, or a lookup by that number would find one of them.
    EXPECT_FALSE(tree.registersByIndex.contains(U32(-1)));
}

// Malformed files: one message naming file, line and element, and nothing
// of the file in the tree.
TEST_F(RegisterFileReaders, MalformedFilesAreReportedAndLeftOut)
{
    const QByteArray reg = "<register><name>R</name><addressOffset>0</addressOffset></register>";
    // A file that cannot be parsed, or describes more than any device has,
    // is left out whole; an element that cannot be read is left out alone
    // (one line for each element left out), and the peripheral OK stays.
    const QByteArray ok = "<peripheral><name>OK</name><registers>" + reg + "</registers></peripheral>";
    const struct {
        const char* name;
        QByteArray peripherals;
        const char* message;
        bool wholeFile;
        int lines;
    } cases[] = {
        {"number", "<peripheral><name>P</name><registers>\n<register><name>R</name>\n<size>abc</size>"
                   "</register></registers></peripheral>",
         "line 4, <size> of register \"R\": \"abc\" is not a number; register P.R is left out", false, 1},
        {"dim", "<peripheral><name>P</name><registers>\n<register><name>R%s</name><dim>-1</dim>"
                "<dimIncrement>4</dimIncrement></register></registers></peripheral>",
         "line 3, <dim> of register \"R%s\": \"-1\" is not a number; register P.R%s is left out", false, 1},
        {"endtag", "<peripheral><name>P</name><registers>\n<register><name>R</name></regster>"
                   "</registers></peripheral>",
         "line 3: end tag </regster> does not match the element it should close; the file is left out", true, 1},
        {"missing", "<peripheral><name>P</name></peripheral>\n<peripheral derivedFrom=\"NONE\"><name>Q</name>"
                    "</peripheral>",
         "line 3, peripheral \"Q\": derivedFrom \"NONE\" names no peripheral; peripheral Q is left out", false, 1},
        {"loop", "<peripheral><name>P</name></peripheral>\n<peripheral derivedFrom=\"B\"><name>A</name></peripheral>"
                 "<peripheral derivedFrom=\"A\"><name>B</name></peripheral>",
         "line 3, peripheral \"A\": derivedFrom \"B\" leads round in a loop; peripheral A is left out", false, 2},
        {"regloop", "<peripheral><name>P</name><registers>\n<register derivedFrom=\"S\"><name>R</name></register>"
                    "<register derivedFrom=\"R\"><name>S</name></register></registers></peripheral>",
         "line 3, register \"R\": derivedFrom \"S\" leads round in a loop; register P.R is left out", false, 2},
        {"regmissing", "<peripheral><name>P</name><registers>\n<register derivedFrom=\"X\"><name>R</name></register>"
                       "</registers></peripheral>",
         "line 3, register \"R\": derivedFrom \"X\" names no register of this file; register P.R is left out", false,
         1},
        {"truncated", "<peripheral><name>P</name><registers>\n" + reg, "line 3: the file ends inside an element (unexpected end of data); it looks cut short; the file is left out", true,
         1},
        // 4096 registers of 4096 fields each: far beyond any device.
        {"huge", "<peripheral><name>P</name><registers>\n<register><name>R%s</name><dim>4096</dim>"
                 "<dimIncrement>4</dimIncrement><fields><field><name>F%s</name><dim>4096</dim><dimIncrement>1</dimIncrement>"
                 "<bitOffset>0</bitOffset><bitWidth>1</bitWidth></field></fields></register></registers></peripheral>",
         "line 3, register \"R%s\": the file describes more than 500000 registers and fields", true, 1},
    };
    ReaderConsoleLines().clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ReaderConsoleLines().append(text); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tree for each case, since the cases use the same peripheral names and must not see
        // what an earlier file left.
        CRegisterTree fresh;
        ReaderConsoleLines().clear();
        QByteArray text = "<device><name>DEV</name>\n<peripherals>" + c.peripherals;
        // The truncated case gets neither the good peripheral nor the closing tags, so the data
        // ends while elements are still open. Comparing as QByteArray compares the text and not
        // two pointers.
        if (QByteArray(c.name) != "truncated")
            text += ok + "</peripherals></device>";
        const QString path = Write(QString::fromLatin1(c.name) + ".svd", text);
        fresh.ReadFiles({path});
        // Other console output is dropped here, so the count covers only what is said about SVD
        // files.
        const QStringList lines = ReaderConsoleLines().filter("SVD file");
        // Must stop the test on a wrong count, because the first line is read right after it.
        ASSERT_EQ(lines.size(), c.lines) << ReaderConsoleLines().join('\n').toStdString();
        EXPECT_TRUE(lines[0].contains("SVD file " + path + ", ")) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].contains(QString::fromLatin1(c.message))) << lines[0].toStdString();
        EXPECT_TRUE(ReaderConsoleLines().filter("Unsupported root node tag").isEmpty());
        // Holds in each case, though for different reasons: the register or its peripheral was
        // left out, the peripheral has no registers, or nothing of the file was kept.
        EXPECT_EQ(fresh.FindRegister("Peripherals.P.R", true), nullptr);
        EXPECT_EQ(fresh.FindRegister("Peripherals.Q.R", true), nullptr);
        // A file that lost single elements still counts as loaded; one left out whole does not.
        EXPECT_EQ(fresh.HasPeripheralFile(path), !c.wholeFile);
        EXPECT_EQ(fresh.FindRegister("Peripherals.OK.R", true) != nullptr, !c.wholeFile);
    }
    SetConsoleLineReceiver(nullptr);
}

// Enumerated values in binary, and patterns with don't-care bits, as the
// CMSIS-SVD schema writes them ("0b" or "#" with 0, 1 and x): a pattern
// names every value it covers, unless a value is named on its own.
TEST_F(RegisterFileReaders, BinaryAndDontCareEnumeratedValues)
{
    // <v> is a shorthand that the loop turns into enumeratedValue elements named V0, V1 and so on
    // in file order, so the names show which element won a value. In #x0x the first and last bit
    // are free, which gives 000, 001, 100 and 101: 0, 1, 4 and 5. Nine free bits would cover 2^9 =
    // 512 values, and such an element is dropped.
    const struct {
        const char* values;
        QList<U64> keys;
        QList<const char*> names;
    } cases[] = {
        {"<v>0b0</v><v>0b1</v><v>0b11</v>", {0, 1, 3}, {"V0", "V1", "V2"}},
        {"<v>0b1x</v>", {2, 3}, {"V0", "V0"}},
        {"<v>#x0x</v>", {0, 1, 4, 5}, {"V0", "V0", "V0", "V0"}},
        {"<v>3</v><v>0B1X</v>", {2, 3}, {"V1", "V0"}},          // the value named alone keeps its name
        {"<v>0b1x</v><v>0x3</v>", {2, 3}, {"V0", "V1"}},        // also when it comes later
        {"<v>+0b101</v>", {5}, {"V0"}},
        {"<v>0bxxxxxxxxx</v><v>1</v>", {1}, {"V1"}},             // 512 values: left out
        {"<v>0b2</v><v>1</v>", {1}, {"V1"}},                     // not a number: left out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.values);
        QByteArray values = c.values;
        int n = 0;
        // Replaces the first <v> in each round, so the numbers follow the order in the file. The
        // inserted text contains <value> but no <v>, so the loop ends.
        while (values.contains("<v>")) {
            values.replace(values.indexOf("<v>"), 3,
                           "<enumeratedValue><name>V" + QByteArray::number(n++) + "</name><value>");
        }
        values.replace("</v>", "</value></enumeratedValue>");
        CRegisterTree fresh;
        // The field is 12 bits wide, so the nine-bit pattern would fit into it; it is the number
        // of values that keeps it out.
        fresh.ReadFiles({Device("enum.svd", "<peripheral><name>P</name><registers><register><name>R</name>"
                                            "<addressOffset>0</addressOffset><fields><field><name>F</name>"
                                            "<bitOffset>0</bitOffset><bitWidth>12</bitWidth><enumeratedValues>"
                                                + values + "</enumeratedValues></field></fields></register>"
                                                           "</registers></peripheral>")});
        const CRegister* r = fresh.FindRegister("Peripherals.P.R", true);
        ASSERT_NE(r, nullptr);
        const CRegField* f = Field(r, "F");
        ASSERT_NE(f, nullptr);
        // The keys come out ascending whatever the order in the file, so the cases list them
        // sorted. A mismatch stops the test before names are compared by position.
        ASSERT_EQ(f->enumValues.keys(), c.keys);
        for (qsizetype i = 0; i < c.keys.size(); ++i)
            EXPECT_EQ(f->enumValues.value(c.keys[i]).name, c.names[i]) << c.keys[i];
    }
}

// One element that cannot be read is left out with a line naming the
// file, the line and the element's path; the rest of the file loads.
TEST_F(RegisterFileReaders, UnreadableElementsAreLeftOutAlone)
{
    // Added after the elements of each case, so that finding it proves that reading went on past
    // the bad one.
    const QByteArray good = "<register><name>GOOD</name><addressOffset>0</addressOffset></register>";
    const struct {
        const char* name;
        QByteArray registers;
        const char* message;
        const char* gone;
        const char* kept;
    } cases[] = {
        {"field", "<register><name>R</name><addressOffset>4</addressOffset><fields>\n"
                  "<field><name>BAD</name><bitOffset>x1</bitOffset></field>"
                  "<field><name>F</name><bitOffset>1</bitOffset></field></fields></register>",
         "line 3, <bitOffset> of field \"BAD\": \"x1\" is not a number; field P.R.BAD is left out", nullptr,
         "Peripherals.P.R"},
        {"enum", "<register><name>R</name><addressOffset>4</addressOffset><fields><field><name>F</name>"
                 "<bitOffset>1</bitOffset><enumeratedValues>\n<enumeratedValue><name>E</name><value>0b2</value>"
                 "</enumeratedValue></enumeratedValues></field></fields></register>",
         "line 3, <value> of enumeratedValue \"E\": \"0b2\" is not a number; enumeratedValue P.R.F.E is left out",
         nullptr, "Peripherals.P.R"},
        {"cluster", "<cluster><name>C</name>\n<addressOffset>0x1k0</addressOffset>" + good + "</cluster>",
         "line 3, <addressOffset> of cluster \"C\": \"0x1k0\" is not a number; cluster P.C is left out",
         "Peripherals.P.C.GOOD", nullptr},
        {"enumderived", "<register><name>R</name><addressOffset>4</addressOffset><fields><field><name>F</name>"
                        "<bitOffset>1</bitOffset>\n<enumeratedValues derivedFrom=\"NOPE\"/></field></fields></register>",
         "line 3, <enumeratedValues> of field \"F\": derivedFrom \"NOPE\" names no enumeratedValues of this file; "
         "enumeratedValues P.R.F is left out",
         nullptr, "Peripherals.P.R"},
    };
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ReaderConsoleLines().append(text); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver stays set for all cases, so the list is cleared for each one to keep the
        // count of one line exact.
        ReaderConsoleLines().clear();
        CRegisterTree fresh;
        const QString path = Write(QString::fromLatin1(c.name) + ".svd",
                                   "<device><name>DEV</name><peripherals><peripheral><name>P</name>\n<registers>"
                                       + c.registers + good + "</registers></peripheral></peripherals></device>");
        fresh.ReadFiles({path});
        const QStringList lines = ReaderConsoleLines().filter("SVD file");
        ASSERT_EQ(lines.size(), 1) << ReaderConsoleLines().join('\n').toStdString();
        // The message has to follow the path directly, so nothing may stand between the file and
        // the line number.
        EXPECT_TRUE(lines[0].contains("SVD file " + path + ", " + QString::fromLatin1(c.message)))
            << lines[0].toStdString();
        EXPECT_NE(fresh.FindRegister("Peripherals.P.GOOD", true), nullptr);
        // In the cluster case the path leads to a register inside the cluster that is good in
        // itself. It goes because the cluster around it cannot be placed without its offset.
        if (c.gone) {
            EXPECT_EQ(fresh.FindItem(c.gone, true), nullptr);
        }
        if (c.kept) {
            EXPECT_NE(fresh.FindRegister(c.kept, true), nullptr);
        }
    }
    SetConsoleLineReceiver(nullptr);
    // The field and the enumerated values of the field cases are what went.
    CRegisterTree again;
    // Both files are still in dir from the loop above and can be read again by name.
    again.ReadFiles({dir.filePath("field.svd"), dir.filePath("enum.svd")});
    const CRegister* r = again.FindRegister("Peripherals.P.R", true);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Names(r), QStringList{"F"});
    // The only enumerated value was the unreadable one; the field stays and its table is empty.
    EXPECT_TRUE(Field(r, "F")->enumValues.isEmpty());
}

// A bad element inside an array is left out in every element of the
// array; the first 50 are told a line each, the rest in one line.
TEST_F(RegisterFileReaders, ManyElementsLeftOutAreToldInShort)
{
    ReaderConsoleLines().clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ReaderConsoleLines().append(text); });
    // 64 instances with one bad register each make 64 elements left out: 50 lines of their own and
    // one closing line for the other 14, which is the 51 checked below.
    const QString path = Device("repeated.svd", "<peripheral><name>P</name><registers>"
                                                "<cluster><name>C[%s]</name><dim>64</dim><dimIncrement>0x10</dimIncrement>"
                                                "<addressOffset>0</addressOffset>"
                                                "<register derivedFrom=\"NONE\"><name>BAD</name><addressOffset>0</addressOffset></register>"
                                                "<register><name>GOOD</name><addressOffset>4</addressOffset></register>"
                                                "</cluster></registers></peripheral>");
    tree.ReadFiles({path});
    SetConsoleLineReceiver(nullptr);
    const QStringList lines = ReaderConsoleLines().filter("SVD file");
    ASSERT_EQ(lines.size(), 51) << ReaderConsoleLines().join('\n').toStdString();
    // The path shows the cluster's name as written, with its "%s", and not the number of the
    // instance.
    EXPECT_TRUE(lines[0].contains("derivedFrom \"NONE\" names no register of this file; register P.C[%s].BAD is left out"))
        << lines[0].toStdString();
    EXPECT_EQ(lines[50], "SVD file " + path + ": further elements that cannot be read are left out without a line each");
    // The last instance is complete apart from BAD, so stopping the messages does not stop the
    // reading.
    EXPECT_NE(tree.FindRegister("Peripherals.P.C[63].GOOD", true), nullptr);
    EXPECT_EQ(tree.FindRegister("Peripherals.P.C[0].BAD", true), nullptr);
}

// derivedFrom naming one element of an array ("P100PFS" of "P10%sPFS",
// dim 8), as register arrays and their derived registers are written.
TEST_F(RegisterFileReaders, DerivedFromAnArrayElement)
{
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ReaderConsoleLines().append(text); });
    ReaderConsoleLines().clear();
    QByteArray chain;
    // R0 derives from R1 ... R32 from R33: 33 bases, one more than allowed.
    for (int i = 0; i < 34; ++i) {
        // R33 ends the chain without a base. R1 then has the 32 bases R2 to R33, which is still
        // allowed, and R0 has one more. The offsets are 0x200 + 4 * i, so R1 lies at 0x204.
        chain += "<register" + (i < 33 ? " derivedFrom=\"R" + QByteArray::number(i + 1) + "\"" : QByteArray())
                 + "><name>R" + QByteArray::number(i) + "</name><addressOffset>0x" + QByteArray::number(0x200 + i * 4, 16)
                 + "</addressOffset></register>";
    }
    // The derived registers name their base in each form that must work: one element (P103PFS),
    // the last element with the peripheral's name before it (PFS.P107PFS), and the array itself
    // (P10%sPFS). P108PFS is one past the end of the array and must not be found.
    const QString path = Device("derived.svd", R"(<peripheral><name>PFS</name><baseAddress>0x40040800</baseAddress>
      <registers>
        <register><dim>8</dim><dimIncrement>4</dimIncrement><name>P10%sPFS</name><displayName>P10%sPFS</displayName>
          <addressOffset>0x040</addressOffset><size>32</size><access>read-write</access>
          <fields><field><name>PODR</name><bitOffset>0</bitOffset><bitWidth>1</bitWidth></field>
                  <field><name>PDR</name><bitOffset>2</bitOffset><bitWidth>1</bitWidth></field></fields></register>
        <register derivedFrom="P103PFS"><name>P110PFS</name><addressOffset>0x060</addressOffset></register>
        <register derivedFrom="PFS.P107PFS"><name>P111PFS</name><addressOffset>0x064</addressOffset></register>
        <register derivedFrom="P10%sPFS"><name>P112PFS</name><addressOffset>0x068</addressOffset></register>
        <register derivedFrom="P108PFS"><name>P113PFS</name><addressOffset>0x06C</addressOffset></register>
        <cluster><name>PORT[%s]</name><dim>2</dim><dimIncrement>0x20</dimIncrement><addressOffset>0x100</addressOffset>
          <register><name>OUT</name><addressOffset>0</addressOffset></register></cluster>
        <cluster derivedFrom="PORT[1]"><name>PORTX</name><addressOffset>0x180</addressOffset></cluster>
        )" + chain + R"(
      </registers></peripheral>)");
    tree.ReadFiles({path});
    SetConsoleLineReceiver(nullptr);
    // P103PFS is element 3 of the array: 0x40040800 + 0x040 + 3 * 4 = 0x4004084C. The derived
    // registers use their own offsets, so P110PFS lies at base plus 0x060 and not at the place of
    // P103PFS.
    ExpectAddresses({{"Peripherals.PFS.P103PFS", 0x4004084C}, {"Peripherals.PFS.P110PFS", 0x40040860},
                     {"Peripherals.PFS.P111PFS", 0x40040864}, {"Peripherals.PFS.P112PFS", 0x40040868},
                     {"Peripherals.PFS.PORTX.OUT", 0x40040980}, {"Peripherals.PFS.R1", 0x40040A04}});
    // The element's fields and name; the derived register's own name.
    const CRegister* p110 = tree.FindRegister("Peripherals.PFS.P110PFS", true);
    // The base is an array, but P110PFS comes out as one register with the fields of the element.
    EXPECT_EQ(Names(p110), (QStringList{"PODR", "PDR"}));
    EXPECT_EQ(p110->name, "P110PFS");
    // No element P108PFS (dim 8 ends at P107PFS): that register alone goes.
    EXPECT_EQ(tree.FindRegister("Peripherals.PFS.P113PFS", true), nullptr);
    const QString logged = ReaderConsoleLines().join('\n');
    EXPECT_TRUE(logged.contains("register \"P113PFS\": derivedFrom \"P108PFS\" names no register of this file; "
                                "register PFS.P113PFS is left out"))
        << logged.toStdString();
    // A chain one longer than the limit is too deep, not a loop.
    EXPECT_EQ(tree.FindRegister("Peripherals.PFS.R0", true), nullptr);
    EXPECT_TRUE(logged.contains("register \"R0\": derivedFrom \"R1\" starts a chain of more than 32 elements"))
        << logged.toStdString();
    // R0 is refused for the length of its chain, and the message must not blame a loop that does
    // not exist.
    EXPECT_FALSE(logged.contains("loop")) << logged.toStdString();
    // One line for P113PFS and one for R0; R1 to R33 and the other derived registers cause none.
    EXPECT_EQ(ReaderConsoleLines().filter("SVD file").size(), 2) << logged.toStdString();
}

// Arrays of peripherals: a "%s" name with dimIndex, and the "[%s]" form.
TEST_F(RegisterFileReaders, PeripheralArrays)
{
    // The dimension moves the base address: each UART lies 0x1000 after the one before, a step the
    // arrays of registers would not accept. LPUART derives from a single element, UARTB, and gives
    // its own base address.
    tree.ReadFiles({Device("arrays.svd", R"(
      <peripheral><name>UART%s</name><dim>3</dim><dimIncrement>0x1000</dimIncrement><dimIndex>A,B,C</dimIndex>
        <baseAddress>0x40010000</baseAddress>
        <registers><register><name>CTRL</name><addressOffset>8</addressOffset>
          <fields><field><name>EN</name><bitOffset>0</bitOffset></field></fields></register></registers></peripheral>
      <peripheral><name>TIM[%s]</name><dim>2</dim><dimIncrement>0x400</dimIncrement><baseAddress>0x40020000</baseAddress>
        <registers><register><name>CNT</name><addressOffset>0x24</addressOffset></register></registers></peripheral>
      <peripheral derivedFrom="UARTB"><name>LPUART</name><baseAddress>0x40030000</baseAddress></peripheral>
      <peripheral><name>NONE%s</name><dim>0</dim><dimIncrement>4</dimIncrement><baseAddress>0</baseAddress></peripheral>
      )")});
    // TIM[1].CNT is 0x40020000 + 0x400 + 0x24 = 0x40020424. LPUART.CTRL keeps the offset 8 of the
    // base's register but counts from 0x40030000.
    ExpectAddresses({{"Peripherals.UARTA.CTRL", 0x40010008}, {"Peripherals.UARTB.CTRL", 0x40011008},
                     {"Peripherals.UARTC.CTRL", 0x40012008}, {"Peripherals.TIM[0].CNT", 0x40020024},
                     {"Peripherals.TIM[1].CNT", 0x40020424}, {"Peripherals.LPUART.CTRL", 0x40030008}});
    EXPECT_EQ(Names(tree.FindRegister("Peripherals.UARTC.CTRL", true)), QStringList{"EN"});
    // NONE%s has a dim of 0 and leaves nothing behind, not even an item with the unexpanded name.
    EXPECT_EQ(Names(PeripheralsRoot()), (QStringList{"LPUART", "TIM[0]", "TIM[1]", "UARTA", "UARTB", "UARTC"}));
    EXPECT_EQ(Peripheral("UART%s"), nullptr);
}

// Blanks around names are no part of them, as XML readers of SVD take
// them; blanks inside stay.
TEST_F(RegisterFileReaders, NamesAreTrimmed)
{
    // The derivedFrom has a trailing blank too, so references must be trimmed like the names they
    // point to. INT needs both peripherals: with only one the group would be dissolved, and the
    // paths below would have no INT in them.
    tree.ReadFiles({Device("blanks.svd", "<peripheral><name> PFIC </name><groupName> INT </groupName>"
                                         "<baseAddress>0xE000E000</baseAddress><registers>"
                                         "<register><name> ADDR0</name><addressOffset>0x60</addressOffset>"
                                         "<aliasName>\tA0 </aliasName>"
                                         "<fields><field><name>EN \n</name><bitOffset>0</bitOffset></field></fields>"
                                         "</register>"
                                         "<cluster><name> CH </name><addressOffset>0x100</addressOffset>"
                                         "<register><name>\n  CTRL\n</name><addressOffset>0</addressOffset></register>"
                                         "</cluster></registers></peripheral>"
                                         "<peripheral derivedFrom=\"PFIC \"><name> PFIC2</name><groupName>INT</groupName>"
                                         "<baseAddress>0xE000F000</baseAddress></peripheral>")});
    // The last entry, A0, is an alias and no path; the tab and the blank around it must be gone
    // for it to be found.
    for (const char* path : {"Peripherals.INT.PFIC.ADDR0", "Peripherals.INT.PFIC2.ADDR0", "Peripherals.INT.PFIC.CH.CTRL", "A0"}) {
        EXPECT_NE(tree.FindRegister(path, true), nullptr) << path;
    }
    const CRegister* addr0 = tree.FindRegister("Peripherals.INT.PFIC.ADDR0", true);
    ASSERT_NE(addr0, nullptr);
    EXPECT_EQ(Names(addr0), QStringList{"EN"});
    EXPECT_EQ(addr0->aliasName, "A0");
}

// Access texts: the CMSIS-SVD tokens, and vendors' spellings that have one
// meaning; any other text keeps the inherited access, each text told once
// per file.
TEST_F(RegisterFileReaders, VendorAccessSpellings)
{
    // The accepted spellings differ in case, in the separator (hyphen, underscore, slash, blank or
    // none) and in surrounding blanks. The peripheral's access is write-only while Device sets
    // read-only, so the last three rows also show that the nearest enclosing value is the one
    // kept.
    const struct {
        const char* text;
        U32 access;
    } cases[] = {{"read-only", REG_ACCESS_READ_ONLY},   {"write-only", REG_ACCESS_WRITE_ONLY},
                 {"read-write", REG_ACCESS_READ_WRITE}, {"writeOnce", REG_ACCESS_WRITE_ONLY},
                 {"read-writeOnce", REG_ACCESS_READ_WRITE}, {"write", REG_ACCESS_WRITE_ONLY},
                 {"read", REG_ACCESS_READ_ONLY},         {"write-read", REG_ACCESS_READ_WRITE},
                 {"Read/Write", REG_ACCESS_READ_WRITE},  {"read_only", REG_ACCESS_READ_ONLY},
                 {" WRITE ONLY ", REG_ACCESS_WRITE_ONLY}, {"readonly", REG_ACCESS_READ_ONLY},
                 // No one meaning: the peripheral's write-only stays.
                 {"read-only_write-only", REG_ACCESS_WRITE_ONLY}, {"nonsense", REG_ACCESS_WRITE_ONLY},
                 {"read-execute", REG_ACCESS_WRITE_ONLY}};
    QByteArray registers;
    int n = 0;
    for (const auto& c : cases) {
        registers += "<register><name>R" + QByteArray::number(n) + "</name><addressOffset>" + QByteArray::number(n * 4)
                     + "</addressOffset><access>" + c.text + "</access></register>";
        ++n;
    }
    ReaderConsoleLines().clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { ReaderConsoleLines().append(text); });
    tree.ReadFiles({Device("access.svd", "<peripheral><name>P</name><access>write-only</access><registers>" + registers
                                             + "</registers></peripheral>")});
    SetConsoleLineReceiver(nullptr);
    n = 0;
    for (const auto& c : cases) {
        // n starts again from 0 and rises in step with the table, so register Rn belongs to row n.
        const CRegister* reg = Reg(Peripheral("P"), QByteArray("R" + QByteArray::number(n++)).constData());
        ASSERT_NE(reg, nullptr) << c.text;
        EXPECT_EQ(reg->access, c.access) << c.text;
    }
    const QStringList told = ReaderConsoleLines().filter("access \"");
    // Only the three texts without one meaning are told. The count has to be right before the
    // entries are read by position.
    ASSERT_EQ(told.size(), 3) << ReaderConsoleLines().join('\n').toStdString();
    EXPECT_TRUE(told[0].contains("access \"read-only_write-only\" has no one meaning")) << told[0].toStdString();
    EXPECT_TRUE(told[1].contains("access \"nonsense\" has no one meaning")) << told[1].toStdString();
    EXPECT_TRUE(told[2].contains("access \"read-execute\" has no one meaning")) << told[2].toStdString();
    // The accepted spellings cause no message about the file at all.
    EXPECT_EQ(ReaderConsoleLines().filter("SVD file").size(), 3);
}

// A long load tells its progress as it goes, file by file and peripheral
// by peripheral, so the window can show it.
TEST_F(RegisterFileReaders, ReadingTellsItsProgress)
{
    QByteArray peripherals;
    for (int i = 0; i < 50; ++i)
        peripherals += "<peripheral><name>P" + QByteArray::number(i) + "</name></peripheral>";
    QList<int> told;
    // The callback keeps a reference to told, a local that is destroyed before tree is. That works
    // because no read is started after this test's own.
    tree.readProgress = [&told](int permille) { told.append(permille); };
    tree.ReadFiles({Device("one.svd", peripherals), Device("two.svd", "<peripheral><name>Q</name></peripheral>")});
    // One call for each of the 50 peripherals of the first file would give 50, so the calls for
    // files must come on top.
    ASSERT_GT(told.size(), 50);
    // Equal neighbours are allowed: the progress may stand still but must not go back when the
    // second file starts.
    EXPECT_TRUE(std::is_sorted(told.cbegin(), told.cend()));
    EXPECT_EQ(told.first(), 0);
    // The values count thousandths over all files together, so with the second of two files begun
    // at least half is done.
    EXPECT_GE(told.last(), 500);
    EXPECT_LE(told.last(), 1000);
}

// The shipped files: every group read, numbered registers found by number.
TEST_F(RegisterFileReaders, ShippedFiles)
{
    const QString data = qtest_support::sourceDir() + "/data/";
    // The SVD entry has no numbered register. For it only the reading itself is checked here, and
    // single registers of it further down.
    const struct {
        const char* file;
        int registers;
        const char* numbered;
        U32 number;
    } cases[] = {{"cpu/ARMv6-M.xml", 21, "xPSR", 16},          {"cpu/ARMv7-M.xml", 23, "CONTROL", 22},
                 {"cpu/ARMv7-M-FPU.xml", 56, "FPSCR", 55},       {"cpu/ARMv8-M.xml", 25, "PC", 15},
                 {"cpu/Cortex-M.xml", 23, "MSP", 17},            {"cpu/RV32.xml", 55, "pc", 32},
                 {"cpu/RV64.xml", 55, "x1", 1},                  {"svd/MPS2_AN385.svd", 0, nullptr, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CRegisterTree shipped;
        shipped.ReadFiles({data + c.file});
        ASSERT_FALSE(shipped.groups.isEmpty());
        if (c.numbered) {
            EXPECT_EQ(int(shipped.groups[0]->registerCount), c.registers);
            // value() gives null for a number that is not there, so this check has to stop the
            // test before the name is read.
            ASSERT_NE(shipped.registersByIndex.value(c.number), nullptr);
            EXPECT_EQ(shipped.registersByIndex.value(c.number)->name, c.numbered);
        }
    }
    CRegisterTree board;
    board.ReadFiles({data + "svd/MPS2_AN385.svd"});
    const CRegister* ctrl = board.FindRegister("Peripherals.UART.UART3.CTRL", true);
    ASSERT_NE(ctrl, nullptr);
    U64 address = 0;
    ASSERT_TRUE(GetItemAddress(ctrl, &address));
    EXPECT_EQ(address, 0x40007008u);
    // The path goes through an element of a cluster array, whose index is part of the group's
    // name.
    const CRegister* load = board.FindRegister("Peripherals.DUALTIMER.TIMER[1].LOAD", true);
    ASSERT_NE(load, nullptr);
    ASSERT_TRUE(GetItemAddress(load, &address));
    EXPECT_EQ(address, 0x40002020u);
    EXPECT_EQ(board.FindRegister("Peripherals.UART.UART0.DATA", true)->readAction, RA_MODIFY);
}

// A generated device file of thousands of registers against xml.etree.
TEST_F(RegisterFileReaders, LargeFileMatchesXmlEtree)
{
    // Without an interpreter the test is skipped and not failed.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not installed";
    const QString svd = dir.filePath("large.svd");
    const QString expectedPath = dir.filePath("expected.txt");
    // One run of the script writes both the device file and the list it should lead to, so the two
    // always belong together. The seed is fixed and not drawn anew for each run.
    const qtest_support::ProgramRun gen =
        qtest_support::runProgram(python, {qtest_support::sourceDir() + "/bench/gen_large_svd.py", "--out", svd,
                                           "--peripherals", "60", "--registers", "40", "--seed", "7", "--expected",
                                           expectedPath});
    // Stops here with the script's own error text, since without its two files the comparison has
    // nothing to work on.
    ASSERT_EQ(gen.exitCode, 0) << gen.standardError.toStdString();

    tree.ReadFiles({svd});
    QStringList lines;
    int registers = 0;
    // The visit covers items of every kind. Those that are no registers give null from AsRegister
    // and are passed over.
    tree.ForEachItem([&](CRegItem* item) {
        const CRegister* reg = AsRegister(item);
        if (!reg || !IsMemoryMappedRegister(reg))
            return;
        ++registers;
        U64 address = 0;
        GetItemAddress(reg, &address);
        // The register's path below its peripheral: clusters are levels.
        QString path = reg->name;
        // Climbs through the groups that clusters make and puts their names in front, joined by
        // dots. The loop ends at the first item of another kind, the peripheral, whose name goes
        // into a column of its own.
        const CRegItem* up = reg->parent;
        for (; up && up->kind == RIK_REG_GROUP; up = up->parent)
            path = up->name + '.' + path;
        // Only the digits are put in capitals, so the prefix stays a small "0x" as in the expected
        // list.
        const QString head = (up ? up->name : QString()) + ' ' + path + " 0x" + QString::number(address, 16).toUpper();
        // A register without fields would otherwise leave no line, and its loss would go
        // unnoticed. It gets "-" in place of a field name and the mask 0x0.
        if (reg->children.isEmpty())
            lines << head + " - 0x0";
        for (const CRegItem* child : reg->children)
            lines << head + ' ' + child->name + " 0x" + QString::number(AsField(child)->mask, 16).toUpper();
    });
    // The tree orders its items differently from the file, so both sides can only be compared line
    // by line in sorted order. The expected list is used as the script wrote it.
    lines.sort();
    QFile file(expectedPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Skipping empty parts drops the piece after a final line break, which would make the counts
    // differ by one.
    const QStringList expected = QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // 60 peripherals with 40 registers each would be 2400. The lower bound guards against a
    // comparison of two short lists that happen to agree.
    EXPECT_GT(registers, 2000);
    // Has to hold before the loop, which reads both lists with the same index.
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], expected[i]) << "line " << i;
}

} // namespace
