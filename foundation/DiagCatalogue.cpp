/*
 * Turns a record number or a reader error code into message text in two passes. The first
 * formatting or mapping call composes a display text in every record with a matching id, once per
 * process; the message's own placeholders stay in it. Each call then uses that text, or the bare
 * message, as the format for its arguments. Results land in the caller's buffer or in one kept per
 * thread, which the next call using it on that thread overwrites.
 */
#include "foundation/DiagCatalogue.h"

#include "foundation/ReaderErrorReport.h"
#include "foundation/CStringHelpers.h"

#include <charconv>
#include <cstring>
#include <mutex>

extern DiagRecord DiagCatalogueRecords[DIAG_RECORD_COUNT];

namespace {

const char* const EMPTY_TEXT = "";

// The record numbered n, or null for a bad number or an id that does not
// match its place in the table.
const DiagRecord* CheckedRecord(int n)
{
    // The range test must come first, because the id test already reads the table at n.
    if (n < 0 || n >= DIAG_RECORD_COUNT || DiagCatalogueRecords[n].id != n)
        return nullptr;
    return &DiagCatalogueRecords[n];
}

bool HasText(const char* text)
{
    return text && *text;
}

// Record of a reader error code, or -1.
int RecordOfReaderCode(int code)
{
    if (code >= 1 && code <= 6)
        return code + 83;
    // Codes 7 to 15 fill records 90 to 98 out of order, so they are listed singly; the runs around
    // them are plain offsets, such as 6 to 89 and 16 to 99.
    switch (code) {
    case 7:
        return 91;
    case 8:
        return 92;
    case 9:
        return 93;
    case 10:
        return 90;
    case 11:
        return 94;
    case 12:
        return 95;
    case 13:
        return 97;
    case 14:
        return 98;
    case 15:
        return 96;
    default:
        break;
    }
    if (code >= 16 && code <= 23)
        return code + 83;
    // Code 24 gives 195 and code 52 gives 223, the last record of the table.
    if (code >= 24 && code <= 52)
        return code + 171;
    if (code >= 53 && code <= 63)
        return code - 53;
    return -1;
}

// The number a report text holds, for a record whose placeholder is numeric.
U64 NumberOfText(const char* text, bool hexadecimal)
{
    if (!text)
        return 0;
    const char* cursor = text;
    U64 value = 0;
    // The second character is read only after a '0', so an empty text is not read past its end. A
    // 0x prefix selects hexadecimal even for a decimal conversion.
    const bool prefixed = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hexadecimal || prefixed) {
        ParseHexInt64(&cursor, &value);
        return value;
    }
    const char* end = text + std::strlen(text);
    I64 signedValue = 0;
    // A text without a leading number, or with one out of range, leaves signedValue at 0.
    std::from_chars(text, end, signedValue);
    return static_cast<U64>(signedValue);
}

// Walks the conversions of a display text in order and fills one slot per
// conversion that takes an argument: the prepared text for %s, the number
// the text holds for the numeric ones.
size_t BuildReaderSlots(const char* format, const char* const raw[4], const char* const prepared[4], int count,
                        U64 argSlots[4])
{
    size_t used = 0;
    for (const char* p = format; *p && used < 4;) {
        if (*p++ != '%')
            continue;
        while (*p && std::strchr(" #+-0", *p))
            ++p;
        while ((*p >= '0' && *p <= '9') || *p == '.' || *p == 'l')
            ++p;
        const char letter = *p;
        // A format that ends inside a conversion stops here; strchr below would otherwise match
        // the zero as the end of its own list.
        if (!letter)
            break;
        ++p;
        // For "%%" the letter is the second '%': it has been stepped over and takes no slot.
        if (!std::strchr("diuxXpcsefgEFGbB", letter))
            continue;
        const int index = static_cast<int>(used);
        if (index >= count) {
            argSlots[used++] = 0;
            continue;
        }
        if (letter == 's')
            argSlots[used++] = FormatArgSlot(prepared[index]);
        else
            argSlots[used++] = NumberOfText(raw[index], letter == 'x' || letter == 'X' || letter == 'p');
    }
    return used;
}

} // namespace

DiagRecord* DiagRecordAt(int n)
{
    if (n < 0 || n >= DIAG_RECORD_COUNT)
        return nullptr;
    return &DiagCatalogueRecords[n];
}

int DiagComposeText(int n)
{
    if (!CheckedRecord(n))
        return -1;
    DiagRecord& record = DiagCatalogueRecords[n];
    const char* message = record.message ? record.message : "";
    // Bit 0x01 wins over the other kind bits and gives the bare message with a full stop.
    // Otherwise kind 0x04 with number 19 and some help text gives "error (19): ...".
    if (record.kind & 0x01) {
        FormatMessage(record.displayText, DIAG_TEXT_SIZE, "%s.", message);
    } else if (HasText(record.causes) || HasText(record.description) || HasText(record.remedy)) {
        const char* word = (record.kind & 0x02) ? "warning" : (record.kind & 0x04) ? "error" : "";
        FormatMessage(record.displayText, DIAG_TEXT_SIZE, "%s (%u): %s.", word, unsigned(n), message);
    } else {
        FormatMessage(record.displayText, DIAG_TEXT_SIZE, "%s.", message);
    }
    return 0;
}

void DiagPrepareCatalogue()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int n = 0; n < DIAG_RECORD_COUNT; ++n) {
            DiagRecord& record = DiagCatalogueRecords[n];
            int count = 0;
            // A "%%" adds two, so the count is an upper limit on the arguments, not their exact
            // number.
            for (const char* p = record.message; p && *p; ++p)
                count += *p == '%';
            record.placeholderCount = count;
            DiagComposeText(n);
        }
    });
}

char* DiagTextBuffer()
{
    thread_local char buffer[DIAG_TEXT_SIZE];
    return buffer;
}

// Kept apart from DiagTextBuffer, so mapping an error leaves a message formatted there intact.
char* ReaderErrorTextBuffer()
{
    thread_local char buffer[DIAG_TEXT_SIZE];
    return buffer;
}

const char* DiagMessageFormatArgs(int n, char* buffer, int size, FormatArgCursor& args)
{
    DiagPrepareCatalogue();
    const DiagRecord* record = CheckedRecord(n);
    if (!record)
        return EMPTY_TEXT;
    if (!buffer || size <= 0) {
        buffer = DiagTextBuffer();
        size = DIAG_TEXT_SIZE;
    }
    FormatMessageArgs(buffer, static_cast<size_t>(size), record->displayText, args);
    return buffer;
}

const char* DiagPlainMessageFormatArgs(int n, char* buffer, int size, FormatArgCursor& args)
{
    DiagPrepareCatalogue();
    const DiagRecord* record = CheckedRecord(n);
    if (!record)
        return EMPTY_TEXT;
    if (!buffer || size <= 0) {
        buffer = DiagTextBuffer();
        size = DIAG_TEXT_SIZE;
    }
    FormatMessageArgs(buffer, static_cast<size_t>(size), record->message ? record->message : "", args);
    return buffer;
}

int DiagMapReaderError(const ELF_ERROR_REPORT* report, DiagRecord* copy)
{
    if (!report || !copy)
        return -1;
    DiagPrepareCatalogue();
    const DiagRecord* record = CheckedRecord(RecordOfReaderCode(report->code));
    if (!record)
        return -1;
    const int count = record->placeholderCount;
    // The report carries four texts, so a record that may need more is refused.
    if (count > 4)
        return -1;

    const char* const raw[4] = {report->text1, report->text2, report->text3, report->text4};
    const char* prepared[4];
    for (int i = 0; i < 4; ++i) {
        if (!raw[i])
            prepared[i] = "?";
        else if (std::strpbrk(raw[i], "/\\"))
            prepared[i] = FileNameOfCPath(raw[i]);
        else
            prepared[i] = raw[i];
    }
    U64 argSlots[4] = {};
    const size_t used = BuildReaderSlots(record->displayText, raw, prepared, count, argSlots);
    FormatArgCursor cursor(argSlots, used);
    char* text = ReaderErrorTextBuffer();
    FormatMessageArgs(text, DIAG_TEXT_SIZE, record->displayText, cursor);

    *copy = *record;
    // Replaces the unfilled text that the struct copy brought along; the shared record keeps its
    // placeholders for the next report.
    CopyCString(copy->displayText, text, DIAG_TEXT_SIZE);
    copy->placeholderCount = 0;
    return 0;
}
