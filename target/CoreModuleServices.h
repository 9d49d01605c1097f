#pragma once
// What the core module and its plug-in host ask of the layers built on
// them: the device session (its thread, memory and event queue), the
// disassembly support script, the user (where the plug-in file is) and the
// call stack (the frame the user selected, also asked by the symbol
// database and the data manager). The program installs one implementation
// at set-up; until then, and for each question an implementation does not
// override, the answers below are the core module's own.
#include "foundation/InstalledServices.h"
#include "debuginfo/ElfSymLoc.h"
#include "foundation/MessageLog.h"
#include "foundation/Types.h"
#include "platform/core/CorePluginApi.h"

#include <QString>

#include <mutex>
#include <optional>

class CoreModuleServices {
public:
    // The device thread's lock (the plug-in is swapped only while the
    // device thread is between batches); null without a device.
    virtual std::recursive_mutex* DeviceThreadLock();
    // Whether the caller runs on the device thread.
    virtual bool OnDeviceThread();
    // Reads target memory at once: the count read, negative when no device
    // can reach the memory now.
    virtual int ReadTargetMemory(U64 address, const char* zone, U32 length, U8* destination);
    // Hands a message to the device's event queue (from the device thread);
    // -1 without a device.
    virtual int PostDeviceLogMessage(const char* text, MSG_FLAGS flags);

    // The disassembly support script's printInstAsm and getInstInfo: 0 or
    // more when a loaded script defines the function and handled the
    // instruction, negative otherwise (the plug-in then answers itself).
    virtual int ScriptPrintInstAsm(U64 address, U32 size, U32 mode, U32 flag, char* buffer, U32 capacity);
    virtual int ScriptGetInstInfo(U64 address, U32 size, U32 mode, U32 flag, INST_INFO* info);

    // Where the core support plug-in file is, asked when it cannot be
    // found; empty is a cancel. Own answer: a cancel (the program asks with
    // the file selection dialog of dialogs/).
    virtual QString AskCorePluginLocation(const QString& title, const QString& text, const QString& iconName);

    // The selected call frame, 0 the innermost.
    virtual U32 SelectedFrame();
    // How many frames the call stack unwinds at most. Own answer: the call
    // stack depth preference.
    virtual U32 FrameCount();
    // A register's value in a frame: 0 with the value and its state
    // (0 = known), negative when the frame or register is unknown.
    virtual int ReadFrameRegister(U32 frameNo, U32 reg, U64* value, U8* state);
    // The selected frame's program counter (all ones when not known), and a
    // location's frame-relative pieces resolved in the selected frame
    // (whether resolved). No answer leaves them to the layer that asks: it
    // reads the frame register tables and the call-frame rules.
    virtual std::optional<U64> SelectedProgramCounter();
    virtual std::optional<bool> ResolveInSelectedFrame(const ELF_SYM_LOC& location, ELF_SYM_LOC* out);

protected:
    ~CoreModuleServices() = default;
};

// Installed once at set-up, read from any thread; null returns the core
// module to its own answers.
inline void SetCoreModuleServices(CoreModuleServices* s) { InstalledServices<CoreModuleServices>::Set(s); }
// The installed services, or the core module's own answers: never null.
inline CoreModuleServices& CoreServices() { return InstalledServices<CoreModuleServices>::Get(); }
// Whether a program's services are installed.
inline bool CoreModuleServicesInstalled() { return InstalledServices<CoreModuleServices>::Installed(); }
