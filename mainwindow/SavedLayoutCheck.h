#pragma once
// A check of a stored main-window layout (the bytes of
// QMainWindow::saveState) before it is handed to QMainWindow::restoreState.
// Qt reads the bytes with few checks of its own: a dock area number out of
// range, for one, makes it write outside its tables. The check reads the
// whole layout as Qt wrote it and takes only what Qt itself can write:
// known record markers, dock areas and tool-bar areas in range, counts,
// nesting and name lengths within bounds, each dock named once, and
// nothing left over.
#include <QByteArray>
#include <QList>
#include <QString>

// A dock of a stored layout: its name, and whether it is shown.
struct SavedLayoutDock {
    QString name;
    bool visible = false;
};

// Whether the layout is one Qt can restore safely with that version
// number; why not (one phrase) when it is not.
bool IsSoundSavedLayout(const QByteArray& state, int version, QString* why = nullptr);
// The docks a sound layout names, in order; empty for one that is not.
QList<SavedLayoutDock> SavedLayoutDocks(const QByteArray& state, int version);
