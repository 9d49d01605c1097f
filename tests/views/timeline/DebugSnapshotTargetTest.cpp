// Debug snapshots of the simulated Cortex-M3 with the test firmware in
// flash: a halted program is saved and loaded back into the target, and a
// load without a target fills the data manager's caches.
#include "foundation/CAddrRange.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"
#include "tests/target/SimDeviceFixture.h"
#include "tests/target/snapshot/SnapshotTestSupport.h"
#include "target/snapshot/DebugSnapshot.h"
#include "views/timeline/ProgramSnapshotHost.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace snapshot_test;

namespace {

// Saves snapshots of a simulated device and loads them back, comparing file, target memory,
// registers and caches with known contents. The fixture downloads the firmware, writes a byte
// pattern and five register values, and installs a host that tells the snapshot code what to save.
// Tests then save, change or disconnect the target, load, and read back. Device access in the
// helpers goes through Locked. Snapshot items, host and data manager are shared state, which
// TearDown releases before the device itself goes.
constexpr U64 kSnapRam = 0x20000200;
constexpr U32 kSnapRamSize = 0x100;
// The order matters: entry i belongs to values[i], to item i of the file and to element i of what
// ReadTargetRegisters returns.
const std::vector<U32> kSnapRegisters = {0, 1, 2, 3, 12};

// The program's host, with the item a project's OnSnapshotSave handler
// would add through the snapshot script commands, and the dialog's
// selection.
class SnapTargetHost final : public ProgramSnapshotHost {
public:
    // Known only after the firmware is downloaded, so the fixture sets it before a test saves.
    U64 flashSize = 0;

    // The base class runs first and its result is passed on. The two items give only a place and a
    // size, 16 bytes at 0x20000210 and register 2 with 8 bytes; their contents are taken from the
    // target during the save.
    int SaveBegin(U32 mask) override
    {
        const int result = ProgramSnapshotHost::SaveBegin(mask);
        AddSnapshotMemoryItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_MEMORY, kSnapRam + 0x10, 16});
        AddSnapshotMemoryItem({SNAPSHOT_ITEM_SCRIPT | SNAPSHOT_ITEM_CPU_REGISTER, 2, 8});
        return result;
    }
    SnapshotSelection Selection() override
    {
        SnapshotSelection s;
        s.registers = QList<U32>(kSnapRegisters.begin(), kSnapRegisters.end());
        // The SysTick registers: never written back to a target.
        s.registerRanges = {CAddrRange{0xE000E010, 16}};
        s.memoryRegions = {CAddrRange{0, flashSize}, CAddrRange{kSnapRam, kSnapRamSize}};
        return s;
    }
};

class SnapshotOnTarget : public target_test::SimDevice {
protected:
    void SetUp() override
    {
        SimDevice::SetUp();
        // A skip or a fatal failure returns only from the base class's SetUp, so it has to be
        // checked here before the device is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Register writes go through the core support plug-in.
        ASSERT_TRUE(SetupCore());
        image = DownloadFirmware();
        if (image.isEmpty())
            GTEST_SKIP() << "test firmware cm3_O0 not built";
        CDeviceDataManager::Instance()->ResetCaches();
        static SnapTargetHost host;
        host.flashSize = U64(image.size());
        SetSnapshotHostServices(&host);
        // i * 7 takes all 256 byte values once, as 7 is odd, so data read from a wrong offset
        // cannot match. The pattern starts A5, A2.
        for (U32 i = 0; i < kSnapRamSize; ++i)
            pattern.append(char(0xA5 ^ (i * 7)));
        values = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0xC0C0C0C0};
        WriteTarget(pattern, values);
    }

    // Runs even when SetUp returned early, so nothing here may rely on the host or the pattern
    // having been set. Items kept from a load would otherwise be found by the next test.
    void TearDown() override
    {
        ClearSnapshotItems();
        SetSnapshotHostServices(nullptr);
        CDeviceDataManager::DeleteInstance();
        SimDevice::TearDown();
    }

    // regs needs one value for each entry of kSnapRegisters, whose size is the count passed on. A
    // memory write returns the number of bytes, a register write 0 on success.
    void WriteTarget(const QByteArray& ram, const std::vector<U64>& regs)
    {
        Locked([&] {
            EXPECT_EQ(device->WriteMem(kSnapRam, U32(ram.size()), 0, 0, 0, nullptr,
                                       reinterpret_cast<const U8*>(ram.constData())),
                      ram.size());
            EXPECT_EQ(device->WriteRegs(U32(kSnapRegisters.size()), kSnapRegisters.data(), regs.data()), 0);
            return 0;
        });
    }

    // Asks the device itself and not CDeviceDataManager, so the result shows the target rather
    // than a cache.
    QByteArray ReadTarget(U64 address, U32 size)
    {
        QByteArray bytes(qsizetype(size), '\0');
        const int read = Locked([&] {
            return device->ReadMemDirect(address, nullptr, size, 0, 0, device->GetDefaultMemAccessFlags(),
                                         reinterpret_cast<U8*>(bytes.data()), nullptr);
        });
        EXPECT_EQ(read, int(size));
        return bytes;
    }

    std::vector<U64> ReadTargetRegisters()
    {
        std::vector<U64> regs(kSnapRegisters.size());
        std::vector<U8> states(kSnapRegisters.size());
        Locked([&] { return device->ReadRegs(U32(regs.size()), kSnapRegisters.data(), regs.data(), states.data()); });
        return regs;
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    QByteArray image;
    QByteArray pattern;
    std::vector<U64> values;
    QTemporaryDir dir;
};

TEST_F(SnapshotOnTarget, HaltedProgramSavesAndLoadsBack)
{
    const QString path = Path("halted.tqsnap");
    // An exclude mask of 0 leaves nothing out.
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0) << CopySnapshotMessage().toStdString();

    // What the file holds is what the target had: the flash equals the
    // firmware's objcopy image.
    const Layout layout = Walk(Decompressed(path));
    ASSERT_EQ(layout.error, QString());
    // Five registers, one register range, two memory regions and the two script items, in this
    // order. The fixed indices below rest on it.
    ASSERT_EQ(layout.items.size(), 10);
    for (size_t i = 0; i < kSnapRegisters.size(); ++i) {
        EXPECT_EQ(layout.items[qsizetype(i)].flags, SNAPSHOT_ITEM_CPU_REGISTER);
        EXPECT_EQ(layout.items[qsizetype(i)].address, kSnapRegisters[i]);
        // A register is stored as 8 bytes in little-endian order, even where the target's register
        // has 32 bits.
        EXPECT_EQ(qFromLittleEndian<U64>(layout.itemData[qsizetype(i)].constData()), values[i]) << i;
    }
    EXPECT_EQ(layout.items[5].flags, SNAPSHOT_ITEM_REGISTER_RANGE);
    EXPECT_EQ(layout.items[6].size, U64(image.size()));
    // Compared inside EXPECT_TRUE so that a failure does not print the whole image.
    EXPECT_TRUE(layout.itemData[6] == image) << "flash";
    EXPECT_EQ(layout.itemData[7], pattern);
    EXPECT_EQ(layout.itemData[8], pattern.mid(0x10, 16)) << "the script item takes the target's bytes";
    EXPECT_EQ(qFromLittleEndian<U64>(layout.itemData[9].constData()), values[2]);
    EXPECT_TRUE(layout.info.contains("Target device:   \tQUELT_SIM_CM3"));

    // Change the target, then load: memory and registers come back.
    WriteTarget(QByteArray(int(kSnapRamSize), '\0'), {0, 0, 0, 0, 0});
    // Taken after the target was changed and right before the load, so any difference afterwards
    // would come from the load.
    const QByteArray sysTick = ReadTarget(0xE000E010, 16);
    ASSERT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
    target_test::DrainAll();
    EXPECT_EQ(ReadTarget(kSnapRam, kSnapRamSize), pattern);
    EXPECT_EQ(ReadTargetRegisters(), values);
    EXPECT_TRUE(ReadTarget(0, U32(image.size())) == image);
    EXPECT_EQ(ReadTarget(0xE000E010, 16), sysTick) << "register ranges are not written to a target";
    EXPECT_TRUE(SnapshotWarnings().isEmpty()) << SnapshotWarnings().join('\n').toStdString();

    // The script items are kept for the snapshot commands.
    QByteArray bytes;
    // The 4 bytes at offset 0x14 lie inside the script item, which covers 0x10 to 0x1F. Offset
    // 0x30 was saved with the RAM region, but only script items can be asked for later; the same
    // goes for register 3.
    ASSERT_TRUE(ReadSnapshotMemory({SNAPSHOT_ITEM_MEMORY, kSnapRam + 0x14, 4}, bytes));
    EXPECT_EQ(bytes, pattern.mid(0x14, 4));
    EXPECT_FALSE(ReadSnapshotMemory({SNAPSHOT_ITEM_MEMORY, kSnapRam + 0x30, 4}, bytes)) << "outside the item";
    ASSERT_TRUE(ReadSnapshotMemory({SNAPSHOT_ITEM_CPU_REGISTER, 2, 8}, bytes));
    EXPECT_EQ(qFromLittleEndian<U64>(bytes.constData()), values[2]);
    EXPECT_FALSE(ReadSnapshotMemory({SNAPSHOT_ITEM_CPU_REGISTER, 3, 8}, bytes));
}

TEST_F(SnapshotOnTarget, FlashThatDiffersFromTheProgramIsWrittenWithAWarning)
{
    Core::ProgramItems program{nullptr};
    Core::AttachProgram(&program);
    QByteArray programBytes = image;
    // Inverting the byte makes it differ whatever the firmware has there. The change is made in a
    // copy, as image stays the reference for the flash.
    programBytes[0x40] = char(programBytes[0x40] ^ 0xFF);
    // The section points into programBytes, which has to stay unchanged and alive until the
    // program is detached.
    const ProgramSection section{0, 0, U64(image.size()), 40, 1,
                                 reinterpret_cast<const U8*>(programBytes.constData())};
    ASSERT_EQ(Core::SetProgramImage(1, &section), 0);

    const QString path = Path("flash.tqsnap");
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0) << CopySnapshotMessage().toStdString();
    ASSERT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
    target_test::DrainAll();
    // The size is in upper-case hexadecimal, and the two blanks before "does" belong to the
    // message.
    const QString expected = QStringLiteral("FLASH memory data @ 0x0, 0x%1 bytes,  does not match program file")
                                 .arg(QString::number(image.size(), 16).toUpper());
    EXPECT_EQ(SnapshotWarnings(), QStringList{expected});
    EXPECT_TRUE(ReadTarget(0, U32(image.size())) == image) << "the region is written all the same";
    Core::DetachProgram(&program);
}

TEST_F(SnapshotOnTarget, LoadIntoARunningTargetSkipsEveryItem)
{
    const QString path = Path("running.tqsnap");
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0) << CopySnapshotMessage().toStdString();
    const QByteArray zeros(int(kSnapRamSize), '\0');
    WriteTarget(zeros, {0, 0, 0, 0, 0});
    // Run a branch to itself behind the saved region, so the target stays
    // running.
    const U64 loop = kSnapRam + kSnapRamSize;
    Locked([&] {
        // The halfword 0xE7FE, low byte first, is the Thumb branch to itself. Register 15 is the
        // program counter, set to 0x20000300, just past the saved region.
        const U8 branchToSelf[2] = {0xFE, 0xE7};
        const U32 pc = 15;
        EXPECT_EQ(device->WriteMem(loop, 2, 0, 0, 0, nullptr, branchToSelf), 2);
        EXPECT_EQ(device->WriteRegs(1, &pc, &loop), 0);
        return 0;
    });
    ASSERT_EQ(device->ContinueAsync(GO_USER), 0);
    // ContinueAsync only starts the request, so the test waits until the device is reported as
    // running; otherwise the load could still meet a halted target.
    ASSERT_TRUE(target_test::DrainUntil([&] { return device->IsConnected() && !device->IsTargetHaltedCopy(); }));

    // Skipping the items is not an error: the load succeeds and leaves the target running.
    ASSERT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
    EXPECT_FALSE(device->IsTargetHaltedCopy());
    ASSERT_EQ(device->HaltAsync(), 0);
    ASSERT_TRUE(target_test::DrainUntil([&] { return device->IsTargetHaltedCopy(); }));
    EXPECT_EQ(ReadTarget(kSnapRam, kSnapRamSize), zeros) << "nothing written";
    // The script items are kept all the same.
    QByteArray bytes;
    ASSERT_TRUE(ReadSnapshotMemory({SNAPSHOT_ITEM_MEMORY, kSnapRam + 0x10, 16}, bytes));
    EXPECT_EQ(bytes, pattern.mid(0x10, 16));
}

TEST_F(SnapshotOnTarget, LoadWithoutTargetFillsTheCaches)
{
    const QString path = Path("offline.tqsnap");
    ASSERT_EQ(SaveDebugSnapshot(path, 0), 0) << CopySnapshotMessage().toStdString();
    // Disconnects only after the save, which needs the target.
    Locked([&] { return device->Disconnect(); });
    target_test::DrainAll();
    ASSERT_FALSE(device->IsConnected());

    ASSERT_EQ(LoadDebugSnapshot(path), 0) << CopySnapshotMessage().toStdString();
    CDeviceDataManager* dm = CDeviceDataManager::Instance();
    QByteArray ram(int(kSnapRamSize), '\0');
    EXPECT_EQ(dm->ReadMem(kSnapRam, nullptr, kSnapRamSize, 0, 0, 0, reinterpret_cast<U8*>(ram.data()), nullptr),
              int(kSnapRamSize));
    EXPECT_EQ(ram, pattern);
    QByteArray sysTick(16, '\0');
    // With a target connected this range is left out of a load; here the same item has to be
    // readable.
    EXPECT_EQ(dm->ReadMem(0xE000E010, nullptr, 16, 0, 0, 0, reinterpret_cast<U8*>(sysTick.data()), nullptr), 16)
        << "register ranges go to the cache without a target";
    for (size_t i = 0; i < kSnapRegisters.size(); ++i) {
        U64 value = 0;
        U8 state = 0;
        EXPECT_EQ(dm->ReadRegs(kSnapRegisters[i], &value, &state), 0);
        EXPECT_EQ(value, values[i]) << i;
    }

    // Registers cannot be read without a halted target: a save fails and
    // says so.
    EXPECT_EQ(SaveDebugSnapshot(Path("no-target.tqsnap"), 0), -1);
    // The registers come first in the selection, so the save already stops at register 0. The
    // failed save must leave no file.
    EXPECT_EQ(CopySnapshotMessage().toStdString(),
              "failed to store target data to session file failed to read target data item (register 0)");
    EXPECT_FALSE(QFile::exists(Path("no-target.tqsnap")));
}

} // namespace
