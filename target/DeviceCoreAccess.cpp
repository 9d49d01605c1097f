/*
 * Forwards to whichever device is current at the time of the call, with a fallback answer when
 * there is none; log texts go to the process-wide event ring.
 */
#include "target/DeviceCoreAccess.h"

#include "target/CDevice.h"
#include "target/DeviceEventRing.h"

std::recursive_mutex* CurrentDeviceThreadLock()
{
    CDevice* device = CDevice::Current();
    return device ? &device->DeviceThreadLock() : nullptr;
}

bool OnCurrentDeviceThread()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsDeviceThread();
}

int ReadCurrentDeviceMemoryNow(U64 address, const char* zone, U32 length, U8* destination)
{
    CDevice* device = CDevice::Current();
    // Refused before any read starts, so destination stays untouched.
    if (!device || !device->CanAccessMemNow())
        return -1;
    return device->ReadMemDirect(address, zone, length, 0, 0, device->GetDefaultMemAccessFlags(), destination,
                                 nullptr);
}

int PostDeviceEventLogMessage(const char* text, MSG_FLAGS flags)
{
    // Gives -1 in a flood: plain texts stop at 749 queued, warnings and errors at 999.
    return PostLogMsgEvent(text, flags);
}
