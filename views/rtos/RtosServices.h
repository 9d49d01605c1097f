#pragma once
// What the RTOS window asks of the layers above it: the names under which the
// register window shows a probe register. The program installs one
// implementation at set-up; until then, and for each question an
// implementation does not override, no register has such a name (the probe's
// own names serve).
#include "foundation/InstalledServices.h"

#include <QStringList>

class RtosServices {
public:
    // The names the first register window gives the probe register with that
    // index, the one it shows first; empty when it has none.
    virtual QStringList RegisterNames(int probeIndex);

protected:
    ~RtosServices() = default;
};

// Installed once at set-up; null returns the RTOS window to its own answers.
inline void SetRtosServices(RtosServices* s) { InstalledServices<RtosServices>::Set(s); }
// The installed services, or the RTOS window's own answers: never null.
inline RtosServices& RtosLayer() { return InstalledServices<RtosServices>::Get(); }
inline bool RtosServicesInstalled() { return InstalledServices<RtosServices>::Installed(); }
