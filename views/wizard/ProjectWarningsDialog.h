#pragma once
// The project file warnings: the open project's hints in the warnings
// dialog. User-interface thread only.
class QWidget;

// Builds the dialog on the parent with one line per hint of the current
// project, the buttons "  Edit Project File  ", "  Ignore && Do Not Show
// Again  ", Ignore (the default) and Cancel, runs it titled "Project File
// Warnings" and returns its result: 1 accepted, 0 cancelled, 2 Escape.
int ShowProjectWarningsDialog(QWidget* parent);

// Whether opening or creating a project shows the dialog now: the project
// has hints and the preference to show them is on.
bool IsProjectWarningsDialogDue();
