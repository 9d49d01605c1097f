#pragma once
// The records the breakpoint manager and the device exchange for code
// breakpoints, data breakpoints (watchpoints) and tracepoints. The device
// keeps a table of each kind; a used slot always has its in-table marker
// set, so a slot is free exactly when all its bytes are zero.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "target/DeviceTypes.h"

#include <type_traits>

enum AT_TYPES : int {
    AT_READ_ONLY = 0,
    AT_WRITE_ONLY = 1,
    AT_READ_WRITE = 2,
    AT_NO_ACCESS = 3,
};

enum AW_WIDTHS : int {
    AW_ANY = 0,
    AW_BYTE = 1,
    AW_HALF_WORD = 2,
    AW_WORD = 4,
};

enum TP_OPS : U8 {
    TP_OP_START_TRACE = 0,
    TP_OP_STOP_TRACE = 1,
};

// Slots per table.
constexpr int BP_LIST_SIZE = 256;

struct BP {
    U64 Addr;
    U64 HitCount;
    // The breakpoint has a condition, a skip count or a task filter; halt
    // handling then asks the breakpoint manager whether to stay halted.
    U8 HasCondition;
    U8 InTable;
    BP_STATES State;
    BP_TYPES PermittedType;
    // What the probe actually used; refreshed after every change.
    BP_TYPES ImplType;
};

struct WP {
    U64 Addr;
    U64 AddrMask;    // address bits to ignore
    U64 Data;        // value to compare
    U64 DataMask;    // value bits to ignore
    I32 ErrorCode;   // the probe's error of the last attempt, 0 none
    U8 InTable;
    BP_STATES State;
    AT_TYPES AccessType;
    AW_WIDTHS AccessWidth;
    // The expression the data breakpoint was set on (ASCII, at most 255
    // characters); empty for one set on an address. Not compared: two
    // records on the same data event are the same data breakpoint.
    char Expression[256];
};

struct TP {
    U8 Op;           // TP_OPS
    U64 Addr;
    U8 State;        // 1 active
    U8 InTable;
    // The source line the tracepoint was set on (column 0), or all zero.
    CSrcLoc SrcLoc;
};

// Slots are compared and cleared as raw bytes.
static_assert(std::is_trivially_copyable_v<BP> && std::is_trivially_copyable_v<WP>
              && std::is_trivially_copyable_v<TP>);
