#pragma once
// The side bar of the source window: the line-state word of a visible row,
// its icons, and what a click on a row does to breakpoints. The breakpoint
// and tracepoint records of source lines come through a small service
// table: by default it reads and changes the device's breakpoint table (a
// line's breakpoint lives at the line's lowest address); the breakpoint
// manager installs its own.
#include "foundation/SrcLoc.h"
#include "foundation/Types.h"
#include "target/DeviceTypes.h"

// Bits of the line-state word.
enum : U32 {
    SIDEBAR_LINE_PC = 1u << 1,
    SIDEBAR_LINE_CODE = 1u << 3,
    SIDEBAR_LINE_DERIVED_BP = 1u << 4,
    SIDEBAR_LINE_TP_PLACEMENT = 1u << 5,
    SIDEBAR_LINE_CALLER_FRAME = 1u << 6,
    SIDEBAR_LINE_BP_ON_LINE = 1u << 7,
    SIDEBAR_LINE_TP_NO_LOCATION = 1u << 8,
    SIDEBAR_LINE_TP_STARTS_TRACE = 1u << 9,
};
constexpr int kSidebarBpStateShift = 10;
constexpr int kSidebarTpStateShift = 18;
inline int SidebarBpState(U32 word)
{
    return int((word >> kSidebarBpStateShift) & 0xFFu);
}
inline int SidebarTpState(U32 word)
{
    return int((word >> kSidebarTpStateShift) & 0xFFu);
}

// Side-bar icon identifiers.
enum : int {
    SIDEBAR_ICON_NONE = 0,
    SIDEBAR_ICON_BP = 1,
    SIDEBAR_ICON_BP_DISABLED = 2,
    SIDEBAR_ICON_BP_LARGE = 3,
    SIDEBAR_ICON_BP_LARGE_DISABLED = 4,
    SIDEBAR_ICON_TP = 5,
    SIDEBAR_ICON_TP_DISABLED = 6,
    SIDEBAR_ICON_TP_LARGE = 7,
    SIDEBAR_ICON_TP_LARGE_DISABLED = 8,
    SIDEBAR_ICON_CODE_DOT = 9,
    SIDEBAR_ICON_CALLER_FRAME = 10,
    SIDEBAR_ICON_PC = 11,
    SIDEBAR_ICON_TRACE_START = 12,
    SIDEBAR_ICON_TRACE_STOP = 13,
};

// The two icons of a line-state word; the left one only on code rows or in
// a modified document.
struct SidebarIcons {
    int left = SIDEBAR_ICON_NONE;
    int right = SIDEBAR_ICON_NONE;
};
SidebarIcons ChooseSidebarIcons(U32 word, bool stopped, bool modified, int selectedFrame);

