#pragma once
// Loading of plug-in libraries and lookup of their entry points, with both
// failures reported in one fixed wording through a log callback. While no
// callback is set, failures are silent.
#include "foundation/MessageLog.h"

using LibraryLogCallback = int (*)(const char* text, MSG_FLAGS flags);

// The main window sets this to LogCallback at start-up; the core module
// points it at its plug-in host's log while it loads a plug-in. Null clears.
void SetLibraryLogCallback(LibraryLogCallback callback);
LibraryLogCallback GetLibraryLogCallback();

// The library's handle, or null (a null path gives null without a message).
void* LoadLibraryAt(const char* path);
// The exported function's address, or null (a null library gives null
// without a message).
void* GetDllFunction(void* library, const char* name);
// Unloads a library that LoadLibraryAt gave; null is ignored.
void FreeLibraryAt(void* library);
