#pragma once
// Every window hears the visible call stack's frame evaluations and unwinds
// through the window framework (CWindow::HandCallFrameEvaluated and
// HandCallStackUnwound), each news once, whether or not a call stack window
// is open. Whoever composes the windows connects that: the program's set-up
// and the main window. Calling it again changes nothing.
void HandCallStackNewsToWindows();
