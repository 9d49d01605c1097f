/*
 * Serializes the program database into one byte array, section by section, so that two states can
 * be compared as plain text. DumpProgramDatabase calls the two Ensure functions before it reads
 * any table, then appends the sections in a fixed order, each headed by a title and a count.
 * Tables looked up by key are walked through a sorted copy of their keys, while handle lists and
 * sorted maps are written in stored order. The templates take a print callback, so the caller
 * decides how an entry looks and they decide only the order.
 */
#include "debuginfo/symbollayer/DatabaseDump.h"

#include "debuginfo/symbollayer/LineTable.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLists.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace {
// Lower-case digits without prefix or padding: 255 becomes "ff" and 0 becomes "0".
QByteArray dumpHex(U64 v)
{
    return QByteArray::number(static_cast<qulonglong>(v), 16);
}

template <typename Key, typename Value, typename Print>
void dumpMultiHash(QByteArray& out, const char* title, const QMultiHash<Key, Value>& hash, Print print)
{
    // A hash has no dependable key order, so the distinct keys are copied out and sorted before
    // anything is written.
    QList<Key> keys = hash.uniqueKeys();
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if constexpr (std::is_same_v<Key, LineKey>)
            return a.fileId != b.fileId ? a.fileId < b.fileId : a.line < b.line;
        else
            return a < b;
    });
    // The count is of stored pairs, not of distinct keys: one key with three values counts as 3.
    out += QByteArray(title) + " " + QByteArray::number(hash.size()) + "\n";
    for (const Key& key : keys) {
        // Values sharing a key lie next to each other in a QMultiHash, so the walk stops at the
        // first different key.
        for (auto it = hash.constFind(key); it != hash.cend() && it.key() == key; ++it)
            out += print(it.key(), it.value()) + "\n";
    }
}

template <typename Key, typename Value, typename Print>
void dumpSortedMultiMap(QByteArray& out, const char* title, const SortedMultiMap<Key, Value>& map, Print print)
{
    out += QByteArray(title) + " " + QByteArray::number(map.size()) + "\n";
    for (const auto& entry : map.Entries())
        out += print(entry.key, entry.value) + "\n";
}

// A line's addresses have no order of their own (every reader sorts or
// takes the lowest), so they are written sorted: the text then does not
// depend on the order the program's units were read in.
void dumpLinesByFileLine(QByteArray& out, const SortedMultiMap<LineKey, LineAddrEntry>& map)
{
    out += "LinesByFileLine " + QByteArray::number(map.size()) + "\n";
    const auto& entries = map.Entries();
    std::vector<QByteArray> texts;
    // Handles one run of equal keys per pass and relies on equal keys being adjacent. With keys A,
    // A, B the first pass covers 0 to 1 and leaves i at 2, the second covers B alone.
    for (size_t i = 0; i < entries.size();) {
        size_t end = i + 1;
        while (end < entries.size() && entries[end].key == entries[i].key)
            ++end;
        texts.clear();
        for (size_t k = i; k < end; ++k) {
            const LineAddrEntry& e = entries[k].value;
            texts.push_back(dumpHex(entries[k].key.fileId) + " " + QByteArray::number(entries[k].key.line) + ": "
                            + QByteArray::number(e.column) + " " + QByteArray::number(e.fourth) + " "
                            + dumpHex(e.address));
        }
        // The order is that of the bytes, not of the numbers: column 10 comes before column 9.
        // That is enough here, since the order only has to be repeatable.
        std::sort(texts.begin(), texts.end());
        for (const QByteArray& text : texts)
            out += text + "\n";
        i = end;
    }
}
} // namespace

QByteArray DumpProgramDatabase()
{
    // Every unit's rows, as a query reaching them all would read them.
    EnsureAllLines();
    EnsureFunctionsByFile();
    QByteArray out;
    // Keeps the order of the list, so the same handles in another order give a different text.
    const auto list = [&](const char* title, const SymbolHandleList& handles) {
        out += QByteArray(title) + " " + QByteArray::number(handles.size()) + "\n";
        for (const ELF_SYM_HANDLE h : handles)
            out += dumpHex(h) + "\n";
    };
    list("ElfSymbolList", Db().ElfSymbolList);
    list("GlobalVariableList", Db().GlobalVariableList);
    list("DwarfFunctionList", Db().DwarfFunctionList);
    list("InlineExpansionList", Db().InlineExpansionList);
    list("NamespaceList", Db().NamespaceList);
    list("CompileUnitList", Db().CompileUnitList);
    list("TypeList", Db().TypeList);
    list("FunctionList", Db().FunctionList);
    list("LocalSymbolList", Db().LocalSymbolList);
    out += "LineAddrList " + QByteArray::number(Db().LineAddrList.size()) + "\n";
    for (const U64 a : Db().LineAddrList)
        out += dumpHex(a) + "\n";
    const auto loc = [&](const CSrcLoc& l) {
        return dumpHex(l.fileId) + " " + QByteArray::number(l.line) + " " + QByteArray::number(l.column) + " "
               + QByteArray::number(l.fourth);
    };
    dumpSortedMultiMap(out, "LinesByAddr", Db().LinesByAddr,
                  [&](U64 a, const CSrcLoc& l) { return dumpHex(a) + ": " + loc(l); });
    dumpLinesByFileLine(out, Db().LinesByFileLine);
    dumpMultiHash(out, "InlineExpansionsByOrigin", Db().InlineExpansionsByOrigin,
                  [&](ELF_SYM_HANDLE k, ELF_SYM_HANDLE v) { return dumpHex(k) + ": " + dumpHex(v); });
    dumpMultiHash(out, "FunctionsByFile", Db().FunctionsByFile,
                  [&](SourceFileId k, ELF_SYM_HANDLE v) { return dumpHex(k) + ": " + dumpHex(v); });
    // Both tables get the same title; only their position tells them apart, first addresses before
    // last ones.
    for (const auto* table : {&Db().FileFirstLineAddr, &Db().FileLastLineAddr}) {
        QList<SourceFileId> keys = table->keys();
        std::sort(keys.begin(), keys.end());
        out += "FileLineBound " + QByteArray::number(keys.size()) + "\n";
        for (const SourceFileId k : keys)
            out += dumpHex(k) + ": " + dumpHex(table->value(k)) + "\n";
    }
    QList<SourceFileId> files = Db().FileAddrRanges.keys();
    std::sort(files.begin(), files.end());
    out += "FileAddrRanges " + QByteArray::number(files.size()) + "\n";
    for (const SourceFileId f : files) {
        out += dumpHex(f) + ":";
        // Written as start and size, not start and end: a range of 0x20 bytes at 0x1000 reads
        // "1000+20".
        for (const CAddrRange& r : Db().FileAddrRanges.value(f))
            out += " " + dumpHex(r.start) + "+" + dumpHex(r.size);
        out += "\n";
    }
    QList<SourceFileId> paths = Db().SourcePaths.keys();
    std::sort(paths.begin(), paths.end());
    out += "SourcePaths " + QByteArray::number(paths.size()) + "\n";
    for (const SourceFileId f : paths)
        out += dumpHex(f) + ": " + Db().SourcePaths.value(f).toUtf8() + "\n";
    return out;
}
