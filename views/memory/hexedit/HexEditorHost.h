#pragma once
// What a hex editor needs from the program around it: one table of function
// pointers that the host fills once. Any entry may be empty; the editor then
// falls back to its own behaviour or leaves the feature out. The table and
// the requests it takes are plain data so that a host without a target (a
// test, a file viewer) can serve the editor too.
#include "foundation/Types.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class CHexEditor;

// One state per byte, the values of the data manager's memory cache.
enum HEX_BYTE_STATES : U8 { BYTE_VALID = 0, BYTE_UNREADABLE = 1, BYTE_PENDING = 2, BYTE_UNKNOWN = 3 };

// One memory access as the editor describes it to its host.
struct HexMemRequest {
    U64 address = 0;
    U64 count = 0;
    U64 bytesPerRow = 0; // the read chunk size
    U8 accessWidth = 0;  // 0 automatic, else 1, 2, 4 or 8
    U8 direct = 0;       // 1: bypass the data manager's cache
    char zone[64] = {};  // empty: the default zone
};

struct HexEditorHostCallbacks {
    // Bytes read (count when all were), negative on failure; data and states
    // hold count bytes each.
    int (*readMem)(const HexMemRequest* request, U8* data, U8* states) = nullptr;
    int (*writeMem)(const HexMemRequest* request, const U8* data) = nullptr;
    // The zone names separated by ","; returns their number.
    int (*getZoneNames)(char* buffer, int bufferSize) = nullptr;
    // kind 1 information, 4 error, any other a warning.
    int (*log)(const QString& text, int kind) = nullptr;
    int (*showDisassembly)(U64 address) = nullptr;
    int (*showSource)(U64 address) = nullptr;
    U8 (*isSourceLineAddr)(U64 address) = nullptr;
    int (*saveSetting)(const QString& name, const QStringList& keys, const QList<QVariant>& values) = nullptr;
    // Appends one value per key (an invalid one for a key never stored).
    int (*loadSetting)(const QString& name, const QStringList& keys, QList<QVariant>& values) = nullptr;
    // 0 and an address (and a size when the text names an object), else -1.
    int (*evaluateAddress)(const QString& text, U64* address, U32* size) = nullptr;
    // Asks for the bytes; they arrive later through the editor's
    // StoreReadData (the host forwards finished reads).
    int (*requestMem)(CHexEditor* editor, const HexMemRequest* request) = nullptr;
    // 1 go ahead, 0 declined, -1 not asked.
    int (*confirmOverwrite)(const QString& path) = nullptr;
};

// The address size shared by every hex editor and its dialogs: 1, 2, 4 or 8
// bytes, and the highest address that goes with it.
int HexAddressBytes();
U64 HexHighestAddress();
// Any size other than 1, 2, 4 or 8 counts as 4.
void SetHexAddressBytes(int bytes);

// "0x" and upper-case digits, as many as the address size asks.
QString HexAddressText(U64 address);
