#pragma once
// The device session's side of what the core module's plug-in host asks of
// the device: the current device's thread lock, whether the caller is on its
// thread, its direct memory read and its event queue's log messages (see
// CoreModuleServices for what each answers).
#include "foundation/MessageLog.h"
#include "foundation/Types.h"

#include <mutex>

std::recursive_mutex* CurrentDeviceThreadLock();
bool OnCurrentDeviceThread();
int ReadCurrentDeviceMemoryNow(U64 address, const char* zone, U32 length, U8* destination);
int PostDeviceEventLogMessage(const char* text, MSG_FLAGS flags);
