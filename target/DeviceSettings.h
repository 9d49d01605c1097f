#pragma once
// The probe settings record of the device and its defaults.
#include "foundation/Types.h"

struct DEVICE_SETTINGS {
    I32 DeviceIndex;          // index in the library's device table; -1 none
    I32 CoreIndex;
    I32 USBSerialNo;
    I32 UseSerialNo;          // non-zero: select the USB probe by serial number
    I32 HostIF;               // 1 USB, 2 TCP/IP
    I32 TargetIF;             // handed to the library (1 = SWD)
    I32 Speed;                // Hz; 0 automatic, 0xFFFF adaptive
    I32 UseMaxSpeed;
    I32 UseAdaptive;
    I32 Endian;               // requested data byte order (1 big-endian)
    I32 DRPre;
    I32 IRPre;
    I32 MultipleTargets;
    I32 Reserved;
    U64 BreakAddress;
    U64 VDXControlBlockAddress;
    I32 VDXSearchRangeCount;
    I32 SuppressMessages;     // non-zero: information, error and probe messages are dropped
    U64 SemihostingBPAddress;
    char HostName[256];
    char DeviceName[256];
    char ScriptFile[2048];
    char LogFile[2048];
    U64 VDXSearchRanges[50][2];
};

// The record every device starts from.
const DEVICE_SETTINGS& DefaultDeviceSettings();
