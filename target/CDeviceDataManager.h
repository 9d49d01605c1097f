#pragma once
// The cached access to target data that every window goes through. For now
// only the singleton: caches, requests and the device listener arrive with
// the target access layer.

class CDeviceDataManager {
public:
    // The singleton, created on first use; it lives until the process ends.
    static CDeviceDataManager* Instance();

private:
    CDeviceDataManager() = default;
};
