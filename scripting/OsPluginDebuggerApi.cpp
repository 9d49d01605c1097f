// The debugger's service table of RTOS plug-in libraries: symbols, target
// memory, expressions, and the RTOS window's current table. Every list
// function checks the window handle the plug-in passes; texts from the
// plug-in are taken as C strings and nothing it passes is trusted further.
#include "scripting/OsPluginHost.h"

#include "commands/ScriptCommandFunctions.h"
#include "debuginfo/ElfFile.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/symbollayer/DataLocations.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "scripting/plugins/RtosTaskView.h"
#include "symbols/CExpression.h"
#include "target/CoreModule.h"
#include "target/memmap/MemoryMap.h"

#include <QMutexLocker>

#include <cstring>
#include <mutex>

namespace {

// All bits set stands for "no address", because 0 is a possible address and a possible member
// offset.
constexpr U64 kNoAddress = ~U64(0);

// Gives ELF_TypeEntry the plain function form that ELF_GetRelatedSymByIndex takes as its callback.
DebugInfoEntry* ResolvedTypeOfEntry(DebugInfoEntry* entry, int typeStands)
{
    return ELF_TypeEntry(entry, typeStands);
}

// A null pointer becomes an empty QString, so callers can log an argument before they have checked
// it.
QString Text(const char* text)
{
    return text ? QString::fromLatin1(text) : QString();
}

// Formats into 128 bytes; snprintf cuts longer texts and still terminates them. Null arguments
// print as nothing, and a format with a single %s ignores b.
void LogFormatted(const char* format, const char* a, const char* b = nullptr)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a ? a : "", b ? b : "");
    WriteLogVerbose(QString::fromLatin1(text));
}

// The RTOS window's task list when the handle is its current one.
RtosTaskView* WindowOf(int handle)
{
    RtosTaskView* window = GetRtosTaskView();
    // The test for 0 keeps a plug-in that got handle 0 from GetListViewHandle from matching a
    // window whose list has no handle.
    if (!window || window->ListViewHandle() == 0 || U32(handle) != window->ListViewHandle())
        return nullptr;
    return window;
}

// Returns 0 once the command has been handed to the window, whatever the window made of it, and -1
// when the handle is not the current one.
int Invoke(int handle, const char* command, const QVariant& a1 = QVariant(), const QVariant& a2 = QVariant(),
           const QVariant& a3 = QVariant())
{
    RtosTaskView* window = WindowOf(handle);
    if (!window)
        return -1;
    window->InvokeMethod(QLatin1String(command), a1, a2, a3);
    return 0;
}

QVariant Unsigned(unsigned int value)
{
    return QVariant(uint(value));
}

// Works in two ways. Without a member it reports the symbol's address and size; an unknown symbol
// still returns 0, with address and size left at 0. With a member it reports the member's byte
// offset inside the symbol's type and the member's size: a 4-byte member 8 bytes into its struct
// gives address 8 and size 4. A null symbol, a member that is not found or an offset that cannot
// be determined returns -1.
int GetSymInfo(const char* symbol, const char* member, int* address, unsigned int* size)
{
    WriteLogVerbose(QStringLiteral("GetSymInfo ") + Text(symbol) + QLatin1Char('.') + Text(member));
    // Cleared before the first exit, so a failed call leaves zeros rather than the caller's old
    // values.
    if (address)
        *address = 0;
    if (size)
        *size = 0;
    if (!symbol)
        return -1;
    const QString name = Text(symbol);
    const SymbolHandleList found = FindSymbolsByName(name, true, false, true, true, true);
    ELF_SYM_HANDLE handle = found.isEmpty() ? 0 : found.first();
    if (member && handle) {
        // The member search below runs on the type of the symbol, so the handle moves from the
        // symbol to its related type entry first.
        handle = ELF_GetRelatedSymByIndex(ResolvedTypeOfEntry, handle, 1);
    } else if (handle && GetSymbolAddress(handle, true) == kNoAddress) {
        // The entry found first has no address, so a second search with other flags looks for one
        // that may have. Without a hit the first entry stays in use.
        const SymbolHandleList elf = FindSymbolsByName(name, false, false, false, true, false);
        if (!elf.isEmpty())
            handle = elf.first();
    }
    LogFormatted(handle ? "plugin call to DEBUGGER_GetSymInfo: symbol %s found"
                        : "plugin call to DEBUGGER_GetSymInfo: symbol %s not found",
                 symbol);
    U64 result = 0;
    U64 bytes = 0;
    if (member) {
        int path[10];
        std::fill(std::begin(path), std::end(path), -1);
        const ELF_SYM_HANDLE child = handle ? ELF_FindChildByName(handle, member, 10, path) : 0;
        if (!child) {
            LogFormatted("plugin call to DEBUGGER_GetSymInfo: member %s of symbol %s not found", member, symbol);
            return -1;
        }
        {
            // The lock covers just the DIE lookup and the offset; it is released before the size
            // is asked for and before anything is logged.
            QMutexLocker lock(&SymbolLayerMutex);
            result = ELF_GetMemberOffset(ELF_GetDie(child));
        }
        bytes = GetSymbolSize(child);
        if (result == kNoAddress) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "plugin call to DEBUGGER_GetSymInfo: byte offset of member %s could not be determined", member);
            WriteLogWarning(QString::fromLatin1(text));
            return -1;
        }
    } else if (handle) {
        result = GetSymbolAddress(handle, true);
        if (result == kNoAddress)
            result = 0;
        bytes = GetSymbolSize(handle);
    }
    // The interface carries 32-bit values: an address of 0x80000000 or more arrives as a negative
    // int with the same bits.
    if (address)
        *address = int(U32(result));
    if (size)
        *size = unsigned(bytes);
    WriteLogVerbose(QStringLiteral("plugin call to DEBUGGER_GetSymInfo returns ") + QString::number(bytes)
                    + QStringLiteral(" bytes @ ") + QString::fromLatin1(FormatHexText(U32(result), 8, true)));
    return 0;
}

int ReadMem(unsigned int address, unsigned int size, void* buffer)
{
    if (!buffer || size == 0)
        return -1;
    // Two hex digits per address byte: 4-byte addresses are logged with 8 digits, 8-byte ones with
    // 16. Before the core is initialised, or when its address size is 0, 8 digits are used.
    const int digits = Core::IsInitialized() ? int(2 * Core::GetStaticInfo().AddressSize) : 8;
    WriteLogVerbose(QStringLiteral("ReadMem ") + QString::number(size) + QStringLiteral(" bytes @ ")
                    + QString::fromLatin1(FormatHexText(address, digits > 0 ? digits : 8, true)));
    const int result = TargetReadMemory(address, size, static_cast<unsigned char*>(buffer), true);
    WriteLogVerbose(QStringLiteral("ReadMem returns ") + QString::number(result));
    return result;
}

// There is a single list, at index 0. Another index, or no window, gives 0, which WindowOf refuses
// later.
int GetListViewHandle(int index)
{
    RtosTaskView* window = GetRtosTaskView();
    return index == 0 && window ? int(window->ListViewHandle()) : 0;
}

// Returns 0 on success, -5 for a missing buffer, a missing expression or a size of zero, and
// otherwise the negative result of compiling or evaluating.
int GetVar(const char* expression, void* buffer, unsigned int size)
{
    CExpression compiled;
    const int compiledResult = expression ? compiled.Compile(Text(expression)) : 0;
    WriteLogVerbose(QStringLiteral("Plugin call to DEBUGGER_GetVar ") + QString::number(size)
                    + QStringLiteral(" bytes from ") + Text(expression));
    if (!buffer || !expression || size == 0)
        return -5;
    if (compiledResult < 0) {
        WriteLogWarning(QStringLiteral("Plugin call to DEBUGGER_GetVar: invalid expression ") + Text(expression));
        return compiledResult;
    }
    int result = compiled.Evaluate(ExpressionContext::Current());
    if (result >= 0) {
        // A positive result of Evaluate counts as success too and is folded to 0.
        result = 0;
        const CSymbol value = compiled.GetResult();
        if (value.IsValid()) {
            // Clearing first fills what the value does not cover: a 2-byte value in a 4-byte
            // buffer leaves the last 2 bytes 0. A value larger than the buffer is cut to its first
            // size bytes.
            std::memset(buffer, 0, size);
            const QByteArray& bytes = value.GetValueBytes();
            std::memcpy(buffer, bytes.constData(), std::min<size_t>(size, size_t(bytes.size())));
        }
    }
    WriteLogVerbose(QStringLiteral("Plugin call to DEBUGGER_GetVar returns ") + QString::number(result));
    return result;
}

int AddColumn(int handle, const char* name)
{
    if (!WindowOf(handle)) {
        WriteLogVerbose(QStringLiteral("Could not determine parent window of listview"));
        return -1;
    }
    return Invoke(handle, "AddColumn", Text(name));
}

int AddRow(int handle)
{
    return Invoke(handle, "AddRow");
}

int ClearList(int handle)
{
    RtosTaskView* window = WindowOf(handle);
    if (!window)
        return -1;
    window->Clear();
    return 0;
}

int RemoveColumn(int handle, unsigned int column)
{
    return Invoke(handle, "RemoveColumn", Unsigned(column));
}

int RemoveRow(int handle, unsigned int row)
{
    return Invoke(handle, "RemoveRow", Unsigned(row));
}

int GetValue(int handle, unsigned int row, unsigned int column, char* buffer, unsigned int size)
{
    RtosTaskView* window = WindowOf(handle);
    if (!window)
        return -1;
    if (!buffer || size == 0)
        return 0;
    const QByteArray text = window->CellText(int(row), int(column)).toUtf8();
    // One byte is kept for the terminator: with size 4 the text Ready comes back as Rea. The check
    // for size 0 above keeps size - 1 from wrapping.
    const size_t n = std::min<size_t>(size - 1, size_t(text.size()));
    std::memcpy(buffer, text.constData(), n);
    buffer[n] = 0;
    return 0;
}

int GetColumnCount(int handle)
{
    RtosTaskView* window = WindowOf(handle);
    return window ? window->ColumnCount() : -1;
}

int GetColumnIndex(int handle, const char* name)
{
    RtosTaskView* window = WindowOf(handle);
    return window ? window->FindColumn(Text(name)) : -1;
}

int GetRowCount(int handle)
{
    RtosTaskView* window = WindowOf(handle);
    return window ? window->GetRowCount() : -1;
}

int SetValue(int handle, unsigned int row, unsigned int column, const char* text)
{
    // Cells are UTF-8: task names may hold any letter.
    return Invoke(handle, "SetValue", Unsigned(row), Unsigned(column), text ? QString::fromUtf8(text) : QString());
}

int SetIcon(int handle, unsigned int row, unsigned int column, const char* icon)
{
    return Invoke(handle, "SetIcon", Unsigned(row), Unsigned(column), Text(icon));
}

int SetColumnWidth(int handle, unsigned int column, unsigned int width)
{
    return Invoke(handle, "SetColumnWidth", Unsigned(column), Unsigned(width));
}

int SetSelectedRow(int handle, unsigned int row)
{
    return Invoke(handle, "SetSelectedRow", Unsigned(row));
}

// Whether [address, address + size) lies in one writable loaded segment of
// the program or one memory segment of the device that is not read-only.
int IsDeclaredMemory(unsigned int address, unsigned int size)
{
    if (size == 0)
        return 0;
    const U64 start = address;
    // Summed in 64 bits, so a range that runs past the 32-bit end does not wrap: 0xFFFFFFFF plus 2
    // gives 0x100000001.
    const U64 end = start + size;
    {
        // Held while the program file and its segment table are read, and released before the
        // memory map is asked.
        std::lock_guard lock(SymbolLayerMutex);
        const ElfFile* file = ELF_GetDebugProgramFile();
        if (file && file->header && file->segments) {
            constexpr U32 kWritable = 2;
            for (U32 i = 0; i < file->header->phnum; ++i) {
                // The size in memory is compared, not the size in the file, so zero-initialised
                // data counts. With vaddr 0x20000000 and memsz 0x1000, 4 bytes at 0x20000FFC end
                // exactly at the limit and pass; 8 bytes there do not.
                const ElfProgramHeader& segment = file->segments[i];
                if (segment.type == PT_LOAD && (segment.flags & kWritable) && start >= segment.vaddr
                    && end <= segment.vaddr + segment.memsz)
                    return 1;
            }
        }
    }
    // The device's memory map is the second source, asked when no program segment matched. A range
    // that straddles two adjoining segments matches neither.
    const U32 count = GetMemMapRegionCount(REGION_SEGMENT);
    for (U32 i = 0; i < count; ++i) {
        MEM_REGION* region = nullptr;
        if (GetMemMapRegion(REGION_SEGMENT, i, &region) == 0 && region && region->access != MEM_ACCESS_READ_ONLY
            && start >= region->start && end <= region->start + region->size)
            return 1;
    }
    return 0;
}

// Filled by position, so the functions have to stand in the order of the members of DebuggerApi.
// The table is constant and lives as long as the program, so its address stays valid after it was
// handed out.
const DebuggerApi kDebuggerApi = {RTOS_DEBUGGER_API_COUNT, 0, GetSymInfo, ReadMem, GetListViewHandle, GetVar,
                                  AddColumn, AddRow, ClearList, RemoveColumn, RemoveRow, GetValue, GetColumnCount,
                                  GetColumnIndex, GetRowCount, SetValue, SetIcon, SetColumnWidth, SetSelectedRow};

} // namespace

const DebuggerApi* GetDebuggerApi()
{
    return &kDebuggerApi;
}

RtosDeclaredMemoryFn GetDeclaredMemoryQuery()
{
    return IsDeclaredMemory;
}
