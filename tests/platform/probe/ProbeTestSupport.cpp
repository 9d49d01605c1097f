/*
 * Brings a simulated target into a known state, puts a program on it and waits for what it does. A
 * test connects first, which power-cycles and halts the core, then loads either a hand-assembled
 * image or the segments read from an ELF file, and starts the core itself. Waiting is done by
 * polling with a bound, so a hang becomes a failed test. Symbol addresses and instruction lengths
 * come from the text output of the cross tools, kept per ELF file for the life of the process; the
 * collected log lines are shared by the whole process too.
 */
#include "tests/platform/probe/ProbeTestSupport.h"

#include "tests/support/QemuGdbServer.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <chrono>
#include <cstring>
#include <thread>

namespace probe_test {

void CollectProbeLogLine(const char* text)
{
    // Copies the text, so the caller's buffer need not outlive the call.
    ProbeLogLines().emplace_back(text);
}

std::vector<std::string>& ProbeLogLines()
{
    // Created on first use and handed out by reference: lines pile up across tests until a caller
    // clears them.
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string> DownloadLinesLogged()
{
    std::vector<std::string> told;
    for (const std::string& line : ProbeLogLines()) {
        // Without its first letter the word matches both "Download" and "download".
        if (line.find("ownload") != std::string::npos)
            told.push_back(line);
    }
    return told;
}

std::vector<std::string> FlashDownloadLines(int flashBytes)
{
    if (flashBytes == 0)
        return {};
    return {"Downloaded " + std::to_string(flashBytes) + " bytes into flash"};
}

std::string Exec(const std::string& command)
{
    // Preset, so that a command which writes no answer is not taken for a success, which is an
    // empty one.
    char answer[256] = "not touched";
    TRAXOARM_ExecCommand(command.c_str(), answer, sizeof answer);
    return answer;
}

QString RunGdb(const QString& elf, const QStringList& commands)
{
    const QString gdb = qtest_support::toolPath(QStringLiteral("gdb-multiarch"));
    qtest_support::QemuGdbServer qemu;
    QString why;
    // QEMU is started only if gdb is there. The server object lives until the function returns, so
    // it outlasts the gdb run below.
    if (gdb.isEmpty() || !qemu.Start(elf, why))
        return {};
    // gdb carries out the -ex commands in order: symbols, connection, then the caller's commands.
    // -nx keeps the user's own gdb start-up files out of the result.
    QStringList args = {QStringLiteral("-batch"), QStringLiteral("-nx"), QStringLiteral("-ex"),
                        QStringLiteral("file ") + elf, QStringLiteral("-ex"),
                        QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort())};
    for (const QString& c : commands)
        args << QStringLiteral("-ex") << c;
    return qtest_support::runTool(gdb, args);
}

std::uint32_t GdbValue(const QString& output, const QString& tag)
{
    // The tag goes into the pattern unescaped, and the first match counts: "x=1f" with tag "x"
    // gives 31. A real value of all ones looks the same as a missing one.
    const QRegularExpression re(tag + QStringLiteral("=([0-9a-f]+)"));
    const auto m = re.match(output);
    return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0xFFFFFFFFu;
}

bool WaitHalted()
{
    // Bounded only to turn a hang into a failure.
    for (int i = 0; i < 20000; ++i) {
        // Zero and error codes alike mean "not yet". The 20,000 sleeps of 1 ms bound the wait at
        // 20 seconds or somewhat more.
        if (TRAXOARM_IsHalted() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TRAXOARM_DATA_EVENT DataEventRecord(std::uint32_t addr, std::uint32_t addrMask, std::uint8_t access,
    std::uint8_t accessMask, std::uint32_t data, std::uint32_t dataMask)
{
    TRAXOARM_DATA_EVENT ev{};
    ev.SizeOfStruct = sizeof ev;
    ev.Type = TRAXOARM_EVENT_TYPE_DATA_BP;
    ev.Addr = addr;
    ev.AddrMask = addrMask;
    ev.Data = data;
    ev.DataMask = dataMask;
    ev.Access = access;
    // The privilege bit is added to every mask, so callers give only the other access bits to
    // ignore.
    ev.AccessMask = accessMask | TRAXOARM_EVENT_ACCESS_MASK_PRIV;
    return ev;
}

bool WaitWordAtLeast(std::uint32_t addr, std::uint32_t value)
{
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t v = 0;
        std::uint8_t status = 1;
        // A failed read is simply tried again. The core runs on between polls and can skip past a
        // value, hence "at least" and not "equal".
        if (TRAXOARM_ReadMemU32(addr, 1, &v, &status) == 1 && v >= value)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

std::uint32_t ReadU32(std::uint32_t addr)
{
    std::uint32_t v = 0;
    std::uint8_t status = 1;
    EXPECT_EQ(TRAXOARM_ReadMemU32(addr, 1, &v, &status), 1) << std::hex << addr;
    return v;
}

std::uint64_t Pc()
{
    const std::uint32_t core = TRAXOARM_CORE_GetFound();
    // The two families number their registers differently; whatever is not RISC-V is read as
    // Cortex-M.
    const std::uint32_t index = TRAXOARM_CORE_FAMILY(core) == TRAXOARM_CORE_FAMILY_RISCV ? TRAXOARM_RV_REG_PC : TRAXOARM_CM_REG_PC;
    std::uint64_t pc = 0;
    EXPECT_EQ(TRAXO_ReadRegs_64(&index, &pc, nullptr, 1), 0);
    return pc;
}

namespace {

template <typename T>
bool Get(const QByteArray& data, qsizetype offset, T& value)
{
    // Subtracts only after the offset is known to lie within the data, so nothing overflows: of 52
    // bytes, 4 at offset 50 leave 2 and are refused.
    if (offset < 0 || offset > data.size() || data.size() - offset < qsizetype(sizeof(T)))
        return false;
    std::memcpy(&value, data.constData() + offset, sizeof(T));
    return true;
}

} // namespace

std::vector<Segment> LoadSegments(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = f.readAll();
    // 52 bytes is the size of a 32-bit ELF header; bytes 4 and 5 are its class (1: 32-bit) and
    // byte order (1: little-endian). The literal is split because "E" would otherwise be read as
    // part of the hex escape.
    if (data.size() < 52 || !data.startsWith("\x7F" "ELF") || data[4] != 1 || data[5] != 1)
        return {};
    std::uint32_t phoff = 0;
    std::uint16_t phentsize = 0;
    std::uint16_t phnum = 0;
    if (!Get(data, 28, phoff) || !Get(data, 42, phentsize) || !Get(data, 44, phnum) || phentsize < 32)
        return {};
    std::vector<Segment> segments;
    for (std::uint16_t i = 0; i < phnum; ++i) {
        const qsizetype ph = qsizetype(phoff) + qsizetype(i) * phentsize;
        std::uint32_t type = 0, offset = 0, paddr = 0, filesz = 0;
        // Offset 12 is the physical address, not the virtual one at 8: initialised data that runs
        // in RAM must be written where the start-up code copies it from.
        if (!Get(data, ph, type) || !Get(data, ph + 4, offset) || !Get(data, ph + 12, paddr) || !Get(data, ph + 16, filesz))
            return {};
        constexpr std::uint32_t kLoad = 1;
        // A segment without file bytes, such as one of zeroed data only, has nothing to write.
        if (type != kLoad || filesz == 0)
            continue;
        // One segment reaching past the end of the file rejects the whole file, so a test never
        // runs half a program.
        if (qsizetype(offset) > data.size() || data.size() - qsizetype(offset) < qsizetype(filesz))
            return {};
        Segment s{paddr, std::vector<std::uint8_t>(data.constData() + offset, data.constData() + offset + filesz)};
        segments.push_back(std::move(s));
    }
    return segments;
}

std::optional<std::uint32_t> SymbolAddress(const QString& nmTool, const QString& elf, const char* name)
{
    // One nm run per file: the tests ask for several symbols.
    static QHash<QString, QString> cache;
    // The key is the ELF path alone: a later call with another tool, or after the file has
    // changed, still gets the first output, even an empty one.
    auto it = cache.find(elf);
    if (it == cache.end())
        it = cache.insert(elf, qtest_support::runTool(nmTool, {elf}));
    const QString& out = *it;
    // Matches a line such as "00000104 T main". The anchors keep "main" from matching "main_loop".
    const QRegularExpression re(QStringLiteral("^([0-9a-fA-F]+) \\w %1$").arg(QRegularExpression::escape(QString::fromLatin1(name))),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(out);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toUInt(nullptr, 16);
}

int InstructionLength(const QString& objdumpTool, const QString& elf, std::uint32_t addr)
{
    // One objdump run per file, like nm above; a fixture can run it before
    // the simulator's threads start.
    static QHash<QString, QString> cache;
    auto it = cache.find(elf);
    if (it == cache.end())
        it = cache.insert(elf, qtest_support::runTool(objdumpTool, {QStringLiteral("-d"), elf}));
    // The address must begin a listed instruction; one in the middle of an instruction finds no
    // line and gives 0.
    const QString& out = *it;
    // "  1a4:\tb580      \tpush\t{r7, lr}" or "  1a4:\tf8d0 1234 \tldr..."
    const QRegularExpression re(QStringLiteral("^\\s*%1:\\t([0-9a-f ]+)\\t").arg(addr, 0, 16), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(out);
    if (!m.hasMatch())
        return 0;
    QString hex = m.captured(1);
    hex.remove(QLatin1Char(' '));
    // Two digits a byte: "b580" gives 2, "f8d0 1234" without its space gives 4.
    return int(hex.size() / 2);
}

void ProbeFixture::ConnectTo(const char* device)
{
    // Closing first lets a test change device midway. The device is named before opening, and
    // breakpoints and data events are cleared last, once the core is connected and halted.
    TRAXOARM_Close();
    ASSERT_EQ(Exec(std::string("device=") + device), "");
    ASSERT_EQ(TRAXOARM_Open(), nullptr);
    ASSERT_EQ(TRAXOARM_Connect(), 0);
    ASSERT_EQ(Exec("SimPowerCycle"), "");
    ASSERT_EQ(TRAXOARM_Halt(), 0);
    TRAXOARM_ClrBPEx(-1);
    TRAXOARM_ClrDataEvent(0xFFFFFFFFu);
}

void ProbeFixture::TearDown()
{
    // A test may have closed the connection itself. Otherwise whatever it set is undone here, also
    // after a failed ASSERT in its body.
    if (TRAXOARM_IsConnected()) {
        TRAXOARM_ClrBPEx(-1);
        TRAXOARM_ClrDataEvent(0xFFFFFFFFu);
        TRAXOARM_EnableSoftBPs(1);
    }
    TRAXOARM_Close();
    Exec("device=");
}

void ProbeFixture::LoadAndReset(std::uint32_t addr, const std::vector<std::uint8_t>& bytes)
{
    ASSERT_EQ(TRAXOARM_WriteMemEx(addr, std::uint32_t(bytes.size()), bytes.data(), 0), int(bytes.size()));
    // Reset comes after the write, because a Cortex-M core takes its stack pointer and start
    // address from the vector table at that moment.
    ASSERT_EQ(TRAXOARM_Reset(), 0);
}

// Leaves the core where it was: callers reset it themselves before they run the program.
void ProbeFixture::Download(const std::vector<Segment>& segments)
{
    ASSERT_FALSE(segments.empty());
    ASSERT_EQ(TRAXOARM_BeginDownload(0), 0);
    std::uint64_t total = 0;
    for (const Segment& s : segments) {
        ASSERT_EQ(TRAXOARM_WriteMemEx(s.addr, std::uint32_t(s.bytes.size()), s.bytes.data(), 0), int(s.bytes.size()));
        total += s.bytes.size();
    }
    ASSERT_EQ(TRAXOARM_EndDownload(), int(total));
}

std::vector<std::uint8_t> CortexMCountingLoop()
{
    std::vector<std::uint8_t> image(0x110, 0xFF);
    // Bit 0 of the reset vector selects Thumb state; execution starts at 0x100.
    const std::uint32_t vectors[2] = {0x20001000u, 0x00000101u};
    std::memcpy(image.data(), vectors, sizeof vectors);
    // The load at 0x102 counts from 0x104, its aligned PC, and adds 8 to reach the literal at
    // 0x10C; the nop fills the gap before it.
    const std::uint16_t code[] = {0x2000, 0x4902, 0x3001, 0x6008, 0xE7FC, 0xBF00};
    std::memcpy(image.data() + 0x100, code, sizeof code);
    const std::uint32_t literal = kCounterAddr;
    std::memcpy(image.data() + 0x10C, &literal, 4);
    return image;
}

std::vector<std::uint8_t> RiscVCountingLoop()
{
    // The counter's address is built into the code, 0x20000000 from lui plus 256 in the store, so
    // it must be changed together with kCounterAddr.
    const std::uint32_t code[] = {0x00000513u, 0x200005B7u, 0x00150513u, 0x10A5A023u, 0xFF9FF06Fu};
    std::vector<std::uint8_t> image(sizeof code);
    std::memcpy(image.data(), code, sizeof code);
    return image;
}

} // namespace probe_test
