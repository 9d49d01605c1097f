#pragma once
// A window for the framework's tests: its emptiness, button text and Update
// calls are under the test's control.
#include "ui/CWindow.h"
#include "ui/WindowDeviceState.h"

#include <QList>
#include <QPair>
#include <QtTest/qtestsystem.h>

// Waits, processing events, until the condition holds (generous limit); a
// test fails when it never does.
#define UI_WAIT_FOR(condition) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(condition); }, 10000)) << "waited for: " #condition

namespace ui_test {

class TestWindow : public CWindow {
public:
    explicit TestWindow(QWidget* parent, const QString& name = QStringLiteral("Test Window"))
        : CWindow(parent, name)
    {
    }
    bool IsEmpty() override { return empty; }
    QString GetEmptyWindowButtonText(DEBUG_STATES) override { return buttonText; }
    void Update(U64 pc, U8 running) override { updates.append({pc, running}); }

    bool empty = false;
    QString buttonText;
    QList<QPair<U64, U8>> updates;
};

// Puts a device state in place of the device's for the life of the object.
class DeviceStateScope {
public:
    explicit DeviceStateScope(const WindowDeviceState& state) { SetWindowDeviceStateOverride(&state); }
    ~DeviceStateScope() { SetWindowDeviceStateOverride(nullptr); }
};

inline WindowDeviceState HaltedAt(U64 pc, U32 alignment = 2)
{
    WindowDeviceState s;
    s.connected = true;
    s.halted = true;
    s.haltPc = pc;
    s.instAlignment = alignment;
    return s;
}

} // namespace ui_test
