#include "target/CDeviceEventWorker.h"

#include "target/CDeviceEventListener.h"
#include "target/DeviceEventRing.h"

CDeviceEventWorker::CDeviceEventWorker(QObject* parent)
    : QTimer(parent)
{
    setSingleShot(true);
    setInterval(1);
    // The ring's indexes stay as they are: events posted before the worker
    // existed wait in the ring and must not be overwritten or skipped.
    SetDeviceEventWorker(this);
    start();
}

CDeviceEventWorker::~CDeviceEventWorker()
{
    SetDeviceEventWorker(nullptr);
}

void CDeviceEventWorker::timerEvent(QTimerEvent*)
{
    OnDeviceEventWorkerTick();
    if (DrainDeviceEvents(kEventsPerTick) == 0)
        stop();
    else
        start();
}
