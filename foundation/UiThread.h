#pragma once
// The user-interface thread: the one that runs the program entry.
#include <QtGlobal>

// Records the calling thread as the user-interface thread (once, at
// start-up).
void RecordUiThread();
// True on the user-interface thread. Before it is recorded, the thread of
// the application object counts (none: false).
bool IsUiThread();
