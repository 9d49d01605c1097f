#pragma once
// Shared pieces of the core module and plug-in host tests: capture of the
// message log's console lines, the test core plug-in's knobs, and a session
// that opens a test firmware file, gives it to the core module and binds
// the real core support plug-in for its core.
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/FileWorker.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "platform/core/CorePluginApi.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "tests/support/TestSupport.h"
#include "tests/support/CoreModuleOverrides.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace core_test {

constexpr U32 kCortexM3 = 0x0E0300FFu;
constexpr U32 kCortexM4 = 0x0E0400FFu;
constexpr U32 kRv32 = 0x13000001u;

// The console lines the message log writes while an instance lives.
class MessageCapture {
public:
    MessageCapture()
    {
        SetConsoleWindowExists();
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().clear();
        SetConsoleLineReceiver(&Record);
    }
    ~MessageCapture() { SetConsoleLineReceiver(nullptr); }

    static QStringList Taken()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Lines();
    }
    // The sink capitalises a message's first letter: compare without it.
    static bool Has(const QString& text)
    {
        for (const QString& line : Taken()) {
            if (line.compare(text, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().clear();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }
    static void Record(const QString& text, RgbaColor, int)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Lines().append(text);
    }
};

inline QString TestPluginPath(const char* variant)
{
    return qtest_support::testBinDir() + QStringLiteral("/plugins/libQueltTest_") + QLatin1String(variant)
        + QStringLiteral(".so");
}

// The test plug-in held open by the test, so that its knobs keep their
// values while the host loads and frees it.
class TestPlugin {
public:
    explicit TestPlugin(const char* variant = "Core")
        : path(TestPluginPath(variant))
        , handle(dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~TestPlugin()
    {
        if (handle)
            dlclose(handle);
    }
    TestPlugin(const TestPlugin&) = delete;
    TestPlugin& operator=(const TestPlugin&) = delete;

    bool ok() const { return handle != nullptr; }
    CoreStaticInfo DefaultInfo() const
    {
        CoreStaticInfo info{};
        Fn<void (*)(CoreStaticInfo*)>("TESTCORE_DefaultStaticInfo")(&info);
        return info;
    }
    void SetInfo(const CoreStaticInfo* info) const
    {
        Fn<void (*)(const CoreStaticInfo*)>("TESTCORE_SetStaticInfo")(info);
    }
    void SetAnswers(int init, int reconfigure, U32 instSize) const
    {
        Fn<void (*)(int, int, U32)>("TESTCORE_SetAnswers")(init, reconfigure, instSize);
    }
    int InitCalls() const { return Fn<int (*)()>("TESTCORE_InitCalls")(); }
    int ReconfigureCalls() const { return Fn<int (*)()>("TESTCORE_ReconfigureCalls")(); }

    const QString path;

private:
    template <typename F>
    F Fn(const char* name) const
    {
        return reinterpret_cast<F>(dlsym(handle, name));
    }
    void* handle;
};

// A configuration naming a plug-in file directly.
inline CoreConfig ConfigFor(U32 coreId, const QString& path)
{
    CoreConfig config{};
    config.CoreId = coreId;
    config.RegNameFormat = CORE_REG_NAMES_ABI;
    const QByteArray bytes = path.toLocal8Bit();
    std::strncpy(config.PluginPath, bytes.constData(), sizeof config.PluginPath - 1);
    return config;
}

// Resets the host's inputs to those of a project without a plug-in path,
// with the default plug-ins looked for where the build put them.
inline void ResetHost()
{
    DeinitCorePlugin();
    SetProjectCorePluginPath(QString());
    SetCorePluginInteractive(false);
    SetCorePluginLocationAsker(nullptr);
    SetCoreDeviceByteOrders(0, 0);
    SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
}

// A test firmware file opened as the program: program image, data items,
// the plug-in of its core and the analysed code sections.
class FirmwareSession {
public:
    FirmwareSession(const QString& elfPath, U32 coreId)
    {
        ResetHost();
        file = ELF_Open(elfPath.toUtf8().constData(), false);
        if (!file)
            return;
        items = std::make_unique<Core::ProgramItems>(file);
        Core::AttachProgram(items.get());
        const YFile::DataBlockList blocks = YFile::ElfSegmentsToBlocks(file);
        std::vector<ProgramSection> sections;
        for (const DataBlock& b : blocks) {
            ProgramSection s;
            s.loadAddress = b.loadAddress;
            s.runAddress = b.runAddress;
            s.size = U64(b.data.size());
            s.machine = file->header->machine;
            s.fileClass = U32(ELF_GetFileClass(file));
            s.bytes = reinterpret_cast<const U8*>(b.data.constData());
            sections.push_back(s);
        }
        Core::SetProgramImage(U32(sections.size()), sections.data());
        setupResult = SetupCorePlugin(coreId);
        if (setupResult == 0)
            Core::AnalyzeProgramSections();
    }
    ~FirmwareSession()
    {
        DeinitCorePlugin();
        items.reset();
        if (file)
            ELF_Close(file);
    }
    FirmwareSession(const FirmwareSession&) = delete;
    FirmwareSession& operator=(const FirmwareSession&) = delete;

    bool ok() const { return file && setupResult == 0; }

    // Index of the first symbol of that name, or -1.
    I64 SymbolIndex(const QString& name) const
    {
        const QByteArray wanted = name.toLatin1();
        for (U32 i = 0; i < ELF_GetSymCount(file); ++i) {
            const char* n = ELF_GetSymNameByIndex(file, i);
            if (n && wanted == n)
                return i;
        }
        return -1;
    }

    ElfFile* file = nullptr;
    std::unique_ptr<Core::ProgramItems> items;
    int setupResult = -1;
};

} // namespace core_test
