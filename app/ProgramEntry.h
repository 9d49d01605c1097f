#pragma once

// The program's main: everything between the process start and the event
// loop's end. Returns the event loop's exit code.
int ProgramMain(int argc, char** argv);
