// Code analysis over the core module: decoding into the text cache, counting
// and the decode-start search.
#include "target/trace/CodeAnalysis.h"
#include "target/trace/InstructionSteps.h"

#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/ElfSymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/MessageLog.h"
#include "target/CoreModule.h"

#include <QHash>

#include <algorithm>
#include <utility>

namespace {

constexpr U32 kTextCapacity = 512;

// The decoded texts by address, a small hash per 4 KiB of code. Paging
// through a large image caches hundreds of thousands of texts, and one hash
// of them all would move every entry into fresh memory at each doubling:
// megabytes in one decode step of the user-interface thread. A block's hash
// stays small, and the hash of blocks holds one entry per 4 KiB.
class InstructionTextCache {
public:
    // The block number picks the hash and the full address picks the text: 0x08001234 lies in
    // block 0x8001. The pointer leads into the cache, so use or copy it before the next Insert or
    // Clear.
    const QString* Find(U64 address) const
    {
        const auto block = m_blocks.constFind(address >> kBlockShift);
        if (block == m_blocks.constEnd())
            return nullptr;
        const auto it = block->constFind(address);
        return it == block->constEnd() ? nullptr : &*it;
    }
    void Insert(U64 address, QString text) { m_blocks[address >> kBlockShift].insert(address, std::move(text)); }
    void Clear() { m_blocks.clear(); }

private:
    static constexpr int kBlockShift = 12;
    QHash<U64, QHash<U64, QString>> m_blocks;
};

InstructionTextCache& TextCache()
{
    static InstructionTextCache cache;
    return cache;
}

// Counts are kept under the whole range set ({start, end} pairs in order),
// so two sets never share a count; a list of one range shares the entry of
// that range.
using CountKey = QList<U64>;

QHash<CountKey, U64>& CountCache()
{
    static QHash<CountKey, U64> cache;
    return cache;
}

QString HexWithPrefix(U64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

// Gives the start and end in the same order as the key in CountRangeListInstructions. The sharing
// between a range and a list of that one range depends on this.
CountKey CountKeyOf(U64 start, U64 end)
{
    return {start, end};
}

void DecodeRange(U64 start, U64 end, U32 maxCount, U64* addresses)
{
    U32 stored = 0;
    U64 a = AlignDownToInstruction(start);
    while (a < end) {
        // A full or missing address array ends the storing, not the decoding: the loop still
        // caches texts up to the end of the range.
        if (addresses && stored < maxCount)
            addresses[stored++] = a;
        const U32 length = AnalyzeInstruction(a);
        // Stops where the next step would pass the top of the address space. The address would
        // otherwise wrap to a low value, still be below end, and the loop would start over.
        if (a > U64_ALL_ONES - length)
            break;
        a += length;
    }
}

} // namespace

QString FormatInstructionText(const QString& text, int maxMnemonicLength)
{
    const qsizetype first = text.indexOf(QLatin1Char('\t'));
    if (first < 0)
        return text;
    // The operands start one column after the widest mnemonic. For "MOV\tR0" and a width of 7,
    // first is 3 and the padding is 7 - 3 + 1 = 5 blanks, which puts R0 in column 8 counted from
    // 0.
    const qsizetype pad = maxMnemonicLength - first + 1;
    QString out = text.left(first);
    if (pad > 0)
        out += QString(pad, QLatin1Char(' '));
    out += text.mid(first + 1);
    // The search starts behind the place of the first tab. The bound matters when nothing follows
    // that tab and no padding was added, since the text is then shorter than first + 1.
    const qsizetype second = out.indexOf(QLatin1Char('\t'), first + 1 > out.size() ? out.size() : first + 1);
    if (second >= 0)
        out[second] = QLatin1Char(' ');
    return out;
}

void ClearInstructionCaches()
{
    // Texts and counts both come from the core module's current answers, and nothing else here
    // removes entries. After the code changes, old results stay in use until this runs.
    TextCache().Clear();
    CountCache().clear();
}

bool IsInstructionTextCached(U64 address)
{
    return TextCache().Find(address) != nullptr;
}

QString GetInstructionText(U64 address)
{
    if (address == U64_ALL_ONES)
        return {};
    const QString* text = TextCache().Find(address);
    return text ? *text : QString();
}

QString LookupInstructionText(U64 address, const QString& defaultText)
{
    const QString* text = TextCache().Find(address);
    return text ? *text : defaultText;
}

U32 AnalyzeInstruction(U64 address)
{
    char buffer[kTextCapacity] = {};
    int length = Core::GetItemAsmText(address, buffer, kTextCapacity);
    const bool haveText = length > 0;
    // Without a text the length comes from the instruction information, and nothing is cached for
    // the address.
    if (!haveText) {
        INST_INFO info{};
        length = Core::GetInstInfo(address, &info) >= 0 ? static_cast<int>(info.Size) : 0;
    }
    // The all-ones address is kept out of the cache, in line with GetInstructionText, which
    // answers it with an empty text.
    if (haveText && address != U64_ALL_ONES && buffer[0] != '\0') {
        buffer[kTextCapacity - 1] = '\0';
        const int mnemonic = Core::IsInitialized() ? static_cast<int>(Core::GetStaticInfo().MaxMnemonicLength) : 0;
        TextCache().Insert(address, FormatInstructionText(QString::fromLatin1(buffer), mnemonic));
    }
    // An item that cannot be decoded still gets the minimum length, so DecodeRange moves on past
    // it instead of staying at one address.
    return std::max<U32>(length > 0 ? static_cast<U32>(length) : 0, CodeMinInstLength());
}

int AnalyzeRange(U64 start, U64 end, U32 maxCount, U64* addresses)
{
    if (start >= end)
        return -1;
    // The subtraction cannot wrap, because reversed ranges have already returned. A range of
    // exactly 100000000 bytes is refused, one byte less is decoded.
    if (end - start >= CODE_ANALYSIS_RANGE_LIMIT) {
        WriteLogWarning(QStringLiteral("Size of function @ ") + HexWithPrefix(start)
                        + QStringLiteral(" exceeds limit for disassembly analysis"));
        return -1;
    }
    DecodeRange(start, end, maxCount, addresses);
    return 0;
}

int AnalyzeRanges(U32 count, const CodeRange* ranges)
{
    if (!ranges)
        return -1;
    int decoded = 0;
    for (U32 i = 0; i < count; ++i) {
        const CodeRange& r = ranges[i];
        // Empty, reversed and over-limit ranges are passed over without ending the run, so the
        // result can be smaller than count.
        if (r.start >= r.end)
            continue;
        if (AnalyzeRange(r.start, r.end, 0, nullptr) == 0)
            ++decoded;
    }
    return decoded;
}

int AnalyzeFunctionAt(U64 address)
{
    const ElfFile* file = Core::GetProgramFile();
    if (!file || address == U64_ALL_ONES)
        return -1;
    const I64 index = ELF_FindFuncSymIndexRelocated(file, address, false);
    if (index < 0)
        return -1;
    const ELF_SYM_HANDLE handle = ELF_MakeSymHandle(file, static_cast<U32>(index));
    const U64 start = ELF_GetSymAddr(handle);
    const U64 size = ELF_GetSymSize(handle);
    // A symbol without a size gives no range to decode, so it is treated like a missing function.
    if (size == 0)
        return -1;
    return AnalyzeRange(start, SaturatedRangeEnd(start, size), 0, nullptr);
}

U64 CountInstructions(U64 start, U64 end)
{
    if (end < start)
        return 0;
    // This result is not cached under the range's key here, so a repeated direct call logs the
    // warning again.
    if (end - start >= CODE_ANALYSIS_RANGE_LIMIT) {
        WriteLogWarning(QStringLiteral("Size of function @ ") + HexWithPrefix(start)
                        + QStringLiteral(" exceeds limit for instruction count analysis"));
        return 0;
    }
    const CountKey key = CountKeyOf(start, end);
    if (const auto it = CountCache().constFind(key); it != CountCache().constEnd())
        return *it;
    U64 count = 0;
    const U32 step = CodeInstAlignment();
    // Tests each aligned address instead of decoding. With an alignment of 2, the range 0x1000 to
    // 0x1008 is probed at 0x1000, 0x1002, 0x1004 and 0x1006, and those the core calls an
    // instruction start are counted.
    for (U64 a = AlignDownToInstruction(start); a < end; a += step) {
        if (Core::IsInstructionAt(a))
            ++count;
        if (a > U64_ALL_ONES - step)
            break;
    }
    CountCache().insert(key, count);
    return count;
}

U64 CountRangeListInstructions(const QList<CodeRangeItem>& ranges)
{
    // The key keeps the order of the list, so the same ranges in another order get an entry of
    // their own.
    CountKey key;
    key.reserve(ranges.size() * 2);
    for (const CodeRangeItem& r : ranges)
        key << r.start << SaturatedRangeEnd(r.start, r.size);
    if (const auto it = CountCache().constFind(key); it != CountCache().constEnd())
        return *it;
    U64 sum = 0;
    // Overlapping ranges are counted once for each range they appear in, and a range over the
    // limit adds 0 to the sum.
    for (const CodeRangeItem& r : ranges)
        sum += CountInstructions(r.start, SaturatedRangeEnd(r.start, r.size));
    CountCache().insert(key, sum);
    return sum;
}

U64 FindDecodeStartAddress(U64 address, bool* found)
{
    if (found)
        *found = false;
    // An unmapped address comes back unchanged, with found left false.
    if (address == U64_ALL_ONES || !Core::MapProgramAddr(address, 1))
        return address;
    bool haveCandidate = false;
    U64 best = 0;
    // The mapping-symbol region that covers the address.
    const I64 item = Core::FindDataItem(address);
    U64 itemAddress = 0;
    if (item >= 0 && Core::GetDataItem(static_cast<U32>(item), &itemAddress, nullptr, nullptr)) {
        const U64 a = AlignDownToInstruction(itemAddress);
        best = a < address ? a : address;
        haveCandidate = true;
    }
    // The function symbol that contains it.
    if (const ElfFile* file = Core::GetProgramFile()) {
        const I64 index = ELF_FindFuncSymIndexRelocated(file, address, false);
        if (index >= 0) {
            const U64 s = AlignDownToInstruction(ELF_GetSymAddr(ELF_MakeSymHandle(file, static_cast<U32>(index))));
            const U64 b = s < address ? s : address;
            // The candidate nearer to the address wins. For address 0x1050, a region from 0x1000
            // and a function from 0x1040, decoding starts at 0x1040.
            best = haveCandidate ? std::max(best, b) : b;
            haveCandidate = true;
        }
    }
    if (!haveCandidate)
        return address;
    if (found)
        *found = true;
    // A start that is too far back is not used, although found is already true: for address 0x8000
    // and a start at 0x5000 the distance is 12288, above 10000, so 0x8000 itself is returned. The
    // subtraction cannot wrap, since both candidates were held at or below the address.
    return address - best <= CODE_ANALYSIS_DECODE_LOOKBACK ? best : address;
}
