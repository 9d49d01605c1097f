#pragma once
// The application-wide input watcher: remembers whether the user last used
// the mouse buttons, the keyboard or the wheel, and tells whether a key
// press would edit text (editing keys versus navigation and command keys).
#include <QObject>

class QKeyEvent;

class CInput : public QObject {
    Q_OBJECT
public:
    enum : int { INPUT_NONE = 0, INPUT_WHEEL = 1, INPUT_KEY = 2, INPUT_MOUSE_BUTTON = 3 };

    // Created on first use and installed as the application's event filter
    // at once; never destroyed.
    static CInput* Instance();
    static bool MatchStandardKey(QKeyEvent* event);

    bool eventFilter(QObject* object, QEvent* event) override;

    int lastInputKind = INPUT_NONE;

private:
    CInput() = default;
};
