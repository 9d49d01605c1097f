#pragma once
// A whole device for the fuzz targets that read target memory: a test
// firmware opened as the program (symbols, program image, the Arm core
// support plug-in with its code analysis), the probe library's simulated
// Cortex-M3 connected through CDevice and its data manager, the firmware
// downloaded and the core halted. The readers above then reach the fuzzer's
// bytes the way the program's do: device jobs on the device thread, the data
// manager's caches, the core module's services. The including target
// defines QUELT_BIN_DIR (core plug-ins and the probe library).
#include "FuzzProgramSetup.h"

#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/FileWorker.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CDeviceEventListener.h"
#include "target/CoreModule.h"
#include "target/CoreModuleServices.h"
#include "target/DeviceCoreAccess.h"
#include "target/TraxoApi.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace fuzz_setup {

// The device and call-stack answers the program installs for the core
// module (the disassembly script and the user are not asked here).
class DeviceCoreServices final : public CoreModuleServices {
public:
    std::recursive_mutex* DeviceThreadLock() override { return CurrentDeviceThreadLock(); }
    bool OnDeviceThread() override { return OnCurrentDeviceThread(); }
    int ReadTargetMemory(U64 address, const char* zone, U32 length, U8* destination) override
    {
        return ReadCurrentDeviceMemoryNow(address, zone, length, destination);
    }
    int PostDeviceLogMessage(const char* text, MSG_FLAGS flags) override
    {
        return PostDeviceEventLogMessage(text, flags);
    }
    U32 SelectedFrame() override { return CCallStack::LowerLayerSelectedFrame(); }
    int ReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state) override
    {
        return CCallStack::LowerLayerFrameRegister(frameNo, reg, value, state);
    }
    std::optional<U64> SelectedProgramCounter() override { return CCallStack::LowerLayerProgramCounter(); }
    std::optional<bool> ResolveInSelectedFrame(const ELF_SYM_LOC& location, ELF_SYM_LOC* out) override
    {
        return CCallStack::LowerLayerResolveLocation(location, out);
    }
};

struct HaltCount : CDeviceEventListener {
    int halts = 0;
    void OnDeviceHaltDone(U64, HALT_REASONS) override { ++halts; }
};

// Device events handed on until done() holds; false after about half a
// minute without it (a hang the fuzz target reports).
inline bool DrainUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 150000; ++i) {
        DrainDeviceEvents(INT_MAX);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

class SimulatedProgram {
public:
    // Everything set up and the core halted at reset; false when a part is
    // missing or did not answer.
    bool Start(const QString& elfPath)
    {
        qInstallMessageHandler(DropMessage);
        ELF_SetErrorSink(DropReport);
        static DeviceCoreServices services;
        SetCoreModuleServices(&services);
        SetCorePluginFolder(QStringLiteral(QUELT_BIN_DIR "/Core"));
        SetCorePluginInteractive(false);
        m_file = ELF_Open(elfPath.toUtf8().constData(), false);
        if (!m_file)
            return false;
        m_items = std::make_unique<Core::ProgramItems>(m_file);
        Core::AttachProgram(m_items.get());
        m_blocks = YFile::ElfSegmentsToBlocks(m_file);
        std::vector<ProgramSection> sections;
        for (const DataBlock& b : m_blocks) {
            ProgramSection s;
            s.loadAddress = b.loadAddress;
            s.runAddress = b.runAddress;
            s.size = U64(b.data.size());
            s.machine = m_file->header->machine;
            s.fileClass = U32(ELF_GetFileClass(m_file));
            s.bytes = reinterpret_cast<const U8*>(b.data.constData());
            sections.push_back(s);
        }
        Core::SetProgramImage(U32(sections.size()), sections.data());
        if (SetupCorePlugin(kCortexM3) != 0)
            return false;
        Core::AnalyzeProgramSections();
        Core::BuildDataItems();
        if (OpenProgramSymbols(elfPath) != 0 || !Connect())
            return false;
        // The device thread works the probe library until it is stopped: it
        // is stopped and joined at exit before the library's objects go
        // (they were made by the connection, so this runs before their
        // destructors). No events are handled any more then: the windows'
        // fonts are gone.
        std::atexit([] {
            if (CDevice* device = CDevice::Current())
                device->StopThread();
        });
        return true;
    }

    // Runs to the address hits times; false when a halt did not come there.
    bool RunTo(U64 address, int hits = 1)
    {
        for (int i = 0; i < hits; ++i) {
            const int before = m_listener->halts;
            if (m_device->RunToAsync(address) != 0 || !DrainUntil([&] { return m_listener->halts > before; })
                || U64(m_device->GetCurrentPC()) != address)
                return false;
        }
        return true;
    }

    U64 SymbolAddress(const char* name) const
    {
        for (U32 i = 0; i < ELF_GetSymCount(m_file); ++i) {
            const char* n = ELF_GetSymNameByIndex(m_file, i);
            if (n && qstrcmp(n, name) == 0)
                return ELF_GetSymAddrByIndex(m_file, i) & ~U64(1);
        }
        return ~U64(0);
    }

    // Target memory through the probe, past the data manager; a write drops
    // the manager's caches as a running target would.
    QByteArray Read(U32 address, U32 size)
    {
        QByteArray bytes(qsizetype(size), '\0');
        std::lock_guard<std::recursive_mutex> lock(m_device->DeviceThreadLock());
        if (Traxo().TRAXOARM_ReadMemEx(address, size, bytes.data(), 0) != int(size))
            return {};
        return bytes;
    }
    bool Write(U32 address, const QByteArray& bytes)
    {
        std::lock_guard<std::recursive_mutex> lock(m_device->DeviceThreadLock());
        const int written = Traxo().TRAXOARM_WriteMemEx(address, U32(bytes.size()), bytes.constData(), 0);
        CDeviceDataManager::Instance()->InvalidateCaches();
        return written == int(bytes.size());
    }

    CDevice* Device() const { return m_device; }

    // The program's static RAM: from the first of .data and .bss to the
    // end of the last; false when it has neither.
    bool StaticRam(U32* start, U32* size) const
    {
        U64 low = ~U64(0);
        U64 high = 0;
        for (const char* name : {".data", ".bss"}) {
            const int index = ELF_FindSection(m_file, name);
            if (index < 0 || ELF_GetSectionSize(m_file, U32(index)) == 0)
                continue;
            const U64 address = ELF_GetSectionAddr(m_file, U32(index));
            low = qMin(low, address);
            high = qMax(high, address + ELF_GetSectionSize(m_file, U32(index)));
        }
        if (high <= low || high > 0x100000000ull)
            return false;
        *start = U32(low);
        *size = U32(high - low);
        return true;
    }

private:
    bool Connect()
    {
        LoadTraxoApi(QStringLiteral(QUELT_BIN_DIR));
        if (!IsTraxoApiLoaded())
            return false;
        m_device = new CDevice;
        m_listener = std::make_unique<HaltCount>();
        CDeviceDataManager::Instance();
        {
            std::lock_guard<std::recursive_mutex> lock(m_device->DeviceThreadLock());
            if (m_device->SetConfigParam(DCP_DEVICE_NAME, "QUELT_SIM_CM3") != 0)
                return false;
        }
        if (m_device->ConnectAsync(CM_ATTACH) != 0 || !DrainUntil([&] { return m_device->IsConnected(); }))
            return false;
        if (m_device->HaltAsync() != 0 || !DrainUntil([&] { return m_listener->halts > 0; }))
            return false;
        std::lock_guard<std::recursive_mutex> lock(m_device->DeviceThreadLock());
        const TraxoApi& api = Traxo();
        api.TRAXOARM_ClrBPEx(-1);
        if (api.TRAXOARM_BeginDownload(0) != 0)
            return false;
        for (const DataBlock& block : m_blocks) {
            const auto size = U32(block.data.size());
            if (api.TRAXOARM_WriteMemEx(U32(block.loadAddress), size, block.data.constData(), 0) != int(size))
                return false;
        }
        return api.TRAXOARM_EndDownload() > 0 && m_device->Reset(RM_RESET_HALT) == 0;
    }

    ElfFile* m_file = nullptr;
    std::unique_ptr<Core::ProgramItems> m_items;
    YFile::DataBlockList m_blocks;
    CDevice* m_device = nullptr;
    std::unique_ptr<HaltCount> m_listener;
};

} // namespace fuzz_setup
