/*
 * Gives RTOS plug-ins their shared access to the debugger: target reads, symbol lookups, task rows
 * and register names. PLUGIN_SetAPI must deliver a usable table first; without one, reads fail and
 * lookups yield 0 or the caller's fallback. An update starts with RtosBeginTable, then adds rows
 * and remembers task ids, which later register requests are checked against. The table pointer and
 * the remembered ids are plain globals without locking.
 */
#include "platform/rtos/common/RtosPluginCommon.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

const DebuggerApi* g_rtosDebugger;

/* Only the first g_knownCount entries count; forgetting resets the count and leaves old ids
   behind. */
static uint32_t g_known[RTOS_MAX_TASKS * 2];
static int g_knownCount;

/* Anything but a full four-byte read fails and leaves *value untouched. Assembling the bytes by
   shifts makes the result independent of host byte order: 78 56 34 12 gives 0x12345678. */
int RtosRead32(uint32_t address, uint32_t* value)
{
    uint8_t bytes[4];
    if (!g_rtosDebugger || g_rtosDebugger->ReadMem(address, 4, bytes) != 4)
        return -1;
    *value = (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
    return 0;
}

int RtosReadText(uint32_t address, char* text, unsigned capacity)
{
    if (capacity == 0)
        return -1;
    text[0] = 0;
    /* All capacity - 1 bytes must be readable, even when the text ends earlier. */
    if (!g_rtosDebugger || g_rtosDebugger->ReadMem(address, capacity - 1, text) != (int)(capacity - 1))
        return -1;
    text[capacity - 1] = 0;
    for (unsigned i = 0; text[i]; ++i) {
        if (!isprint((unsigned char)text[i]))
            text[i] = '?';
    }
    return 0;
}

/* 0 means unknown, so a symbol at address 0 cannot be told from a missing one. */
uint32_t RtosSymbolAddress(const char* symbol)
{
    int address = 0;
    unsigned size = 0;
    if (!g_rtosDebugger || g_rtosDebugger->GetSymInfo(symbol, NULL, &address, &size) != 0)
        return 0;
    return (uint32_t)address;
}

/* A reported size of 0 also yields the fallback. */
uint32_t RtosSymbolSize(const char* symbol, uint32_t fallback)
{
    int address = 0;
    unsigned size = 0;
    if (!g_rtosDebugger || g_rtosDebugger->GetSymInfo(symbol, NULL, &address, &size) != 0 || size == 0)
        return fallback;
    return size;
}

/* The debugger returns a member's offset through the address argument. Since 0 is a valid offset,
   a caller testing for presence passes an impossible fallback such as 0xFFFFFFFF. */
uint32_t RtosMemberOffset(const char* type, const char* member, uint32_t fallback)
{
    int address = 0;
    unsigned size = 0;
    if (!g_rtosDebugger || g_rtosDebugger->GetSymInfo(type, member, &address, &size) != 0)
        return fallback;
    return (uint32_t)address;
}

int RtosBeginTable(void)
{
    static const char* const headers[RTOS_COL_COUNT] = {"ID", "Name", "Priority", "Status", "Stack Pointer"};
    const int handle = g_rtosDebugger ? g_rtosDebugger->GetListViewHandle(0) : 0;
    if (!g_rtosDebugger)
        return 0;
    g_rtosDebugger->ClearList(handle);
    if (g_rtosDebugger->GetColumnCount(handle) == 0) {
        for (int c = 0; c < RTOS_COL_COUNT; ++c)
            g_rtosDebugger->AddColumn(handle, headers[c]);
    }
    /* Ids kept from the previous update would make a list walk take its first repeated task for a
       cycle. */
    RtosForgetTasks();
    return handle;
}

static void SetCell(int handle, int row, int column, const char* text)
{
    g_rtosDebugger->SetValue(handle, (unsigned)row, (unsigned)column, text);
}

void RtosAddTaskRowText(int handle, uint32_t id, const char* name, const char* priority, const char* status,
                        const char* sp)
{
    char text[16];
    /* The count before AddRow is the new row's index, as rows are appended. The debugger table
       must be set here, since it is not checked. */
    const int row = g_rtosDebugger->GetRowCount(handle);
    g_rtosDebugger->AddRow(handle);
    snprintf(text, sizeof text, "%08X", id);
    SetCell(handle, row, RTOS_COL_ID, text);
    SetCell(handle, row, RTOS_COL_NAME, name);
    SetCell(handle, row, RTOS_COL_PRIORITY, priority);
    SetCell(handle, row, RTOS_COL_STATUS, status);
    SetCell(handle, row, RTOS_COL_SP, sp);
}

void RtosAddTaskRow(int handle, uint32_t id, const char* name, uint32_t priority, const char* status,
                    uint32_t sp, int spKnown)
{
    char priorityText[16];
    char spText[16];
    snprintf(priorityText, sizeof priorityText, "%u", priority);
    if (spKnown)
        snprintf(spText, sizeof spText, "0x%08X", sp);
    else
        spText[0] = 0;
    RtosAddTaskRowText(handle, id, name, priorityText, status, spText);
}

void RtosAddErrorRow(int handle, const char* reason)
{
    const int row = g_rtosDebugger->GetRowCount(handle);
    g_rtosDebugger->AddRow(handle);
    SetCell(handle, row, RTOS_COL_ID, "");
    SetCell(handle, row, RTOS_COL_NAME, "<task list error>");
    SetCell(handle, row, RTOS_COL_STATUS, reason);
}

void RtosForgetTasks(void)
{
    g_knownCount = 0;
}

/* Ids beyond the 128 slots are dropped, and RtosIsKnownTask then answers 0 for them. */
void RtosRememberTask(uint32_t id)
{
    if (g_knownCount < (int)(sizeof g_known / sizeof g_known[0]))
        g_known[g_knownCount++] = id;
}

int RtosIsKnownTask(uint32_t id)
{
    for (int i = 0; i < g_knownCount; ++i) {
        if (g_known[i] == id)
            return 1;
    }
    return 0;
}

/* Parses a decimal number that must fill the rest of the name: with prefix "R" and limit 15, "r12"
   gives 12, while "R", "R1x" and "R16" give -1. */
static int NumberAfter(const char* name, const char* prefix, int limit)
{
    const size_t n = strlen(prefix);
    if (strncasecmp(name, prefix, n) != 0 || !name[n])
        return -1;
    int value = 0;
    for (const char* p = name + n; *p; ++p) {
        if (!isdigit((unsigned char)*p))
            return -1;
        value = value * 10 + (*p - '0');
        /* Checking after each digit keeps a long digit string from overflowing value. */
        if (value > limit)
            return -1;
    }
    return value;
}

int RtosArmRegister(const char* name)
{
    if (!strcasecmp(name, "SP") || !strcasecmp(name, "MSP") || !strcasecmp(name, "PSP"))
        return RTOS_ARM_SP;
    if (!strcasecmp(name, "LR"))
        return RTOS_ARM_LR;
    if (!strcasecmp(name, "PC"))
        return RTOS_ARM_PC;
    if (!strcasecmp(name, "XPSR") || !strcasecmp(name, "PSR"))
        return RTOS_ARM_XPSR;
    if (!strcasecmp(name, "FPSCR"))
        return RTOS_ARM_FPSCR;
    /* "S5" becomes 64 + 5 = 69. "SP" was matched above, so it never gets here. */
    const int single = NumberAfter(name, "S", 31);
    if (single >= 0)
        return RTOS_ARM_S0 + single;
    return NumberAfter(name, "R", 15);
}

int RtosRiscvRegister(const char* name)
{
    static const char* const abi[32] = {"zero", "ra", "sp", "gp", "tp", "t0", "t1", "t2", "s0", "s1", "a0",
                                        "a1", "a2", "a3", "a4", "a5", "a6", "a7", "s2", "s3", "s4", "s5",
                                        "s6", "s7", "s8", "s9", "s10", "s11", "t3", "t4", "t5", "t6"};
    if (!strcasecmp(name, "PC"))
        return RTOS_RV_PC;
    /* fp is another name for s0, register x8. */
    if (!strcasecmp(name, "fp"))
        return 8;
    for (int i = 0; i < 32; ++i) {
        if (!strcasecmp(name, abi[i]))
            return i;
    }
    return NumberAfter(name, "x", 31);
}

/* An empty name still takes a position: "r0,,pc" visits 0, 1 and 2. Visiting stops at count or
   when the names run out, and names are cut to 31 characters. */
void RtosForEachName(const char* names, int count, void (*visit)(int position, const char* name, void* data),
                     void* data)
{
    char name[32];
    const char* p = names;
    for (int i = 0; i < count && p; ++i) {
        const char* end = strchr(p, ',');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        if (n >= sizeof name)
            n = sizeof name - 1;
        memcpy(name, p, n);
        name[n] = 0;
        visit(i, name, data);
        p = end ? end + 1 : NULL;
    }
}

int RtosOnInit(void)
{
    return 0;
}

int RtosOnDebugStart(void)
{
    return 0;
}

int RtosOnDebugEnd(void)
{
    RtosForgetTasks();
    return 0;
}

int PLUGIN_GetVersion(int* version)
{
    if (!version)
        return -1;
    *version = 100;
    return 0;
}

/* The pointer is kept, not copied, so the table must outlive its use. Longer tables are accepted,
   shorter ones clear the pointer. */
void PLUGIN_SetAPI(const DebuggerApi* api)
{
    g_rtosDebugger = api && api->count >= RTOS_DEBUGGER_API_COUNT ? api : NULL;
}

static RtosDeclaredMemoryFn g_declaredMemory;

void PLUGIN_SetMemoryQuery(RtosDeclaredMemoryFn query)
{
    g_declaredMemory = query;
}

/* Zero bytes, no query function or any answer other than 1 counts as undeclared. */
int RtosIsDeclaredMemory(uint32_t address, uint32_t bytes)
{
    return g_declaredMemory && bytes && g_declaredMemory(address, bytes) == 1;
}
