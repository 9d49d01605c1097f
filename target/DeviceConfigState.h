#pragma once
// The device's configuration (its settings record) and what it knows of
// the probe library, the probe and the target device. The device thread
// writes everything; other threads read single numbers directly and texts
// and tables as copies taken under the lock.
#include "foundation/Types.h"
#include "target/DeviceSettings.h"
#include "target/DeviceTypes.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class DeviceConfigState {
public:
    DeviceConfigState();

    // Guards the settings record and the texts and tables below.
    mutable std::mutex lock;
    // Written under the lock by the device thread, which also reads it
    // without the lock; other threads read a copy taken under it.
    DEVICE_SETTINGS settings;

    QString traxoLibPath;
    QByteArray traxoFirmware;
    QByteArray webServerURL;
    QByteArray coreName;
    // (address, size) pairs.
    std::vector<U64> ramAreas;
    std::vector<U64> flashAreas;
    std::vector<U32> supportedCores;
    std::vector<std::string> memZones;
    // The reason texts of the capability queries (0 SWO, 2 streaming trace).
    QByteArray errorTexts[3];

    std::atomic<U32> traxoLibVersion{0};
    std::atomic<int> traxoNumDevices{0};
    std::atomic<U32> traxoSerialNo{0};
    std::atomic<U32> coreId{0};
    // RAM usable by the core speed measurement; all ones when none.
    std::atomic<U64> workRAMAddr{~U64(0)};
    // Hz; 0 automatic, 0xFFFF adaptive.
    std::atomic<U64> tifSpeed{0};
    std::atomic<int> dataEndian{0};
    std::atomic<int> secondEndian{0};
    // Optional probe library entries, looked up per device.
    std::atomic<void*> pfByteOrder{nullptr};
    std::atomic<void*> pfBMALevel{nullptr};
    std::atomic<void*> pfWebServer{nullptr};
    std::atomic<U8> capabilities[6];
    // Instructions the probe's trace ring keeps at most; 0 when it does not say.
    std::atomic<U64> traceCapacity{0};

    // A copy of one of the guarded members, taken under the lock.
    template <typename T>
    T Copy(const T& member) const
    {
        std::lock_guard<std::mutex> guard(lock);
        return member;
    }
    // Replaces one of the guarded members under the lock.
    template <typename T>
    void Store(T& member, T value)
    {
        std::lock_guard<std::mutex> guard(lock);
        member = std::move(value);
    }

    // Stores a numeric configuration parameter in the settings record under
    // the lock; the speed, maximum-speed and adaptive settings follow one
    // another. False for an identifier without a number.
    bool ApplyParam(DEV_CONFIG_PARAMS id, I64 value);
    // Appends a real-time transfer search range under the lock; false when
    // the record's table is full (the range is dropped).
    bool AddVdxSearchRange(U64 address, U64 size);
    // Every capability byte set to value.
    void SetCapabilities(U8 value);
};
