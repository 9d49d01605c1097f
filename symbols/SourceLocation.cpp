/*
 * Turns what a user or script typed into a source location, and a location back into text or a
 * character offset. The parser tries file:line first, then a hexadecimal address, then an
 * expression if the caller allows one. A failure travels in the record itself: the fourth word
 * carries the error code, which the error text lookup reads back. The text helpers work on the
 * location's document text, where lines and columns count from 1.
 */
#include "symbols/SourceLocation.h"

#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/MessageLog.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"

namespace {

constexpr U32 kNoFile = 0xFFFFFFFFu;

// Indexed by the SRC_LOC_ERRORS value, so the order here must follow that enum. Entry 0 is the
// empty text of success.
const char* const kErrorTexts[] = {
    "",
    "Not a valid source location descriptor",
    "Invalid file number or not an ELF source file path",
    "Invalid line number",
    "Address without source line information",
    "Symbol without source line information",
};

CSrcLoc Failed(int code)
{
    CSrcLoc location;
    location.fourth = U32(code);
    return location;
}

// Unsigned 32-bit with the C prefixes: 0x hexadecimal, 0 octal.
bool ToNumber(const QString& text, U32* value)
{
    // Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8, "10" gives 10.
    // Trimming lets the spaced form "3: 42: 7" be read back.
    bool ok = false;
    *value = text.trimmed().toUInt(&ok, 0);
    return ok;
}

// None means the text has no file:line shape, Candidate means a record was filled in, and Error
// means the record holds an error code that ends the parse.
enum class Reader { None, Candidate, Error };

// The descriptor form, file:line[:column]. Scope operators are kept out of
// the split so that "ns::f" is not read as a file and a line.
Reader ReadFileLine(const QString& text, CSrcLoc* out)
{
    QString copy = text;
    copy.replace(QLatin1String("::"), QLatin1String("#"));
    copy = copy.trimmed();
    QStringList parts = copy.split(u':', Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return Reader::None;
    for (QString& part : parts)
        part.replace(QLatin1Char('#'), QLatin1String("::"));

    CSrcLoc location;
    if (!ToNumber(parts[1], &location.line)) {
        *out = Failed(SRC_LOC_BAD_LINE);
        return Reader::Error;
    }
    // A bad column costs only a warning and becomes 0, while a bad line fails the parse. Parts
    // after the third are ignored.
    if (parts.size() >= 3 && !ToNumber(parts[2], &location.column)) {
        WriteLogWarning(QStringLiteral("invalid column number in source location descriptor: ") + text);
        location.column = 0;
    }
    // A numeric first part is taken as the file number itself, so "3:42:7" needs no path lookup.
    // Other text is looked up as a path.
    if (!ToNumber(parts[0], &location.fileId)) {
        location.fileId = GetSourceFileIndex(parts[0].trimmed());
        if (location.fileId == kNoFile) {
            *out = Failed(SRC_LOC_BAD_FILE);
            return Reader::Error;
        }
    }
    *out = location;
    return Reader::Candidate;
}

} // namespace

CSrcLoc ParseSourceLocation(const QString& text, bool allowExpression)
{
    CSrcLoc descriptor;
    const Reader reader = ReadFileLine(text, &descriptor);
    if (reader == Reader::Error)
        return descriptor;
    // A candidate that is not valid is not an error yet; the text still gets its chance as an
    // address or an expression.
    if (reader == Reader::Candidate && descriptor.IsValid())
        return descriptor;

    CSrcLoc byAddress;
    bool addressNoted = false;
    bool isNumber = false;
    // Read in base 16 with or without "0x", so "8000" means 0x8000.
    const U64 address = text.toULongLong(&isNumber, 16);
    if (isNumber) {
        byAddress = GetSourceLocOfAddr(address);
        if (!byAddress.IsValid()) {
            // An address with no line of its own falls back to the source location of the function
            // found for it.
            const ELF_SYM_HANDLE function = GetFunctionAtAddr(address, true);
            byAddress = function ? GetSymbolSourceLoc(function) : CSrcLoc{};
        }
        addressNoted = !byAddress.IsValid();
    }

    CSrcLoc byExpression;
    if (allowExpression) {
        const CSymbol symbol = CExpression::EvaluateText(text, ExpressionContext::Current());
        if (symbol.IsValid() && symbol.GetHandle())
            byExpression = GetSymbolSourceLoc(symbol.GetHandle());
    }

    // The expression wins over the address because a name can also be hexadecimal digits: "add" is
    // a possible symbol as well as 0xADD. With expressions allowed, a failure here is reported as
    // a symbol without a line, even if the text was a number.
    CSrcLoc result;
    if (byExpression.IsValid())
        result = byExpression;
    else if (byAddress.IsValid())
        result = byAddress;
    else
        return Failed(allowExpression ? SRC_LOC_SYMBOL_WITHOUT_LINE
                                      : (addressNoted ? SRC_LOC_ADDRESS_WITHOUT_LINE : SRC_LOC_NOT_A_DESCRIPTOR));
    // The fourth word doubles as the error code, so a success must leave it 0.
    result.fourth = 0;
    return result;
}

CSrcLoc ParseSourceLocationDescriptor(const QString& text)
{
    return ParseSourceLocation(text, false);
}

QString SrcLocErrorText(const CSrcLoc& location)
{
    const int code = SrcLocErrorCode(location);
    if (code < 0 || code >= int(std::size(kErrorTexts)))
        return {};
    return QString::fromLatin1(kErrorTexts[code]);
}

QString SrcLocToNumberText(const CSrcLoc& location)
{
    return QStringLiteral("%1: %2: %3").arg(location.fileId).arg(location.line).arg(location.column);
}

QString SrcLocToString(const CSrcLoc& location)
{
    if (!location.IsValid())
        return {};
    QString path = GetSourceFilePath(location.fileId);
    // Accepts both path separators. With neither present both searches give -1, and the whole path
    // is the name.
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty())
        return {};
    QString text = name + QLatin1Char(':') + QString::number(location.line);
    if (location.column != 0)
        text += QLatin1Char(':') + QString::number(location.column);
    return text;
}

QString SrcLocOpenInSourceWindow(const CSrcLoc& location, bool load)
{
    return location.GetFileText(load);
}

int SrcLocTextOffsetIn(const QString& text, const CSrcLoc& location)
{
    if (location.line == 0)
        return -1;
    qsizetype lineStart = 0;
    qsizetype from = 0;
    for (U32 i = 1; i < location.line; ++i) {
        const qsizetype hit = text.indexOf(u'\n', from);
        if (hit < 0)
            return -1;
        lineStart = hit + 1;
        from = hit + 1;
    }
    qint64 offset = qint64(lineStart) + qint64(location.column) - 1;
    if (offset < 0)
        offset = 0;
    // The upper limit is the last character of the text, not of the line. An empty text therefore
    // answers -1.
    if (offset > qint64(text.size()) - 1)
        offset = qint64(text.size()) - 1;
    return int(offset);
}

int SrcLocMultiLineTextOffset(const CSrcLoc& location)
{
    return SrcLocTextOffsetIn(location.GetFileText(false), location);
}

QString SrcLocTextLine(const CSrcLoc& location)
{
    if (location.line == 0)
        return {};
    const QString text = location.GetFileText(false);
    const QStringList lines = text.split(u'\n');
    return location.line <= U32(lines.size()) ? lines[qsizetype(location.line) - 1] : QString();
}
