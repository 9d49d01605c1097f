#include "target/DeviceCoreAccess.h"

#include "target/CDevice.h"
#include "target/DeviceEventRing.h"

namespace {

std::recursive_mutex* ThreadLock()
{
    CDevice* device = CDevice::Current();
    return device ? &device->DeviceThreadLock() : nullptr;
}

bool OnDeviceThread()
{
    const CDevice* device = CDevice::Current();
    return device && device->IsDeviceThread();
}

int ReadMemory(U64 address, const char* zone, U32 length, U8* destination)
{
    CDevice* device = CDevice::Current();
    if (!device || !device->CanAccessMemNow())
        return -1;
    return device->ReadMemDirect(address, zone, length, 0, 0, device->GetDefaultMemAccessFlags(), destination,
                                 nullptr);
}

int PostLogMessage(const char* text, MSG_FLAGS flags)
{
    return PostLogMsgEvent(text, flags);
}

} // namespace

CoreDeviceAccess DeviceCoreAccess()
{
    CoreDeviceAccess access;
    access.threadLock = &ThreadLock;
    access.onDeviceThread = &OnDeviceThread;
    access.readMemory = &ReadMemory;
    access.postLogMessage = &PostLogMessage;
    return access;
}
