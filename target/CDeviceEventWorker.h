#pragma once
// The timer on the user-interface thread that drains the device event ring:
// at most 10 events per 1 ms shot, stopping itself when the ring is empty.
// Posting an event starts it again. The main window creates the one worker
// early in its construction, with itself as parent.
#include <QTimer>

class CDeviceEventWorker : public QTimer {
    Q_OBJECT
public:
    // Becomes the worker that posting starts; events already waiting in the
    // ring are delivered from the first shot on.
    explicit CDeviceEventWorker(QObject* parent = nullptr);
    ~CDeviceEventWorker() override;

    // Events delivered per shot.
    static constexpr int kEventsPerTick = 10;

protected:
    void timerEvent(QTimerEvent* event) override;
};
