#pragma once
// The source window's Find Next, Find Previous and Find Next of the word
// under the cursor: a live quick find popup takes the step through its own
// matches; otherwise find in files steps from the editor's caret through
// the active document and the rest of its scope.
class CSourceWindow;

void ConnectSourceWindowFindSteps(CSourceWindow* source);
// kind: 0 next, 1 previous, 2 next of the selected text or word under the caret.
void RunSourceWindowFindStep(CSourceWindow* source, int kind);
