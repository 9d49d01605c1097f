#pragma once
// Handlers of the commands through which project scripts drive the target,
// for as long as the main window has none of its own: Debug.Halt,
// Target.ReadU8 to Target.ReadU64, Target.WriteU8 to Target.WriteU64,
// Target.ReadMemory and Project.SetHostIF. Each reads its arguments as the
// main window's handler will, starts the device's work (the reads finish
// inside the handler, as designed) and leaves its result or its error for
// the command. User-interface thread only.
// Links one action per command to its row; a second call replaces them.
// The handlers work on the live device (CDevice::Current).
void InstallCommandHandlerStandIns();
// Unlinks and deletes them.
void RemoveCommandHandlerStandIns();
