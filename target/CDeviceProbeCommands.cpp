// Probe text commands: the command words, single commands and probe script
// files, device selection by name, the target power switch, the device
// information query and the probe details of probe lists.
#include "target/CDevice.h"

#include "foundation/DiagCatalogue.h"
#include "target/TraxoApi.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Sizes the command copy in ExecTraxoCmd and caps the value in ComposeCommand. Buffers built from
// a path or a device name add 32 bytes for the command word, the equals sign and the terminator.
constexpr int kCommandLength = 1024;

const char* const kTraxoCmdNames[] = {
    "SetVDXAddr",
    "SetVDXSearchRanges",
    "ReadIntoTraceCache",
    "TraceSampleAdjust",
    "PortWidth",
    "TRACE_SetEnableTimestamps",
    "SelectTraceSource",
    "ScriptFile",
    "device",
    "HideDeviceSelection",
    "SupplyPower",
};

// Positions in kTraxoCmdNames, counted from 0: "ScriptFile" is entry 7 and "SupplyPower" entry 10.
// Inserting or reordering a name means renumbering these, or another command is sent.
enum { CMD_SCRIPT_FILE = 7, CMD_DEVICE = 8, CMD_HIDE_DEVICE_SELECTION = 9, CMD_SUPPLY_POWER = 10 };

int AnswerSize(U32 size)
{
    // The library takes a signed size, so a larger U32 is held at INT_MAX; 0xFFFFFFFF would
    // otherwise turn into -1.
    return int(std::min<U32>(size, INT_MAX));
}

// "name=value", the value cut so the command fits the library's buffer.
void ComposeCommand(char* out, size_t size, int name, const char* value)
{
    // The output size limits the text as well. With a 1024-character path, "ScriptFile=" makes
    // 1035 characters plus the terminator, which fits the 1056 bytes ExecTraxoScript provides.
    std::snprintf(out, size, "%s=%.*s", GetTraxoCmdName(name), kCommandLength, value ? value : "");
}

// Sends a command whose answer only tells success or failure, logged like
// a command typed by the user.
int SendLoggedCommand(const char* command)
{
    char answer[kCommandLength + 1] = {};
    const int result = Traxo().TRAXOARM_ExecCommand(command, answer, sizeof answer);
    answer[sizeof answer - 1] = '\0';
    // Any answer text means failure; the library's return value is only handed on to the caller in
    // that case.
    if (answer[0]) {
        CDevice::LogErrorMsg("Error executing Traxo command \"%s\": %s", command, answer);
        return result;
    }
    CDevice::LogInfoMsg("Executed Traxo command \"%s\"", command);
    return 0;
}

} // namespace

const char* GetTraxoCmdName(int index)
{
    // Indexes outside the table, such as -1 or 11, give an empty string, so the result can go
    // straight into a format call.
    if (index < 0 || index >= int(std::size(kTraxoCmdNames)))
        return "";
    return kTraxoCmdNames[index];
}

// Returns -1 without touching the answer if there is no buffer or the library is not loaded.
// Otherwise the caller's buffer holds the error text, or is empty on success.
int CDevice::ExecTraxoCmd(const char* command, U32 size, char* answer, U8 logSuccess)
{
    if (!answer || size == 0 || !IsTraxoApiLoaded())
        return -1;
    // Emptied first because the text in it decides about success: leftovers from an earlier call
    // would read as an error.
    answer[0] = '\0';
    char copy[kCommandLength];
    // The copy keeps at most 1023 characters of the command, and a null command becomes an empty
    // one. The log shows this copy, so it matches what was sent.
    std::snprintf(copy, sizeof copy, "%s", command ? command : "");
    const int result = Traxo().TRAXOARM_ExecCommand(copy, answer, AnswerSize(size));
    answer[size - 1] = '\0';
    if (answer[0]) {
        LogErrorMsg("Error executing Traxo command \"%s\": %s", copy, answer);
        return result;
    }
    // logSuccess silences only the success message; errors are logged either way.
    if (logSuccess)
        LogInfoMsg("Executed Traxo command \"%s\"", copy);
    return 0;
}

int CDevice::ExecTraxoCmd(const char* command, U32 size, char* answer)
{
    return ExecTraxoCmd(command, size, answer, 1);
}


int CDevice::ExecTraxoScript(const char* path)
{
    if (!IsTraxoApiLoaded())
        return -1;
    char command[kCommandLength + 32];
    ComposeCommand(command, sizeof command, CMD_SCRIPT_FILE, path);
    char text[260];
    LogDebugMsg("%s", DiagMessageFormat(DIAG_EXECUTING_TRAXO_SCRIPT, text, sizeof text));
    return SendLoggedCommand(command);
}

int CDevice::SetSuppressDeviceSelectionDialog(bool on)
{
    if (!IsTraxoApiLoaded())
        return -1;
    char command[64];
    ComposeCommand(command, sizeof command, CMD_HIDE_DEVICE_SELECTION, on ? "1" : "0");
    return SendLoggedCommand(command);
}

// Unlike the other commands here, this one logs nothing: a rejected name shows only in the result
// -1.
int CDevice::SelectDeviceByName(const char* name)
{
    if (!IsTraxoApiLoaded())
        return -1;
    char command[kCommandLength + 32];
    ComposeCommand(command, sizeof command, CMD_DEVICE, name);
    char answer[2049] = {};
    Traxo().TRAXOARM_ExecCommand(command, answer, sizeof answer);
    return answer[0] ? -1 : 0;
}

bool CDevice::TurnOnTargetPower()
{
    if (!IsTraxoApiLoaded())
        return false;
    char command[64];
    std::snprintf(command, sizeof command, "%s=1", GetTraxoCmdName(CMD_SUPPLY_POWER));
    char error[256] = {};
    const int result = Traxo().TRAXOARM_ExecCommand(command, error, sizeof error);
    error[sizeof error - 1] = '\0';
    if (error[0]) {
        LogErrorMsg("Error executing Traxo command \"%s\": %s", command, error);
        return false;
    }
    LogInfoMsg("Executed Traxo command \"%s\"", command);
    // Power counts as on only if the answer is empty and the result is 0 as well.
    return result == 0;
}

// There is no result to check; a refusal is visible only in the log.
void CDevice::TurnOffTargetPower()
{
    if (!IsTraxoApiLoaded())
        return;
    char command[64];
    std::snprintf(command, sizeof command, "%s=0", GetTraxoCmdName(CMD_SUPPLY_POWER));
    char error[256] = {};
    Traxo().TRAXOARM_ExecCommand(command, error, sizeof error);
    error[sizeof error - 1] = '\0';
    if (error[0])
        LogErrorMsg("Error executing Traxo command \"%s\": %s", command, error);
    else
        LogInfoMsg("Executed Traxo command \"%s\"", command);
}

// Only a null name gives -1. With an empty or unknown name, or without the library, the zeroed
// structure stays as it is and *out becomes 0 with result 0.
int GetDeviceInfo(const char* name, U32* out)
{
    if (!name) {
        CDevice::LogWarnMsg("Invalid device name supplied to function GetDeviceInfo.");
        return -1;
    }
    auto info = std::make_unique<TRAXOARM_DEVICE_INFO>();
    std::memset(info.get(), 0, sizeof *info);
    // The size is set after the clearing, which would wipe it, and before the library gets the
    // structure.
    info->SizeOfStruct = sizeof *info;
    int index = -1;
    if (name[0] && IsTraxoApiLoaded())
        index = Traxo().TRAXOARM_DEVICE_GetIndex(name);
    if (index >= 0)
        Traxo().TRAXOARM_DEVICE_GetInfo(index, info.get());
    if (out)
        *out = info->Core;
    return 0;
}

int ReadProbeListDetails(void* list, int count)
{
    // The loop below selects, opens and closes probes, which would disturb a connection already
    // open, so nothing is read then.
    if (!IsTraxoApiLoaded() || Traxo().TRAXOARM_IsOpen())
        return 0;
    const TraxoApi& api = Traxo();
    // Sent before the first probe is opened, so that they already apply to it. Their answers are
    // dropped: a refused command does not stop the query.
    for (const char* command : {"DisableAutoUpdateFW", "SuppressControlPanel", "SuppressBGThread",
                                "SuppressEmuUSBDialog"}) {
        char answer[128] = {};
        api.TRAXOARM_ExecCommand(command, answer, sizeof answer);
    }
    auto* probes = static_cast<TRAXOARM_PROBE_INFO*>(list);
    for (int i = 0; probes && i < count; ++i) {
        TRAXOARM_PROBE_INFO& probe = probes[i];
        if (probe.HostIF != TRAXOARM_HOSTIF_USB)
            continue;
        // USB address 0 with serial number 555 selects by serial number; address 2, or serial
        // number 123456, selects by address.
        const int selected = probe.USBAddr == 0 && probe.SerialNo != 123456
            ? api.TRAXOARM_EMU_SelectByUSBSN(probe.SerialNo)
            : api.TRAXOARM_SelectUSB(int(probe.USBAddr));
        // A probe that cannot be selected or opened is skipped and keeps the details it came with;
        // the rest of the list is still read.
        if (selected < 0 || api.TRAXOARM_Open())
            continue;
        std::memset(probe.acProduct, 0, sizeof probe.acProduct);
        std::memset(probe.acFirmware, 0, sizeof probe.acFirmware);
        api.TRAXOARM_GetFirmwareString(probe.acFirmware, sizeof probe.acFirmware);
        api.TRAXOARM_EMU_GetProductName(probe.acProduct, sizeof probe.acProduct);
        probe.HWVersion = api.TRAXOARM_GetHardwareVersion();
        // Closed before the next entry is selected, so one probe at a time is open.
        api.TRAXOARM_Close();
    }
    // Covers skipped entries too. Both texts are terminated before strstr runs, as it would
    // otherwise read past the array. "V1 compiled Jan 5" becomes "V1".
    for (int i = 0; probes && i < count; ++i) {
        TRAXOARM_PROBE_INFO& probe = probes[i];
        probe.acFirmware[sizeof probe.acFirmware - 1] = '\0';
        probe.acProduct[sizeof probe.acProduct - 1] = '\0';
        if (char* cut = std::strstr(probe.acFirmware, " compiled"))
            *cut = '\0';
        if (char* cut = std::strstr(probe.acProduct, " compiled"))
            *cut = '\0';
    }
    return count;
}
