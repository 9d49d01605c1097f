#pragma once
// Error records of the DWARF reader: every operation returns an integer code
// and raises its failure either into a record the caller supplied or to the
// context's error handler, with up to three detail texts beside it.
#include "foundation/Types.h"

#include <string>
#include <vector>

struct DwarfContext;

enum DwarfErrorCode : I32 {
    DWE_NONE = 0, // a note (base-address selection entry), not a failure
    DWE_MEMORY = 1,
    DWE_PROVIDER = 2,
    DWE_FRAME_EMPTY = 3,
    DWE_NO_REFERENCE = 4,
    DWE_LOCLIST_OFFSET = 5,
    DWE_ATTR_FORM = 6,
    DWE_NO_DEBUG_INFO = 7,
    DWE_UNIT_LENGTH = 8,
    DWE_UNIT_VERSION = 9,
    DWE_LOC_OPERATION = 10,
    DWE_LOC_RANGE = 11,
    DWE_LINE_HEADER = 12,
    DWE_LINE_FILE_INDEX = 13,
    DWE_LINE_DIR_INDEX = 14,
    DWE_FRAME_LENGTH = 15,
    DWE_FRAME_ADDRESS_SIZE = 16,
    DWE_FRAME_SEGMENT_SIZE = 17,
    DWE_FRAME_CIE_POINTER = 18,
    DWE_FRAME_AUGMENTATION = 19,
    DWE_FRAME_INSTRUCTION = 20,
    DWE_FRAME_VERSION = 21,
    DWE_UNUSED_22 = 22,
    DWE_MACRO_TYPE = 23,
    DWE_UNUSED_24 = 24,
    DWE_ARGUMENT = 25,
    DWE_NO_SECTION = 26,
    DWE_NO_MACRO_INFO = 27,
    DWE_UNUSED_28 = 28,
    DWE_NO_ATTRIBUTE = 29,
    DWE_NO_ENTRY_AT_OFFSET = 30,
    DWE_NO_FDE = 31,
    DWE_NOT_AVAILABLE = 32,
    DWE_NO_CURRENT_UNIT = 33,
    DWE_UNUSED_34 = 34,
};

struct DwarfErrorRecord {
    I32 code = 0;
    I32 elfCode = 0; // always 0 from the reader
    const char* functionName = nullptr;
    I32 site = 0;
    char text[1024] = {}; // left empty by the reader
};

// The detail texts of the error being reported; the handler argument of every
// context. The handler clears it after each call; while it holds texts every
// further detailed report is dropped.
struct DwarfErrorDetails {
    I8 count = 0;
    const char* texts[4] = {};
};

// Reports raised on a worker thread are held back in the order raised and
// handed on later, on the thread that owns the file, where a single-threaded
// read would have raised them. While a capture is installed on a thread
// (ReportCaptureScope), report_error and report_error_details without a
// caller record, and the ELF layer's reports, go into it.
struct DwarfCapturedReport {
    enum Kind : U8 { Plain, Detailed, Elf };
    Kind kind = Plain;
    I32 textCount = 0;
    DwarfContext* context = nullptr;
    I32 code = 0;
    const char* functionName = nullptr; // a literal
    I32 site = 0;                       // or, for Elf, the report kind
    std::string texts[3];
    bool hasText[3] = {};
    void (*elfReplay)(I32 code, I32 kind, const char* text) = nullptr;
};

struct DwarfReportCapture {
    std::vector<DwarfCapturedReport> reports;
    void clear() { reports.clear(); }
};

namespace dwarf {
DwarfErrorDetails* error_details();

void report_error(DwarfContext* context, DwarfErrorRecord* callerRecord, I32 code,
                  const char* functionName, I32 site);
void report_error_details(DwarfContext* context, I32 code, const char* functionName, I32 site,
                          const char* text1, const char* text2 = nullptr,
                          const char* text3 = nullptr);

// The capture of the calling thread, or null.
DwarfReportCapture* report_capture();

class ReportCaptureScope {
public:
    explicit ReportCaptureScope(DwarfReportCapture* capture);
    ~ReportCaptureScope();
    ReportCaptureScope(const ReportCaptureScope&) = delete;
    ReportCaptureScope& operator=(const ReportCaptureScope&) = delete;

private:
    DwarfReportCapture* m_previous;
};

// Raises the captured reports with indices first to end - 1, in order.
void replay_reports(const DwarfReportCapture& capture, size_t first = 0, size_t end = size_t(-1));
// Adds a report of the ELF layer to the calling thread's capture (there must
// be one); replay raises it again through the function given.
using ElfReportReplay = void (*)(I32 code, I32 kind, const char* text);
void capture_elf_report(ElfReportReplay replay, I32 code, I32 kind, const char* text);

// "0x%llX" of value in one shared buffer that the next rendering overwrites.
const char* hex_text(U64 value);
// "'compilation unit @ 0x%llX'" in its own shared buffer.
const char* unit_text(U64 offset);
} // namespace dwarf
