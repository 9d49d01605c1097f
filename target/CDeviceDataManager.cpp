#include "target/CDeviceDataManager.h"

CDeviceDataManager* CDeviceDataManager::Instance()
{
    static CDeviceDataManager* instance = new CDeviceDataManager;
    return instance;
}
