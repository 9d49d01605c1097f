#pragma once
// The program open for the symbol tests: the firmware's debug information
// through the symbol layer, and the Arm core support plug-in for base-type
// sizes; gdb's answers on the same file.
#include "debuginfo/DwarfConstants.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "symbols/CSymbol.h"
#include "symbols/CTypeDesc.h"
#include "tests/support/TestSupport.h"
#include "tests/target/CoreModuleTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

namespace symbols_test {

// Runs the commands in one gdb session; one answer line per command when
// each prints one line.
inline QStringList Gdb(const QString& gdbPath, const QString& elf, const QStringList& commands)
{
    QStringList args{QStringLiteral("-batch")};
    for (const QString& c : commands)
        args << QStringLiteral("-ex") << c;
    return qtest_support::runTool(gdbPath, args << elf).trimmed().split(QLatin1Char('\n'));
}

// The value part of a "$1 = ..." or "type = ..." line.
inline QString GdbValue(const QString& line)
{
    return line.section(QStringLiteral(" = "), 1).trimmed();
}

struct GdbMember {
    QString name;
    U64 bitPosition = 0;
    U64 size = 0;
    U64 bitSize = 0;
};

// The top-level members of "ptype /o TYPE" in order; nested aggregates
// count as one member.
inline QList<GdbMember> GdbLayout(const QString& gdbPath, const QString& elf, const QString& type)
{
    static const QRegularExpression row(
        R"(^/\*\s+(?:(\d+)(?::\s*(\d+))?\s+\|)?\s+(\d+) \*/\s+(.*?)(\w+)(\[\d+\])*(?: : (\d+))?;$)");
    static const QRegularExpression opening(R"(^/\*\s+(\d+)\s+\|\s+(\d+) \*/\s+(struct|union) \w+ \{$)");
    static const QRegularExpression closing(R"(\} (\w+)(\[\d+\])*;)");
    QList<GdbMember> members;
    int depth = 0;
    GdbMember pending;
    for (const QString& line : Gdb(gdbPath, elf, {QStringLiteral("ptype /o ") + type})) {
        if (depth == 1) {
            if (auto m = opening.match(line); m.hasMatch()) {
                pending = {QString(), m.captured(1).toULongLong() * 8, m.captured(2).toULongLong(), 0};
                ++depth;
                continue;
            }
            if (auto m = row.match(line); m.hasMatch()) {
                members.append({m.captured(5), m.captured(1).toULongLong() * 8 + m.captured(2).toULongLong(),
                                m.captured(3).toULongLong(), m.captured(7).toULongLong()});
                continue;
            }
        }
        if (line.contains(QLatin1Char('{')))
            ++depth;
        if (line.contains(QLatin1Char('}'))) {
            --depth;
            if (depth == 1) {
                pending.name = closing.match(line).captured(1);
                members.append(pending);
            }
        }
    }
    return members;
}

class ProgramFixture : public ::testing::Test {
protected:
    // False (with the test skipped) when the firmware or the plug-in is
    // missing. core: the core support plug-in's core (the Cortex-M3's
    // unless a build needs another's registers).
    bool Open(const char* name, U32 core = core_test::kCortexM3)
    {
        elf = qtest_support::firmwarePath(QLatin1String(name));
        if (elf.isEmpty()) {
            skipReason = std::string("test firmware ") + name + " not built (no cross compiler)";
            return false;
        }
        session = std::make_unique<core_test::FirmwareSession>(elf, core);
        if (!session->ok()) {
            skipReason = "Arm core support plug-in not built";
            return false;
        }
        EXPECT_EQ(OpenProgramSymbols(elf), 0);
        return true;
    }

    void TearDown() override
    {
        CloseProgramSymbols();
        session.reset();
    }

    // The debug-information entry of a global variable: its definition
    // (the entry with an address) rather than a declaration of another unit.
    static ELF_SYM_HANDLE GlobalHandle(const QString& name)
    {
        ELF_SYM_HANDLE first = 0;
        for (ELF_SYM_HANDLE h : FindSymbolsByName(name, true, false, false, false, true)) {
            if (GetSymbolTag(h) != DW_TAG_variable || GetSymbolDisplayName(h, SYMBOL_NAME_PLAIN) != name)
                continue;
            if (GetSymbolAddress(h, true) != ~U64(0))
                return h;
            if (first == 0)
                first = h;
        }
        return first;
    }

    static CSymbol Global(const QString& name)
    {
        CSymbol s = CSymbol::CSymbolFromEntry(GlobalHandle(name), ~U64(0), -1, nullptr);
        s.MarkAsRoot();
        return s;
    }

    QString elf;
    std::string skipReason;
    std::unique_ptr<core_test::FirmwareSession> session;
};

// The result of one expression as its type makes it: signed, unsigned
// or floating, as a text.
inline QString ResultText(const CSymbol& r)
{
    bool ok = false;
    const U32 code = r.TypeDesc().GetBaseTypeCode();
    if (r.TypeDesc().GetDeclarators().isEmpty() && (code == BT_FLOAT || code == BT_DOUBLE)) {
        const double d = r.GetFloatValue(&ok);
        return ok ? QString::asprintf("%.9g", d) : QStringLiteral("<unread>");
    }
    if (r.GetTypeTag() == DW_TAG_pointer_type || !r.TypeDesc().GetDeclarators().isEmpty()) {
        const U64 v = r.GetUnsignedValue(&ok, false);
        return ok ? QStringLiteral("0x") + QString::number(v, 16) : QStringLiteral("<unread>");
    }
    if (r.GetBitSize() != 0) {
        const U64 v = r.GetUnsignedValue(&ok, true);
        const U64 bits = r.GetBitSize();
        if (ok && r.TypeDesc().IsSigned() && (v & (U64(1) << (bits - 1))) != 0)
            return QString::number(I64(v | (~U64(0) << bits)));
        return ok ? QString::number(v) : QStringLiteral("<unread>");
    }
    if (r.TypeDesc().IsSigned()) {
        const I64 v = r.GetSignedValue(&ok);
        return ok ? QString::number(v) : QStringLiteral("<unread>");
    }
    const U64 v = r.GetUnsignedValue(&ok, true);
    return ok ? QString::number(v) : QStringLiteral("<unread>");
}

} // namespace symbols_test

#define SYMBOLS_OPEN_OR_SKIP(name)                                                  \
    if (!Open(name))                                                              \
    GTEST_SKIP() << skipReason
