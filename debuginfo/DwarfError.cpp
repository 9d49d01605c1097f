#include "debuginfo/DwarfError.h"

#include "debuginfo/DwarfContext.h"

#include <cstdio>

namespace {
DwarfErrorDetails g_details;
thread_local char g_hexText[32];
thread_local char g_unitText[64];
}

DwarfErrorDetails* dwarf::error_details()
{
    return &g_details;
}

void dwarf::report_error(DwarfContext* context, DwarfErrorRecord* callerRecord, I32 code,
                         const char* functionName, I32 site)
{
    DwarfErrorRecord record;
    record.code = code;
    record.elfCode = 0;
    record.functionName = functionName;
    record.site = site;
    if (callerRecord) {
        *callerRecord = record;
        return;
    }
    if (context && context->errorHandler)
        context->errorHandler(record, context->errorArgument);
}

void dwarf::report_error_details(DwarfContext* context, I32 code, const char* functionName, I32 site,
                                 const char* text1, const char* text2, const char* text3)
{
    if (!context || !context->errorHandler)
        return;
    if (context->errorArgument == &g_details) {
        // A report still pending in the record (its handler returned early)
        // wins; this one is dropped rather than mixing their texts.
        if (g_details.count > 0)
            return;
        g_details.texts[0] = text1;
        g_details.texts[1] = text2;
        g_details.texts[2] = text3;
        g_details.texts[3] = nullptr;
        g_details.count = static_cast<I8>((text1 != nullptr) + (text2 != nullptr) + (text3 != nullptr));
    }
    DwarfErrorRecord record;
    record.code = code;
    record.functionName = functionName;
    record.site = site;
    context->errorHandler(record, context->errorArgument);
}

const char* dwarf::hex_text(U64 value)
{
    std::snprintf(g_hexText, sizeof g_hexText, "0x%llX", static_cast<unsigned long long>(value));
    return g_hexText;
}

const char* dwarf::unit_text(U64 offset)
{
    std::snprintf(g_unitText, sizeof g_unitText, "'compilation unit @ 0x%llX'",
                  static_cast<unsigned long long>(offset));
    return g_unitText;
}
