#pragma once

// The program's main: everything between the process start and the event
// loop's end.
int ProgramMain(int argc, char** argv);
