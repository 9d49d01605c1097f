/*
 * Delivers each failure to one of three places: the record the caller passed in, the capture
 * installed on the calling thread, or the context's error handler. A capture keeps its own copies
 * of the texts, so replay_reports can later push the same reports through the normal path from
 * another thread. Detail texts travel beside the handler call in one shared record, which must be
 * empty again before it accepts the next report.
 */
#include "debuginfo/DwarfError.h"

#include "debuginfo/DwarfContext.h"

#include <cstdio>

namespace {
// Written only after the capture check, so a thread with a capture installed never touches it.
DwarfErrorDetails g_details;
// Large enough for any U64: "0x", 16 digits and the terminator need 19 bytes here, and the longer
// unit text needs 40.
thread_local char g_hexText[32];
thread_local char g_unitText[64];
thread_local DwarfReportCapture* t_capture = nullptr;

// Requires an installed capture; callers check for one first. The texts are copied because they
// often point into the rendering buffers, which the next rendering overwrites. hasText keeps a
// null text distinct from an empty one.
void capture(DwarfCapturedReport::Kind kind, DwarfContext* context, I32 code, const char* functionName, I32 site,
             const char* text1, const char* text2, const char* text3)
{
    DwarfCapturedReport r;
    r.kind = kind;
    r.context = context;
    r.code = code;
    r.functionName = functionName;
    r.site = site;
    const char* texts[3] = {text1, text2, text3};
    for (int i = 0; i < 3; ++i) {
        if (texts[i]) {
            r.texts[i] = texts[i];
            r.hasText[i] = true;
        }
    }
    t_capture->reports.push_back(std::move(r));
}
}

DwarfReportCapture* dwarf::report_capture()
{
    return t_capture;
}

// Scopes nest: the destructor puts back the previous capture, so they must end in reverse order. A
// null capture turns capturing off for the scope.
dwarf::ReportCaptureScope::ReportCaptureScope(DwarfReportCapture* capture)
    : m_previous(t_capture)
{
    t_capture = capture;
}

dwarf::ReportCaptureScope::~ReportCaptureScope()
{
    t_capture = m_previous;
}

// Run this with no capture installed on the thread, or the plain and detailed reports are captured
// again instead of reaching the handler.
void dwarf::replay_reports(const DwarfReportCapture& capture, size_t first, size_t end)
{
    end = end < capture.reports.size() ? end : capture.reports.size();
    for (size_t i = first; i < end; ++i) {
        const DwarfCapturedReport& r = capture.reports[i];
        const auto text = [&](int n) { return r.hasText[n] ? r.texts[n].c_str() : nullptr; };
        switch (r.kind) {
        case DwarfCapturedReport::Plain:
            dwarf::report_error(r.context, nullptr, r.code, r.functionName, r.site);
            break;
        case DwarfCapturedReport::Detailed:
            dwarf::report_error_details(r.context, r.code, r.functionName, r.site, text(0), text(1), text(2));
            break;
        case DwarfCapturedReport::Elf:
            if (r.elfReplay)
                r.elfReplay(r.code, r.site, text(0));
            break;
        }
    }
}

void dwarf::capture_elf_report(ElfReportReplay replay, I32 code, I32 kind, const char* text)
{
    capture(DwarfCapturedReport::Elf, nullptr, code, nullptr, kind, text, nullptr, nullptr);
    // The entry just pushed is the last one, so back() is the report this replay function belongs
    // to.
    t_capture->reports.back().elfReplay = replay;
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
    if (t_capture) {
        // Without a handler the replay would have nobody to tell, so nothing is stored.
        if (context && context->errorHandler)
            capture(DwarfCapturedReport::Plain, context, code, functionName, site, nullptr, nullptr, nullptr);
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
    if (t_capture) {
        capture(DwarfCapturedReport::Detailed, context, code, functionName, site, text1, text2, text3);
        return;
    }
    // Only a handler that reads the shared record gets texts. They are stored as pointers and need
    // to stay valid just for the handler call.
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
