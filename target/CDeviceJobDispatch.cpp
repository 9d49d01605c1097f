// The dispatch of a job to the device operation its type describes.
#include "target/CDevice.h"

#include "target/JobTypes.h"

int CDevice::ExecuteJob(DEVICE_JOB* job)
{
    const JOB_TYPE_INFO& info = GetJobTypeInfo(job->Type);
    // Reserved types and the values that are no job have no operation.
    if (!info.execute)
        return -1;
    if (const char* buffer = FindShortJobBuffer(job)) {
        LogWarnMsg("%s: invalid %s buffer", GetJobTypeName(job->Type), buffer);
        return -1;
    }
    return info.execute(*this, *job);
}
