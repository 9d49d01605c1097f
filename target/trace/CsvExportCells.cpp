/*
 * Turns addresses, symbols and source locations into cells for CSV rows, with an empty string or 0
 * where a look-up finds nothing.
 */
#include "target/trace/CsvExportCells.h"

#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "target/CoreModule.h"

int ExportAddressDigits()
{
    const U32 size = Core::IsInitialized() ? Core::GetPointerSize(0) : 0;
    // Two hex digits per byte: a pointer size of 8 gives 16 digits.
    return 2 * static_cast<int>(size ? size : 4);
}

QString ExportItemKindText(U64 address)
{
    const I64 item = Core::FindDataItem(address);
    const char* name = nullptr;
    if (item < 0 || !Core::GetDataItem(static_cast<U32>(item), nullptr, nullptr, &name) || !name)
        return {};
    const auto& api = Core::GetPluginApi();
    char text[64] = {};
    U8 kind = 0;
    // The plugin entry may be null, and only a return of 0 makes the text count.
    if (api.ClassifyMappingSymbol && api.ClassifyMappingSymbol(name, &kind, text, sizeof text) == 0)
        return QString::fromLatin1(text);
    return {};
}

QString ExportAscii7(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        // Other characters are dropped, not replaced, so the result may be shorter.
        if (ch.unicode() < 128)
            out += ch;
    }
    return out;
}

ELF_SYM_HANDLE ExportSymbolStartingAt(U64 address)
{
    for (ELF_SYM_HANDLE h : FindSymbolsByAddr(address, true, false, true)) {
        if (GetSymAddrRange(h).start == address)
            return h;
    }
    return 0;
}

QString QuoteCsvField(const QString& text)
{
    QString inner = text;
    // For example, a"b becomes "a""b".
    inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString ExportSourceLines::Line(const CSrcLoc& loc)
{
    auto it = m_lines.find(loc.fileId);
    if (it == m_lines.end())
        it = m_lines.insert(loc.fileId, loc.GetFileText(true).split(QLatin1Char('\n')));
    const int index = static_cast<int>(loc.line) - 1;
    return index >= 0 && index < it->size() ? it->at(index) : QString();
}
