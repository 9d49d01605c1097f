// The CPU register set description files the plug-ins name: well-formed,
// in the dialect the register window reads, and numbered the way the
// plug-ins read registers.
#include <gtest/gtest.h>

#include <QFile>
#include <QMap>
#include <QSet>
#include <QXmlStreamReader>

#include "platform/probe/Traxo.h"
#include "tests/platform/core/CorePluginLoader.h"
#include "tests/support/TestSupport.h"

namespace {

// A bit field of a register: offset is its lowest bit, width its number of bits. The width stays 0
// when the file gives none, which CheckRegisters rejects in a numbered register.
struct Field {
    QString name;
    unsigned offset = 0;
    unsigned width = 0;
};

struct Register {
    QString name;
    QString alias;
    QString group;
    QString id;
    // All ones marks a register without an index in the file, since 0 is a real index (R0, x0).
    qulonglong index = ~0ull;
    QVector<Field> fields;
};

// Takes decimal or 0x-prefixed text: "0x1F" gives 31, and "010" gives 10 because a leading zero
// does not mean octal. ok turns false on text that is no number, empty text included.
qulonglong Number(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    return t.startsWith("0x", Qt::CaseInsensitive) ? t.mid(2).toULongLong(ok, 16) : t.toULongLong(ok, 10);
}

// Reads groups/group/registers/register/fields/field; an empty error when
// the file is a CPU register set file.
QString ReadCpuFile(const QString& path, QVector<Register>* registers)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "cannot open " + path;
    // peek leaves the read position alone, so the XML reader below still starts at the first byte.
    // Both tags must begin within these 1000 bytes: a missing groups tag gives -1, which the
    // position of a found display name exceeds, so that fails as well.
    const QByteArray head = file.peek(1000).toLower();
    if (head.indexOf("<displayname>") < 0 || head.indexOf("<displayname>") > head.indexOf("<groups>"))
        return "no display name before the groups";
    QXmlStreamReader xml(&file);
    // The open elements from the root down. The parent decides whether a name belongs to a group,
    // a register or a field.
    QStringList path_;
    QString group;
    Register reg;
    Field field;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            if (path_.isEmpty() && name != "cpu")
                return "root is " + name;
            path_ << name;
            const QString parent = path_.size() > 1 ? path_[path_.size() - 2] : QString();
            if (name == "register")
                reg = Register{};
            else if (name == "field")
                field = Field{};
            else if (name == "name" || name == "aliasName" || name == "index" || name == "id" || name == "bitOffset"
                     || name == "bitWidth") {
                // readElementText also consumes the end tag, so the end branch below does not see
                // this element and its path_ entry has to be removed here.
                const QString text = xml.readElementText();
                path_.removeLast();
                bool ok = true;
                if (parent == "group" && name == "name")
                    group = text;
                else if (parent == "register" && name == "name")
                    reg.name = text;
                else if (parent == "register" && name == "aliasName")
                    reg.alias = text;
                else if (parent == "register" && name == "id")
                    reg.id = text;
                else if (parent == "register" && name == "index")
                    reg.index = Number(text, &ok);
                else if (parent == "field" && name == "name")
                    field.name = text;
                else if (parent == "field" && name == "bitOffset")
                    field.offset = unsigned(Number(text, &ok));
                else if (parent == "field" && name == "bitWidth")
                    field.width = unsigned(Number(text, &ok));
                if (!ok)
                    return "bad number " + text;
            }
        } else if (xml.isEndElement()) {
            const QString name = xml.name().toString();
            if (name == "register") {
                // group holds the last group name read, so in the file a group's name has to come
                // before its registers.
                reg.group = group;
                registers->push_back(reg);
            } else if (name == "field") {
                // The field joins the register that is still open; reg is reset only at the next
                // register's start tag.
                reg.fields.push_back(field);
            }
            path_.removeLast();
        }
    }
    // Malformed XML ends the loop too, since atEnd is true after an error; this tells it from a
    // normal end. Registers read before the error stay in the list.
    if (xml.hasError())
        return xml.errorString();
    return {};
}

// Every register has a unique index the plug-in reads it by, and fields
// that fit the 32-bit register without overlapping.
void CheckRegisters(const QVector<Register>& regs, const char* plugin, uint32_t coreId)
{
    // A failed ASSERT here or below returns from this function only; the calling test goes on,
    // already marked as failed.
    LoadedCorePlugin p = SetUpCorePlugin(plugin, coreId);
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    CoreStaticInfo info{};
    ASSERT_EQ(p.api.GetStaticCoreInfo(&info, sizeof(info)), 0);
    QSet<qulonglong> indexes;
    for (const Register& r : regs) {
        SCOPED_TRACE(r.name.toStdString());
        // A register read by name (a system register) has no number.
        if (!r.id.isEmpty())
            continue;
        // Fatal, because the all-ones default would otherwise enter the set and be compared as if
        // it were an index.
        ASSERT_NE(r.index, ~0ull);
        EXPECT_FALSE(indexes.contains(r.index)) << "index used twice";
        indexes.insert(r.index);
        EXPECT_LE(r.index, info.MaxProbeRegIndex);
        // Collects the bits claimed so far in this register; a field whose mask meets them
        // overlaps an earlier field.
        uint32_t used = 0;
        for (const Field& f : r.fields) {
            ASSERT_GE(f.width, 1u);
            ASSERT_LE(f.offset + f.width, 32u) << f.name.toStdString();
            // The shift is done in 64 bits because a width of 32 is out of range for a 32-bit 1.
            // Offset 28 and width 4 give 0xF moved up to 0xF0000000.
            const uint32_t mask = uint32_t(((1ull << f.width) - 1) << f.offset);
            EXPECT_EQ(used & mask, 0u) << f.name.toStdString() << " overlaps";
            used |= mask;
        }
    }
    // Core register 0, SP and PC read by the numbers the file gives them.
    EXPECT_TRUE(indexes.contains(qulonglong(p.api.GetProbeRegIndex(0))));
    // GetProbeRegIndex turns the plug-in's own register index into the number used for the probe,
    // and that number is what the file has to list.
    EXPECT_TRUE(indexes.contains(qulonglong(p.api.GetProbeRegIndex(info.SPRegIndex))));
    EXPECT_TRUE(indexes.contains(qulonglong(p.api.GetProbeRegIndex(info.PCRegIndex))));
}

TEST(CpuRegisterFile, CortexM)
{
    QVector<Register> regs;
    ASSERT_EQ(ReadCpuFile(qtest_support::sourceDir() + "/data/cpu/Cortex-M.xml", &regs), QString());
    CheckRegisters(regs, "Quelt_Arm", TRAXOARM_CORE_CORTEX_M3);
    QMap<QString, qulonglong> index;
    for (const Register& r : regs)
        index[r.name] = r.index;
    // A name's place in this list is its expected index: R0 is 0, PC is 15, xPSR is 16 and CONTROL
    // is 22.
    const char* const expected[] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "R8", "R9", "R10", "R11",
                                    "R12", "SP", "LR", "PC", "xPSR", "MSP", "PSP", "PRIMASK", "BASEPRI",
                                    "FAULTMASK", "CONTROL"};
    // The all-ones default makes a name the file lacks fail even for R0, where a default of 0
    // would pass.
    for (qulonglong i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
        EXPECT_EQ(index.value(expected[i], ~0ull), i) << expected[i];

    const Register* psr = nullptr;
    for (const Register& r : regs) {
        if (r.name == "xPSR")
            psr = &r;
    }
    ASSERT_NE(psr, nullptr);
    QMap<QString, Field> fields;
    for (const Field& f : psr->fields)
        fields[f.name] = f;
    const struct {
        const char* name;
        unsigned bit;
    } flags[] = {{"N", 31}, {"Z", 30}, {"C", 29}, {"V", 28}, {"Q", 27}, {"T", 24}};
    for (const auto& f : flags) {
        // Checked first because operator[] on this map inserts an empty field for a missing name,
        // which would then fail on its offset instead.
        ASSERT_TRUE(fields.contains(f.name)) << f.name;
        EXPECT_EQ(fields[f.name].offset, f.bit) << f.name;
        EXPECT_EQ(fields[f.name].width, 1u) << f.name;
    }
}

// The architecture files the Arm plug-in names: every register readable by
// the number the file gives it, on a core of that architecture's register
// set (the Cortex-M3's for the integer-only ones, the Cortex-M4's with FPU).
TEST(CpuRegisterFile, ArmArchitectures)
{
    const struct {
        const char* file;
        uint32_t core;
        int registers;
    } cases[] = {{"ARMv6-M.xml", TRAXOARM_CORE_CORTEX_M3, 21},
                 {"ARMv7-M.xml", TRAXOARM_CORE_CORTEX_M3, 23},
                 {"ARMv7-M-FPU.xml", TRAXOARM_CORE_CORTEX_M4, 56},
                 {"ARMv8-M.xml", TRAXOARM_CORE_CORTEX_M3, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        QVector<Register> regs;
        ASSERT_EQ(ReadCpuFile(qtest_support::sourceDir() + "/data/cpu/" + c.file, &regs), QString());
        // The count covers the whole file, registers read by name included, so a dropped or added
        // entry shows up here even when the remaining ones pass their checks.
        EXPECT_EQ(regs.size(), c.registers);
        CheckRegisters(regs, "Quelt_Arm", c.core);
    }
}

TEST(CpuRegisterFile, Rv32)
{
    QVector<Register> regs;
    ASSERT_EQ(ReadCpuFile(qtest_support::sourceDir() + "/data/cpu/RV32.xml", &regs), QString());
    CheckRegisters(regs, "Quelt_RISCV", TRAXOARM_CORE_RV32);
    // The position is the x number: x0 is zero, x2 is sp, x8 is s0 and x31 is t6.
    const char* const abi[32] = {"zero", "ra", "sp", "gp", "tp",  "t0",  "t1", "t2", "s0", "s1", "a0",
                                 "a1",   "a2", "a3", "a4", "a5",  "a6",  "a7", "s2", "s3", "s4", "s5",
                                 "s6",   "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    QMap<QString, Register> byName;
    for (const Register& r : regs)
        byName[r.name] = r;
    for (int i = 0; i < 32; ++i) {
        const QString name = QString("x%1").arg(i);
        ASSERT_TRUE(byName.contains(name)) << name.toStdString();
        EXPECT_EQ(byName[name].index, qulonglong(i));
        EXPECT_EQ(byName[name].alias, QString(abi[i]));
    }
    // value() gives a default Register for a missing name, so a file without pc is compared as all
    // ones.
    EXPECT_EQ(byName.value("pc").index, qulonglong(TRAXOARM_RV_REG_PC));
    // A CSR's index is a fixed base plus its CSR address, so mepc has to stand at the base plus
    // 0x341.
    const struct {
        const char* name;
        unsigned csr;
    } csrs[] = {{"mstatus", 0x300}, {"misa", 0x301}, {"mie", 0x304}, {"mtvec", 0x305}, {"mscratch", 0x340},
                {"mepc", 0x341},    {"mcause", 0x342}, {"mtval", 0x343}, {"mip", 0x344}, {"mhartid", 0xF14}};
    for (const auto& c : csrs)
        EXPECT_EQ(byName.value(c.name).index, qulonglong(TRAXOARM_RV_REG_CSR_BASE + c.csr)) << c.name;
}

} // namespace
