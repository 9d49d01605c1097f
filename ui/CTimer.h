#pragma once
// The timer of the framework's widgets: a QTimer by another name, created
// with its widget as parent.
#include <QTimer>

class CTimer : public QTimer {
public:
    using QTimer::QTimer;
};
