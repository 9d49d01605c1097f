/*
 * Keeps a fixed table of named variables and carries the later, non-text ones to and from the
 * application settings. A registry built on first use holds default, live and saved values in
 * three parallel blocks; its entries point into them and at a type object that formats and parses.
 * Text enters through SysVarParseBuffer and numbers through SysVarSetValue, and both leave a
 * change mark; FormatSysVarValue turns values back into text. Three variables can have their live
 * cells in the device's own storage. InitSysVarStorage restores the blocks to defaults, so it must
 * run before LoadPreferences or the loaded values are lost.
 */
#include "foundation/SysVars.h"

#include "foundation/AllOnes.h"
#include "foundation/CStringHelpers.h"

#include "foundation/AppSettings.h"
#include "foundation/FoundationServices.h"
#include "foundation/HookRegistry.h"
#include "foundation/InterfaceSpeedText.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVarTable.h"
#include "foundation/TextHelpers.h"

#include <QSet>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Room for 5 eight-byte, 83 four-byte and 3 text values, rounded up.
constexpr int kBlockSize = 688;
// Size of the buffer FormatSysVarValue hands to the formatters. They write with snprintf, so a
// longer result is cut and still terminated.
constexpr int kDisplaySize = 100;
// Longer item names keep their first 63 bytes, and typed names are compared with that shortened
// form.
constexpr int kItemNameLimit = 63;
// Rows below this index are neither saved nor loaded. The split depends on row order, so inserting
// a row before it shifts which variables persist.
constexpr int kFirstPersistedPreference = 33;

// The settings path shared by SavePreferences and LoadPreferences. If a name here changes, values
// stored under the old path are no longer found and the defaults apply.
const QStringList& PreferenceGroups()
{
    static const QStringList groups{QStringLiteral("AppData"), QStringLiteral("Preferences"),
                                    QStringLiteral("Preferences")};
    return groups;
}

const SysVarType* TypeOfKind(SysVarKind kind)
{
    switch (kind) {
    case SYSVAR_KIND_SELECTION: return &SysVarTypeSelection;
    case SYSVAR_KIND_UNSIGNED: return &SysVarTypeUnsigned;
    case SYSVAR_KIND_SIGNED: return &SysVarTypeSigned;
    case SYSVAR_KIND_FREQUENCY: return &SysVarTypeFrequency;
    case SYSVAR_KIND_TEXT: return &SysVarTypeText;
    case SYSVAR_KIND_U64: return &SysVarTypeULongLong;
    }
    // Reached for a value outside the enum. The entry then has no type, which SysVarParseBuffer
    // refuses and FormatSysVarValue answers with an empty string.
    return nullptr;
}

// Bytes a value takes in the blocks. SysVarValueWidth gives the matching width for numeric entries
// when cells are read back, so the two must agree.
int StorageBytes(SysVarKind kind)
{
    if (kind == SYSVAR_KIND_U64)
        return 8;
    return kind == SYSVAR_KIND_TEXT ? SYSVAR_TEXT_SIZE : 4;
}

// The same offset addresses one variable in all three blocks, which is why whole blocks can be
// copied over each other. The entries hold pointers into this very object, so a copied or moved
// registry would still point at the old one.
struct SysVarRegistry {
    alignas(8) U8 defaults[kBlockSize] = {};
    alignas(8) U8 current[kBlockSize] = {};
    alignas(8) U8 saved[kBlockSize] = {};
    SysVarEntry entries[SYSVAR_COUNT] = {};
    // Indexes of variables that were set, whether or not the value differs from the default.
    QSet<int> marks;
    // The registry's own cells for the three device-backed variables, used
    // while no device has handed over its settings.
    I32 ownDeviceCells[3] = {};
    // A null cell here means that variable uses its counterpart in ownDeviceCells.
    I32* deviceCells[3] = {};

    SysVarRegistry()
    {
        const SysVarRow* rows = SysVarRows();
        int offset = 0;
        // Widest first, so that every value stays naturally aligned.
        for (const int width : {8, 4, SYSVAR_TEXT_SIZE}) {
            for (int i = 0; i < SYSVAR_COUNT; ++i) {
                const SysVarRow& row = rows[i];
                // Each pass places the rows of one width and skips the others. Offsets therefore
                // do not follow row order, while entries[i] still belongs to row i.
                if (StorageBytes(row.kind) != width)
                    continue;
                SysVarEntry& e = entries[i];
                e.key = row.key;
                e.description = row.description;
                e.type = TypeOfKind(row.kind);
                e.listed = static_cast<U64>(row.listed);
                e.label = row.label;
                e.valueList = row.valueList;
                // Checked before the write below, so a table that outgrows kBlockSize stops the
                // program instead of running past the blocks.
                if (offset + width > kBlockSize) {
                    qFatal("system variable blocks too small");
                }
                U8* def = defaults + offset;
                if (row.kind == SYSVAR_KIND_TEXT) {
                    // The copy stops one byte short of the cell. That last byte is still zero from
                    // the block's initialiser, so a long default text stays terminated.
                    std::strncpy(reinterpret_cast<char*>(def), row.defaultText ? row.defaultText : "",
                                 SYSVAR_TEXT_SIZE - 1);
                } else if (width == 8) {
                    std::memcpy(def, &row.defaultValue, 8);
                } else {
                    // Keeps the low 32 bits. A signed default of -2, held as 0xFFFFFFFFFFFFFFFE in
                    // the row, becomes 0xFFFFFFFE, and ReadCell restores the sign.
                    const U32 v = static_cast<U32>(row.defaultValue);
                    std::memcpy(def, &v, 4);
                }
                e.defaultValue = def;
                e.current = current + offset;
                e.saved = saved + offset;
                offset += width;
            }
        }
        // Must follow the loop, which fills the defaults block alone; the live and saved values
        // start out as copies of it.
        std::memcpy(current, defaults, kBlockSize);
        std::memcpy(saved, defaults, kBlockSize);
        const int deviceIndexes[3] = {VAR_TIF_SPEED, VAR_TIF_SCAN_CHAIN_POS, VAR_TIF_SCAN_CHAIN_LEN};
        for (int k = 0; k < 3; ++k) {
            // The device-backed variables leave the live block at once and start from their
            // defaults in the registry's own cells. Their saved and default cells stay in the
            // blocks.
            std::memcpy(&ownDeviceCells[k], entries[deviceIndexes[k]].defaultValue, 4);
            entries[deviceIndexes[k]].current = &ownDeviceCells[k];
        }
    }
};

// The registry is constructed on the first call, and the language makes that construction happen
// once even when threads race for it.
SysVarRegistry& SysVarsR()
{
    static SysVarRegistry registry;
    return registry;
}

// Initialising this constant at program start registers the hook. The callback judges by the first
// device cell alone.
[[maybe_unused]] const bool kSysVarsRegistered =
    RegisterHook("SetSysVarDeviceStorage", [] { return SysVarsR().deviceCells[0] != nullptr; });

// The three device-backed variables read and write the device's cells, or
// the registry's own while no device has handed its cells over.
void PointDeviceVariables(SysVarRegistry& r)
{
    // This order must match the argument order of SetSysVarDeviceStorage, which fills deviceCells
    // by position.
    const int deviceIndexes[3] = {VAR_TIF_SPEED, VAR_TIF_SCAN_CHAIN_POS, VAR_TIF_SCAN_CHAIN_LEN};
    for (int k = 0; k < 3; ++k)
        r.entries[deviceIndexes[k]].current = r.deviceCells[k] ? r.deviceCells[k] : &r.ownDeviceCells[k];
}

// Decides by type name whether a cell is 8 bytes wide. The wide type's name therefore has to stay
// exactly this text, or its cells would be handled as 4 bytes.
bool IsU64Type(const SysVarType* type)
{
    return type && std::strcmp(type->name(), "unsigned long long") == 0;
}

// Compares names without regard to case and answers false for a null entry or type, so the
// predicates built on it accept null.
bool TypeNamed(const SysVarEntry* entry, const char* name)
{
    return entry && entry->type && entry->type->name && qstricmp(entry->type->name(), name) == 0;
}

// Values are read on the device thread (trace and probe settings) while the
// user-interface thread sets them. A 4-byte cell is always 4-aligned and is
// accessed atomically; an 8-byte cell may sit at a 4-byte offset of the
// block, so it is copied under a lock.
std::mutex& WideCellLock()
{
    static std::mutex lock;
    return lock;
}

// Widens a numeric cell to 64 bits. Text entries must not come here, since anything not of the
// 64-bit type is read as a 4-byte number.
U64 ReadCell(const SysVarEntry* entry, const void* cell)
{
    if (!cell)
        return 0;
    if (IsU64Type(entry->type)) {
        U64 v;
        std::lock_guard<std::mutex> lock(WideCellLock());
        std::memcpy(&v, cell, 8);
        return v;
    }
    // atomic_ref needs a non-const object, hence the const_cast; the cell is only loaded. Relaxed
    // order gives an untorn value but does not order it against other variables.
    const U32 v = std::atomic_ref<U32>(*static_cast<U32*>(const_cast<void*>(cell))).load(std::memory_order_relaxed);
    // Signed values are sign-extended so they compare correctly as I64: the cell 0xFFFFFFFE comes
    // back as -2. The other 4-byte kinds are zero-extended.
    if (entry->type == &SysVarTypeSigned)
        return static_cast<U64>(static_cast<I64>(static_cast<I32>(v)));
    return v;
}

// The counterpart of ReadCell. A 4-byte cell keeps the low 32 bits without a range check, so
// limits must be tested before this point.
void WriteCell(const SysVarEntry* entry, void* cell, U64 value)
{
    if (!cell)
        return;
    if (IsU64Type(entry->type)) {
        std::lock_guard<std::mutex> lock(WideCellLock());
        std::memcpy(cell, &value, 8);
    } else {
        std::atomic_ref<U32>(*static_cast<U32*>(cell)).store(static_cast<U32>(value), std::memory_order_relaxed);
    }
}

// Writes the live value and, on request, the saved copy that SavePreferences stores. It neither
// checks the range nor marks a change; that is left to the callers.
void StoreValue(const SysVarEntry* entry, U64 value, bool alsoSaved)
{
    WriteCell(entry, entry->current, value);
    if (alsoSaved)
        WriteCell(entry, entry->saved, value);
}

// Value-list texts.

bool IsListBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A number of a value list: blanks, then "0x" and hexadecimal digits, '-'
// and decimal digits, or decimal digits. Moves p past it.
bool ReadListNumber(const char*& p, U64* out)
{
    while (IsListBlank(*p))
        ++p;
    U64 value = 0;
    int digits = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // No sign is accepted before or after the prefix, and "0x" without a hexadecimal digit
        // ends with digits at 0 and fails.
        p += 2;
        for (int d; (d = HexValue(*p)) >= 0; ++p, ++digits)
            value = value * 16 + static_cast<U64>(d);
    } else {
        const bool negative = *p == '-';
        if (negative)
            ++p;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits)
            value = value * 10 + static_cast<U64>(*p - '0');
        // Negative numbers are kept in two's complement, so "-1" yields 0xFFFFFFFFFFFFFFFF and
        // callers cast to I64 where the sign matters. Digits beyond 64 bits wrap without notice.
        if (negative)
            value = 0 - value;
    }
    if (digits == 0)
        return false;
    *out = value;
    return true;
}

struct ListItem {
    QByteArray name;
    U64 value = 0;
};

// Walks "name=value,name,..." lists. Strictly, a '=' without a readable
// number makes the list unreadable; leniently such a value counts as 0.
// An item without '=' takes the running number.
bool ReadValueList(const char* list, std::vector<ListItem>* items, bool lenient)
{
    // After a strict failure the items read before the bad one remain in the vector, so the result
    // must be looked at first. An empty list is readable and gives no items.
    items->clear();
    if (!list)
        return false;
    const char* p = list;
    U64 running = 0;
    while (*p) {
        ListItem item;
        const char* nameStart = p;
        while (*p && *p != '=' && *p != ',')
            ++p;
        // The name is taken as it stands, blanks included; only its length is limited.
        item.name = QByteArray(nameStart, static_cast<int>(std::min<std::ptrdiff_t>(p - nameStart, kItemNameLimit)));
        if (*p == '=') {
            ++p;
            if (!ReadListNumber(p, &item.value)) {
                if (!lenient)
                    return false;
                item.value = 0;
            }
            // Whatever follows the number up to the next comma is skipped.
            while (*p && *p != ',')
                ++p;
        } else {
            item.value = running;
        }
        // The running number continues from the last item: "a=5,b,c=0x10,d" gives 5, 6, 16 and 17.
        running = item.value + 1;
        items->push_back(item);
        // A comma at the very end adds no item, while two commas in a row produce one with an
        // empty name that also uses up a number.
        if (*p == ',')
            ++p;
    }
    return true;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    return qstrnicmp(text, prefix, static_cast<uint>(std::strlen(prefix))) == 0;
}

// "SysVarMin=<n>,SysVarMax=<n>" and nothing else.
bool ReadRange(const char* list, U64* min, U64* max)
{
    if (!list)
        return false;
    const char* p = list;
    if (!StartsWithNoCase(p, "SysVarMin="))
        return false;
    // The length of "SysVarMin=", as 11 below is that of ",SysVarMax=". The comma must follow the
    // first number directly, since blanks are skipped before a number but not after it.
    p += 10;
    if (!ReadListNumber(p, min))
        return false;
    if (!StartsWithNoCase(p, ",SysVarMax="))
        return false;
    p += 11;
    if (!ReadListNumber(p, max))
        return false;
    return *p == '\0';
}

// Number texts typed for numeric variables: blanks, then "0x" and
// hexadecimal digits, '-' and decimal digits, or decimal digits; nothing but
// blanks may follow. 0, -4 without digits or with trailing text, -3 when the
// digits overflow 64 bits.
int ReadTypedNumber(const char* text, bool* negative, U64* magnitude)
{
    const char* p = text;
    while (IsListBlank(*p))
        ++p;
    *negative = false;
    U64 value = 0;
    int digits = 0;
    bool overflow = false;
    auto accumulate = [&](U64 base, int d) {
        // Tests before multiplying, because the unsigned product would wrap. At
        // 1844674407370955161 the digit 5 still fits and gives the largest 64-bit number; for the
        // digit 6 the bound drops to 1844674407370955160 and overflow is set.
        if (value > (~U64{0} - static_cast<U64>(d)) / base)
            overflow = true;
        value = value * base + static_cast<U64>(d);
        ++digits;
    };
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        for (int d; (d = HexValue(*p)) >= 0; ++p)
            accumulate(16, d);
    } else {
        if (*p == '-') {
            *negative = true;
            ++p;
        }
        for (; *p >= '0' && *p <= '9'; ++p)
            accumulate(10, *p - '0');
    }
    while (IsListBlank(*p))
        ++p;
    // Tested before overflow, so a number that is too long and also has trailing text counts as
    // unreadable. The magnitude is written only on success.
    if (digits == 0 || *p != '\0')
        return SYSVAR_ERR_UNREADABLE;
    if (overflow)
        return SYSVAR_ERR_RANGE;
    *magnitude = value;
    return 0;
}

// Any base prefix as C writes it ("0x", a leading 0 for octal), optionally
// negative; "0b" is no prefix here.
bool ReadAnyBaseNumber(const QString& text, U64* out)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // The unsigned reading goes first so that the upper half of the 64-bit range is kept; the
    // signed one serves texts the first does not take.
    const qulonglong u = ToUInt64CRules(t, &ok);
    if (ok) {
        *out = u;
        return true;
    }
    const qlonglong s = ToInt64CRules(t, &ok);
    if (ok) {
        *out = static_cast<U64>(s);
        return true;
    }
    return false;
}

void WriteText(char* buffer, size_t size, const char* text)
{
    if (!buffer || size == 0)
        return;
    std::snprintf(buffer, size, "%s", text ? text : "");
}

// The type operations.

int FormatSelection(const SysVarEntry* entry, I64, char* buffer, size_t size)
{
    if (!entry->current)
        return SYSVAR_ERR_REFUSED;
    std::vector<ListItem> items;
    if (!ReadValueList(entry->valueList, &items, false))
        return SYSVAR_ERR_UNREADABLE;
    // The cell holds 32 bits, so list values are compared by their low 32 bits too. An item "=-1"
    // thus matches a cell of 0xFFFFFFFF. With equal values the first item gives the name.
    const U32 value = static_cast<U32>(ReadCell(entry, entry->current));
    for (const ListItem& item : items) {
        if (static_cast<U32>(item.value) == value) {
            WriteText(buffer, size, item.name.constData());
            return 0;
        }
    }
    // The buffer stays untouched here. FormatSysVarValue relies on that to tell a value without a
    // name from an error message.
    return SYSVAR_ERR_NO_ITEM;
}

int FormatUnsigned(const SysVarEntry* entry, I64, char* buffer, size_t size)
{
    if (!entry->current)
        return SYSVAR_ERR_REFUSED;
    const U32 value = static_cast<U32>(ReadCell(entry, entry->current));
    U64 min = 0, max = 0;
    if (!ReadRange(entry->valueList, &min, &max)) {
        // The formatter reports an error yet still fills the buffer, and FormatSysVarValue shows
        // this message instead of its fallback text.
        std::snprintf(buffer, size, "%u (Could not check range).", value);
        return SYSVAR_ERR_UNREADABLE;
    }
    if (value < min || value > max) {
        std::snprintf(buffer, size, "Value %u is out of range (Min: %u, Max: %u)", value, static_cast<U32>(min),
                      static_cast<U32>(max));
        return SYSVAR_ERR_RANGE;
    }
    std::snprintf(buffer, size, "%u", value);
    return 0;
}

int FormatSigned(const SysVarEntry* entry, I64, char* buffer, size_t size)
{
    if (!entry->current)
        return SYSVAR_ERR_REFUSED;
    // The 32-bit value is compared with the limits as I64 below, so a minimum such as -4, stored
    // as a huge unsigned number, still acts as -4.
    const I32 value = static_cast<I32>(ReadCell(entry, entry->current));
    U64 min = 0, max = 0;
    if (!ReadRange(entry->valueList, &min, &max)) {
        std::snprintf(buffer, size, "%d (Could not check range).", value);
        return SYSVAR_ERR_UNREADABLE;
    }
    if (value < static_cast<I64>(min) || value > static_cast<I64>(max)) {
        std::snprintf(buffer, size, "Value %d is out of range (Min: %d, Max: %d)", value, static_cast<I32>(min),
                      static_cast<I32>(max));
        return SYSVAR_ERR_RANGE;
    }
    std::snprintf(buffer, size, "%d", value);
    return 0;
}

int FormatFrequencyValue(const SysVarEntry* entry, I64, char* buffer, size_t size)
{
    if (!entry->current)
        return SYSVAR_ERR_REFUSED;
    const U32 value = static_cast<U32>(ReadCell(entry, entry->current));
    // The value list is not consulted, so a speed outside the declared range is still shown as
    // speed text.
    WriteText(buffer, size, FormatInterfaceSpeedText(static_cast<int>(value), true));
    return 0;
}

int FormatTextValue(const SysVarEntry* entry, I64, char* buffer, size_t size)
{
    if (!entry->current)
        return SYSVAR_ERR_REFUSED;
    char text[SYSVAR_TEXT_SIZE];
    std::memcpy(text, entry->current, SYSVAR_TEXT_SIZE);
    // Guarantees an end for the string even if the copied cell has no terminator.
    text[SYSVAR_TEXT_SIZE - 1] = '\0';
    WriteText(buffer, size, text);
    return 0;
}

int FormatULongLong(const SysVarEntry* entry, I64, char* buffer, size_t size)
{
    if (!entry->current)
        return SYSVAR_ERR_REFUSED;
    std::snprintf(buffer, size, "%llu", static_cast<unsigned long long>(ReadCell(entry, entry->current)));
    return 0;
}

// Tries an exact item name first, then the looser rules of SysVarValueFromText: names in any case,
// script constants, numbers and list positions.
int ParseSelection(const SysVarEntry* entry, int alsoSaved, const char* text)
{
    const QString wanted = UnquoteString(QString::fromLatin1(text));
    std::vector<ListItem> items;
    if (!ReadValueList(entry->valueList, &items, false))
        return SYSVAR_ERR_UNREADABLE;
    const QByteArray wantedBytes = wanted.toLatin1();
    for (const ListItem& item : items) {
        if (item.name == wantedBytes) {
            StoreValue(entry, item.value, alsoSaved > 0);
            return 0;
        }
    }
    // Has to start false, because SysVarValueFromText leaves it alone when the text is null.
    bool ok = false;
    const U64 value = SysVarValueFromText(entry, wanted, &ok);
    if (!ok)
        return SYSVAR_ERR_REFUSED;
    return SysVarSetValue(const_cast<SysVarEntry*>(entry), value, alsoSaved > 0);
}

// Shared by the unsigned, signed and frequency parsers. Nothing is stored unless the number passes
// both the declared range and the 32-bit cell.
int ParseRanged(const SysVarEntry* entry, int alsoSaved, const char* text, bool isSigned)
{
    bool negative = false;
    U64 magnitude = 0;
    if (!isSigned) {
        const char* p = text;
        while (IsListBlank(*p))
            ++p;
        // Caught before ReadTypedNumber, which accepts a minus sign, so a negative text for an
        // unsigned variable gets its own error code.
        if (*p == '-')
            return SYSVAR_ERR_NO_ITEM;
    }
    const int rc = ReadTypedNumber(text, &negative, &magnitude);
    if (rc != 0)
        return rc;
    U64 min = 0, max = 0;
    if (!ReadRange(entry->valueList, &min, &max))
        return SYSVAR_ERR_UNREADABLE;
    if (isSigned) {
        constexpr U64 kMagnitudeLimit = U64{1} << 63;
        // The negative side reaches one further: a magnitude of 2^63 is valid with a minus sign
        // but would not fit as a positive I64.
        if (magnitude > (negative ? kMagnitudeLimit : kMagnitudeLimit - 1))
            return SYSVAR_ERR_RANGE;
        const I64 value = negative ? static_cast<I64>(0 - magnitude) : static_cast<I64>(magnitude);
        // The value is kept in 32 bits; a list wider than that cannot widen it.
        if (value < static_cast<I64>(min) || value > static_cast<I64>(max) || value < INT32_MIN || value > INT32_MAX)
            return SYSVAR_ERR_RANGE;
        StoreValue(entry, static_cast<U64>(value), alsoSaved > 0);
        return 0;
    }
    if (magnitude < min || magnitude > max || magnitude > UINT32_MAX)
        return SYSVAR_ERR_RANGE;
    StoreValue(entry, magnitude, alsoSaved > 0);
    return 0;
}

int ParseUnsigned(const SysVarEntry* entry, int alsoSaved, const char* text)
{
    return ParseRanged(entry, alsoSaved, text, false);
}

int ParseSigned(const SysVarEntry* entry, int alsoSaved, const char* text)
{
    return ParseRanged(entry, alsoSaved, text, true);
}

int ParseFrequencyValue(const SysVarEntry* entry, int alsoSaved, const char* text)
{
    const int hertz = ParseInterfaceSpeedText(text);
    // The speed goes back through decimal text to share the range check. A negative result from
    // the speed parser turns into a text with '-' and is refused with SYSVAR_ERR_NO_ITEM.
    return ParseRanged(entry, alsoSaved, QByteArray::number(hertz).constData(), false);
}

int ParseTextValue(const SysVarEntry* entry, int alsoSaved, const char* text)
{
    // A text that fills the whole cell leaves no room for the terminator and is refused, not cut;
    // the strcpy calls below depend on this test.
    if (!entry->current || ::strnlen(text, SYSVAR_TEXT_SIZE) >= SYSVAR_TEXT_SIZE)
        return SYSVAR_ERR_REFUSED;
    std::memset(entry->current, 0, SYSVAR_TEXT_SIZE);
    std::strcpy(static_cast<char*>(entry->current), text);
    if (alsoSaved > 0 && entry->saved) {
        std::memset(entry->saved, 0, SYSVAR_TEXT_SIZE);
        std::strcpy(static_cast<char*>(entry->saved), text);
    }
    return 0;
}

int ParseULongLong(const SysVarEntry* entry, int alsoSaved, const char* text)
{
    bool ok = false;
    const QString t = QString::fromLatin1(text).trimmed();
    // An empty text leaves ok false and is refused instead of being stored as 0.
    const U64 value = t.isEmpty() ? 0 : ToUInt64CRules(t, &ok);
    if (!ok)
        return SYSVAR_ERR_REFUSED;
    StoreValue(entry, value, alsoSaved > 0);
    return 0;
}

void Reserved() {}

const char* NameSelection()
{
    return "string selection";
}
const char* NameUnsigned()
{
    return "unsigned int";
}
const char* NameSigned()
{
    return "signed int";
}
const char* NameText()
{
    return "string";
}
const char* NameULongLong()
{
    return "unsigned long long";
}

I64 HexSeparatorPreferenceValue()
{
    const SysVarEntry& e = SysVarsR().entries[PREF_HEX_BLOCK_SEPARATOR];
    // Formatting may run on the device thread while the user changes it.
    return std::atomic_ref<U32>(*static_cast<U32*>(e.current)).load(std::memory_order_relaxed);
}

int FindIndex(const QString& text, Qt::CaseSensitivity cs)
{
    U64 number = 0;
    // Numbers win over names, and a leading 0 means octal, so "010" finds index 8. A number past
    // the last index goes on to the name search.
    if (ReadAnyBaseNumber(text, &number) && number <= SYSVAR_LAST_INDEX)
        return static_cast<int>(number);
    const SysVarRegistry& r = SysVarsR();
    for (int i = 0; i < SYSVAR_COUNT; ++i) {
        if (text.compare(QLatin1String(r.entries[i].key), cs) == 0)
            return i;
    }
    return -1;
}

} // namespace

const SysVarType SysVarTypeSelection = {FormatSelection, ParseSelection, Reserved, NameSelection};
const SysVarType SysVarTypeUnsigned = {FormatUnsigned, ParseUnsigned, Reserved, NameUnsigned};
const SysVarType SysVarTypeSigned = {FormatSigned, ParseSigned, Reserved, NameSigned};
// Shares the unsigned type's name, so checks by name cannot tell the two apart; the difference
// lies in the format and parse functions.
const SysVarType SysVarTypeFrequency = {FormatFrequencyValue, ParseFrequencyValue, Reserved, NameUnsigned};
const SysVarType SysVarTypeText = {FormatTextValue, ParseTextValue, Reserved, NameText};
const SysVarType SysVarTypeULongLong = {FormatULongLong, ParseULongLong, Reserved, NameULongLong};

SysVarEntry* SysVarAt(int index)
{
    if (index < 0 || index > SYSVAR_LAST_INDEX)
        return nullptr;
    return &SysVarsR().entries[index];
}

// Callable again to return to defaults. The live cells of the three device-backed variables lie
// outside the blocks, so these copies do not reach them.
void InitSysVarStorage()
{
    SysVarRegistry& r = SysVarsR();
    PointDeviceVariables(r);
    std::memcpy(r.current, r.defaults, kBlockSize);
    std::memcpy(r.saved, r.defaults, kBlockSize);
    r.marks.clear();
    SetHexSeparatorPreferenceReader(&HexSeparatorPreferenceValue);
}

// The cells must outlive their use here, because the entries point straight at them. Null returns
// that variable to the registry's own cell, which keeps whatever value it had before the device
// took over.
void SetSysVarDeviceStorage(I32* tifSpeed, I32* scanChainPos, I32* scanChainLen)
{
    SysVarRegistry& r = SysVarsR();
    r.deviceCells[0] = tifSpeed;
    r.deviceCells[1] = scanChainPos;
    r.deviceCells[2] = scanChainLen;
    PointDeviceVariables(r);
}

// Works by address, so a copy of an entry, like the one FormatSysVarValue makes, has no index and
// gives -1.
int SysVarIndex(const SysVarEntry* entry)
{
    const SysVarRegistry& r = SysVarsR();
    if (!entry || entry < r.entries || entry >= r.entries + SYSVAR_COUNT)
        return -1;
    return static_cast<int>(entry - r.entries);
}

QString SysVarName(int index)
{
    const SysVarEntry* e = SysVarAt(index);
    return e ? QString::fromLatin1(e->key) : QString();
}

SysVarEntry* FindSysVar(const QString& text)
{
    return SysVarAt(FindIndex(text, Qt::CaseInsensitive));
}

int SysVarIndexFromText(const QString& text, bool caseSensitive)
{
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int index = FindIndex(text, cs);
    if (index >= 0)
        return index;
    // Former names are tried only when the text matches no current index or key. They must match
    // in exact case even if caseSensitive is false.
    const QString current = MapLegacyPreferenceName(text);
    return current.isEmpty() ? -1 : FindIndex(current, cs);
}

QString MapLegacyPreferenceName(const QString& text)
{
    const LegacyPreferenceName* names = LegacyPreferenceNames();
    for (int i = 0; i < LEGACY_PREFERENCE_NAME_COUNT; ++i) {
        if (text == QLatin1String(names[i].former))
            return QString::fromLatin1(names[i].current);
    }
    return {};
}

bool SysVarIsString(const SysVarEntry* entry)
{
    return TypeNamed(entry, "string");
}

bool SysVarHasValueList(const SysVarEntry* entry)
{
    return TypeNamed(entry, "string selection");
}

int SysVarValueWidth(const SysVarEntry* entry)
{
    return entry && IsU64Type(entry->type) ? 8 : 4;
}

QStringList SysVarValueListItems(const SysVarEntry* entry)
{
    QStringList names;
    if (!SysVarHasValueList(entry))
        return names;
    std::vector<ListItem> items;
    // Lenient reading keeps an item whose number is unreadable, so its name still appears.
    ReadValueList(entry->valueList, &items, true);
    for (const ListItem& item : items)
        names.append(QString::fromLatin1(item.name));
    return names;
}

// Also works on ranges, since "SysVarMin=1,SysVarMax=9" reads as a list with the values 1 and 9.
// SysVarValueRangeText builds "1 - 9" from that.
QList<U64> SysVarValueListValues(const SysVarEntry* entry)
{
    QList<U64> values;
    if (!entry)
        return values;
    std::vector<ListItem> items;
    ReadValueList(entry->valueList, &items, true);
    for (const ListItem& item : items)
        values.append(item.value);
    return values;
}

QString SysVarValueRangeText(const SysVarEntry* entry)
{
    const QList<U64> values = SysVarValueListValues(entry);
    if (values.isEmpty())
        return {};
    // Signed limits must be sorted as I64. Sorted unsigned, the range -4 to 3 would start at 3 and
    // end at 18446744073709551612.
    if (entry->type == &SysVarTypeSigned) {
        QList<I64> sorted;
        for (const U64 v : values)
            sorted.append(static_cast<I64>(v));
        std::sort(sorted.begin(), sorted.end());
        return QString::number(sorted.first()) + QLatin1String(" - ") + QString::number(sorted.last());
    }
    QList<U64> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return QString::number(sorted.first()) + QLatin1String(" - ") + QString::number(sorted.last());
}

// Turns typed text into a value without storing it. For a null entry, a null text or a text
// variable ok is not written, so callers should preset it to false.
U64 SysVarValueFromText(const SysVarEntry* entry, const QString& text, bool* ok)
{
    if (!entry || text.isNull())
        return U64_ALL_ONES;
    if (SysVarIsString(entry))
        return U64_ALL_ONES;
    auto setOk = [ok](bool v) {
        if (ok)
            *ok = v;
    };
    U64 number = 0;
    if (!SysVarHasValueList(entry)) {
        // A plain number is taken as it is; other text is tried as an interface speed. No range
        // check happens on this path.
        if (ReadAnyBaseNumber(text, &number)) {
            setOk(true);
            return number;
        }
        const int hertz = ParseInterfaceSpeedText(text.toLatin1().constData());
        if (hertz < 0) {
            setOk(false);
            return 0;
        }
        setOk(true);
        return static_cast<U64>(hertz);
    }

    std::vector<ListItem> items;
    ReadValueList(entry->valueList, &items, true);
    auto inList = [&items](U64 v) {
        return std::any_of(items.begin(), items.end(), [v](const ListItem& item) { return item.value == v; });
    };
    const QByteArray wanted = text.toLatin1();
    for (const ListItem& item : items) {
        if (qstricmp(item.name.constData(), wanted.constData()) == 0) {
            setOk(true);
            return item.value;
        }
    }
    I64 constant = 0;
    // A script constant counts only if its value is in this list; otherwise the text goes on to be
    // tried as a number.
    if (Foundation().ScriptConstant(text, &constant) && inList(static_cast<U64>(constant))) {
        setOk(true);
        return static_cast<U64>(constant);
    }
    if (ReadAnyBaseNumber(text, &number)) {
        if (inList(number)) {
            setOk(true);
            return number;
        }
        // A number that is no listed value is taken as a position from 0. With "a=5,b=9", "9"
        // gives 9 as a value, "1" gives 9 as a position, and "2" fails.
        if (number < items.size()) {
            setOk(true);
            return items[static_cast<size_t>(number)].value;
        }
    }
    setOk(false);
    return U64_ALL_ONES;
}

// Stores the number unchecked, so callers with outside input should ask SysVarValueAllowed first,
// as LoadPreferences does through StoredPreferenceValue.
int SysVarSetValue(SysVarEntry* entry, U64 value, bool alsoSaved)
{
    if (!entry || SysVarIsString(entry))
        return SYSVAR_ERR_REFUSED;
    StoreValue(entry, value, alsoSaved);
    MarkSysVarChanged(SysVarIndex(entry));
    return 0;
}

int SysVarParseBuffer(SysVarEntry* entry, int alsoSaved, const char* text)
{
    if (!entry || !text || !entry->type || !entry->type->parse)
        return SYSVAR_ERR_REFUSED;
    // The mark is set whatever the parser returns, so callers need the return code to know whether
    // a value was stored.
    MarkSysVarChanged(SysVarIndex(entry));
    return entry->type->parse(entry, alsoSaved, text);
}

// A value of -1 stands for the entry's own current value; any other number is formatted in its
// place. Text entries ignore the argument.
QString FormatSysVarValue(const SysVarEntry* entry, I64 value)
{
    if (!entry || !entry->type || !entry->type->format)
        return {};
    // A given value is formatted on a copy of the entry, so that neither the
    // live value (for three variables: the device's settings) nor the change
    // marks are touched.
    alignas(8) U8 cell[SYSVAR_TEXT_SIZE] = {};
    SysVarEntry copy = *entry;
    const bool isText = SysVarIsString(entry);
    if (entry->current)
        std::memcpy(cell, entry->current, isText ? SYSVAR_TEXT_SIZE : SysVarValueWidth(entry));
    // An entry without a live cell can still show a given number. Without either, copy.current
    // stays null and the formatter refuses.
    const bool hasValue = entry->current || (value != -1 && !isText);
    if (value != -1 && !isText)
        WriteCell(entry, cell, static_cast<U64>(value));
    if (hasValue)
        copy.current = cell;

    char buffer[kDisplaySize] = {};
    const int rc = entry->type->format(&copy, 0, buffer, sizeof(buffer));
    // A value without a list item (a target interface speed not in the
    // list) shows as its interface-speed text; range messages stay.
    if (rc != 0 && buffer[0] == '\0' && hasValue && !isText) {
        const U64 formatted = ReadCell(&copy, copy.current);
        return QString::fromLatin1(FormatInterfaceSpeedText(static_cast<int>(formatted), true));
    }
    return QString::fromLatin1(buffer);
}

QString SysVarValueText(const SysVarEntry* entry, I64 value)
{
    return FormatSysVarValue(entry, value);
}

QString SysVarValueTextByIndex(int index, I64 value)
{
    return FormatSysVarValue(SysVarAt(index), value);
}

U64 SysVarValue(const SysVarEntry* entry)
{
    if (!entry || !entry->current || SysVarIsString(entry))
        return 0;
    return ReadCell(entry, entry->current);
}

bool SysVarIsOn(int index)
{
    return SysVarValue(SysVarAt(index)) != 0;
}

QString SysVarText(const SysVarEntry* entry)
{
    if (!entry || !entry->current || !SysVarIsString(entry))
        return {};
    const char* text = static_cast<const char*>(entry->current);
    return QString::fromLatin1(text, static_cast<int>(::strnlen(text, SYSVAR_TEXT_SIZE)));
}

U64 SysVarDefaultValue(const SysVarEntry* entry)
{
    if (!entry || !entry->current)
        return 0;
    return ReadCell(entry, entry->defaultValue);
}

// Compares the live value with the default, unlike IsSysVarChanged, which asks for the mark.
// Setting a number to its default leaves it marked but not modified.
bool SysVarIsModified(const SysVarEntry* entry)
{
    if (!entry || !entry->current)
        return false;
    if (SysVarIsString(entry))
        return std::strncmp(static_cast<const char*>(entry->current), static_cast<const char*>(entry->defaultValue),
                            SYSVAR_TEXT_SIZE)
               != 0;
    return std::memcmp(entry->current, entry->defaultValue, SysVarValueWidth(entry)) != 0;
}

// Restores the live value and leaves the saved copy alone, so SavePreferences goes on storing the
// earlier saved value.
void ResetSysVar(int index)
{
    SysVarEntry* e = SysVarAt(index);
    if (!e || !e->current)
        return;
    if (SysVarIsString(e)) {
        std::memcpy(e->current, e->defaultValue, SYSVAR_TEXT_SIZE);
        return;
    }
    WriteCell(e, e->current, ReadCell(e, e->defaultValue));
    MarkSysVarChanged(index);
}

bool IsSysVarChanged(const SysVarEntry* entry)
{
    const int index = SysVarIndex(entry);
    return index >= 0 && SysVarsR().marks.contains(index);
}

void MarkSysVarChanged(int index)
{
    // Ignoring other indexes lets callers pass the -1 that SysVarIndex gives for a foreign entry.
    if (index >= 0 && index <= SYSVAR_LAST_INDEX)
        SysVarsR().marks.insert(index);
}

// Stores the saved copies, not the live values, so a change made without alsoSaved is not written
// to the settings.
void SavePreferences()
{
    for (int i = kFirstPersistedPreference; i <= SYSVAR_LAST_INDEX; ++i) {
        const SysVarEntry* e = SysVarAt(i);
        if (!e->saved || SysVarIsString(e))
            continue;
        const U64 value = ReadCell(e, e->saved);
        const QVariant stored = SysVarValueWidth(e) == 8 ? QVariant(static_cast<qulonglong>(value))
                                                          : QVariant(static_cast<uint>(value));
        SetAppSetting(PreferenceGroups(), QString::fromLatin1(e->key), stored);
    }
}

namespace {

// A stored value as a warning shows it: short, and a list or bytes by kind.
QString StoredSettingText(const QVariant& stored)
{
    constexpr qsizetype kShown = 40;
    QString text;
    switch (stored.typeId()) {
    case QMetaType::QStringList:
        return QStringLiteral("a list");
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        text = stored.toString();
        break;
    default:
        // Other kinds are shown by type name, which keeps raw bytes out of the log.
        return QString::fromLatin1(stored.typeName());
    }
    return text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text;
}

// The number a stored preference holds, as its value cell keeps it; false
// and the reason when the stored value is no number of the preference's
// declared range. The settings file is text a person may edit.
bool StoredPreferenceValue(const SysVarEntry* e, const QVariant& stored, U64* value, QString* why)
{
    const QMetaType::Type kind = QMetaType::Type(stored.typeId());
    const bool numeric = kind == QMetaType::Int || kind == QMetaType::UInt || kind == QMetaType::LongLong
        || kind == QMetaType::ULongLong;
    if (!numeric && kind != QMetaType::QString) {
        *why = QStringLiteral("is not a number");
        return false;
    }
    bool negative = false;
    U64 magnitude = 0;
    if (kind == QMetaType::Int || kind == QMetaType::LongLong) {
        const qlonglong v = stored.toLongLong();
        negative = v < 0;
        // Negating after the cast to unsigned also works for the smallest 64-bit number, whose
        // magnitude 2^63 has no positive signed form.
        magnitude = negative ? 0 - static_cast<U64>(v) : static_cast<U64>(v);
    } else if (numeric) {
        magnitude = stored.toULongLong();
    } else {
        const QByteArray text = stored.toString().toLatin1();
        const int rc = ReadTypedNumber(text.constData(), &negative, &magnitude);
        if (rc == SYSVAR_ERR_UNREADABLE) {
            *why = QStringLiteral("is not a number");
            return false;
        }
        if (rc != 0) {
            *why = QStringLiteral("is out of its range (%1)").arg(SysVarValueRangeText(e));
            return false;
        }
    }
    const bool isSigned = e->type == &SysVarTypeSigned;
    const U64 v = negative ? 0 - magnitude : magnitude;
    // The sign is tested separately because v no longer shows it: -5 has become 2^64 - 5, which an
    // unsigned 64-bit variable with a wide range could accept.
    if ((negative && (!isSigned || magnitude > (U64{1} << 63))) || !SysVarValueAllowed(e, v)) {
        *why = QStringLiteral("is out of its range (%1)").arg(SysVarValueRangeText(e));
        return false;
    }
    *value = v;
    return true;
}

} // namespace

// Tells whether a number may be stored in this variable. Signed values must arrive sign-extended
// to 64 bits, as ReadCell returns them. A list or range that cannot be read allows nothing.
bool SysVarValueAllowed(const SysVarEntry* entry, U64 value)
{
    if (!entry || !entry->type || SysVarIsString(entry))
        return false;
    if (SysVarHasValueList(entry)) {
        std::vector<ListItem> items;
        if (!ReadValueList(entry->valueList, &items, false))
            return false;
        // The cell has 32 bits, so a wider value is refused even if the list contains it.
        return value <= UINT32_MAX
            && std::any_of(items.begin(), items.end(), [value](const ListItem& item) { return item.value == value; });
    }
    U64 min = 0, max = 0;
    if (!ReadRange(entry->valueList, &min, &max))
        return false;
    if (entry->type == &SysVarTypeSigned) {
        const I64 v = static_cast<I64>(value);
        return v >= static_cast<I64>(min) && v <= static_cast<I64>(max) && v >= INT32_MIN && v <= INT32_MAX;
    }
    // Without this, a wide declared range could let 0x100000001 through, and WriteCell would keep
    // just 1.
    if (SysVarValueWidth(entry) == 4 && value > UINT32_MAX)
        return false;
    return value >= min && value <= max;
}

void LoadPreferences()
{
    for (int i = kFirstPersistedPreference; i <= SYSVAR_LAST_INDEX; ++i) {
        SysVarEntry* e = SysVarAt(i);
        if (SysVarIsString(e))
            continue;
        const QString key = QString::fromLatin1(e->key);
        // Stays in force both when no setting exists and when the stored one is rejected.
        U64 value = SysVarDefaultValue(e);
        if (HasAppSetting(PreferenceGroups(), key)) {
            // A value out of the declared range (edited by hand, or written
            // by a program that did not check it) would reach every reader
            // of the preference: a depth limit of four billion allocates
            // for four billion frames. The default stands in, once said.
            const QVariant stored = GetAppSetting(PreferenceGroups(), key);
            QString why;
            U64 read = 0;
            if (StoredPreferenceValue(e, stored, &read, &why)) {
                value = read;
            } else {
                WriteLogWarning(QStringLiteral("The setting %1 (%2) %3; the default %4 is used")
                                    .arg(key, StoredSettingText(stored), why, FormatSysVarValue(e, I64(value))));
            }
        }
        // Sets the live and saved values together, so a rejected setting is replaced by the
        // default at the next SavePreferences. The call also marks the variable as changed, even
        // when it receives its default.
        SysVarSetValue(e, value, true);
    }
}
