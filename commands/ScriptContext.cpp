/*
 * Hands out memory from one fixed arena and keeps a script context's symbol lists and error state.
 * Permanent blocks grow up from the low end and temporary ones down from the high end, until the
 * gap between them is too small. A symbol is made first and appended to the global or local list
 * as a separate step, and lookup finds only appended ones. Both report functions fill in the
 * message and then go through Record, which sets the error flag.
 */
#include "commands/ScriptContext.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t) < 8 ? 8 : alignof(std::max_align_t);

// Rounds up to a multiple of kAlign, which must be a power of two for the mask to work. With an
// alignment of 16, 25 gives (25 + 15) & ~15 = 32, and 0 stays 0.
std::size_t Rounded(std::size_t size)
{
    return (size + kAlign - 1) & ~(kAlign - 1);
}

void* Alloc(ScriptContext* context, std::size_t size, bool temporary, const char* failure)
{
    const std::size_t need = Rounded(size);
    const std::size_t gap = std::size_t(context->temporaryTop - context->permanentTop);
    // The size is tested by itself because a huge one wraps in Rounded: the largest size_t would
    // come out as 0 and seem to fit.
    if (size > SCRIPT_ARENA_SIZE || need > gap) {
        ScriptReportError(context, "%s", failure);
        return nullptr;
    }
    U8* p;
    if (temporary) {
        context->temporaryTop -= need;
        p = context->temporaryTop;
    } else {
        p = context->permanentTop;
        context->permanentTop += need;
    }
    std::memset(p, 0, need);
    return p;
}

} // namespace

void* ScriptAllocPermanent(ScriptContext* context, std::size_t size)
{
    return Alloc(context, size, false, "out of memory");
}

void* ScriptAllocTemporary(ScriptContext* context, std::size_t size)
{
    return Alloc(context, size, true, "out of memory");
}

ScriptSymbol* ScriptNewSymbol(ScriptContext* context, const char* name, std::size_t length, ScriptSymbolKind kind,
                              bool temporary)
{
    auto* symbol = static_cast<ScriptSymbol*>(Alloc(context, sizeof(ScriptSymbol), temporary, "out of memory"));
    if (!symbol)
        return nullptr;
    auto* copy = static_cast<char*>(Alloc(context, length + 1, temporary, "out of memory"));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, name, length);
    symbol->name = copy;
    symbol->nameLength = U32(length);
    symbol->kind = kind;
    return symbol;
}

bool ScriptAttach(ScriptContext* context, ScriptSymbol* symbol, ScriptSymbol* attachment, bool temporary)
{
    auto* a = static_cast<ScriptAttachment*>(Alloc(context, sizeof(ScriptAttachment), temporary, "Out of memory."));
    if (!a)
        return false;
    a->symbol = attachment;
    a->next = symbol->attached;
    symbol->attached = a;
    return true;
}

bool ScriptHasAttachment(const ScriptSymbol* symbol, const ScriptSymbol* attachment)
{
    for (const ScriptAttachment* a = symbol ? symbol->attached : nullptr; a; a = a->next)
        if (a->symbol == attachment)
            return true;
    return false;
}

// Appending at the tail keeps declaration order, and as lookup takes the first match, the earlier
// of two symbols with one name wins. The next link is overwritten, so a symbol can be in one list
// only.
void ScriptAppendGlobal(ScriptContext* context, ScriptSymbol* symbol)
{
    symbol->next = nullptr;
    if (context->globalTail)
        context->globalTail->next = symbol;
    else
        context->globalHead = symbol;
    context->globalTail = symbol;
}

void ScriptAppendLocal(ScriptContext* context, ScriptSymbol* symbol)
{
    symbol->next = nullptr;
    if (context->localTail)
        context->localTail->next = symbol;
    else
        context->localHead = symbol;
    context->localTail = symbol;
}

// The name need not be zero-terminated, so a piece of the script text will do; the length test
// keeps "ab" from matching "abc".
ScriptSymbol* ScriptLookupSymbol(ScriptContext* context, const char* name, std::size_t length)
{
    if (!context || !name)
        return nullptr;
    for (ScriptSymbol* list : {context->localHead, context->globalHead})
        for (ScriptSymbol* s = list; s; s = s->next)
            if (s->nameLength == length && std::memcmp(s->name, name, length) == 0)
                return s;
    return nullptr;
}

namespace {

void Record(ScriptContext* context)
{
    context->error = 1;
    context->errorLine = context->line;
    // lineStart is the line feed before the current line, so the first character after it is
    // column 1. The first line has none and reports column 0.
    context->errorColumn = context->lineStart ? int(context->pos - context->lineStart) : 0;
    // Comes last, so that the callback finds message, line and column complete.
    if (context->errorCallback && context->argumentDepth == 0)
        context->errorCallback(context);
}

} // namespace

void ScriptReportError(ScriptContext* context, const char* format, ...)
{
    if (!context)
        return;
    // Formatted messages hold a character or a number at most.
    char buffer[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::snprintf(context->message, sizeof context->message, "%s", buffer);
    Record(context);
}

void ScriptReportNameError(ScriptContext* context, const char* format, const char* name, std::size_t length)
{
    if (!context)
        return;
    char quoted[256];
    const std::size_t n = std::min<std::size_t>(length, 255);
    std::memcpy(quoted, name, n);
    quoted[n] = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(context->message, sizeof context->message, format, quoted);
#pragma GCC diagnostic pop
    Record(context);
}

bool ScriptTextInArena(const ScriptContext* context, I64 value)
{
    if (!context)
        return false;
    const auto address = static_cast<std::uintptr_t>(static_cast<U64>(value));
    const auto start = reinterpret_cast<std::uintptr_t>(context->arenaStart);
    const auto end = reinterpret_cast<std::uintptr_t>(context->arenaEnd);
    if (address < start || address >= end)
        return false;
    const auto* text = reinterpret_cast<const char*>(address);
    // The search is bounded by the arena's end, so a text without its zero is refused, not read
    // beyond the arena.
    return std::memchr(text, 0, end - address) != nullptr;
}
