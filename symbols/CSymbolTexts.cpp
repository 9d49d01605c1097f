// What every window shows of a symbol: its value text in a display format
// (with character or string rendering and enumerator name), location
// text, type name, size text and tool tip; and typed values parsed back
// into value bytes and written to the target.
#include "symbols/CSymbol.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfFileLookups.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/SymbolHandle.h"
#include "debuginfo/symbollayer/CodePieces.h"
#include "debuginfo/symbollayer/MemberFunctionPointers.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "foundation/AllOnes.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "foundation/TypedValueText.h"
#include "target/CDevice.h"
#include "target/CDeviceDataManager.h"
#include "target/CoreModule.h"

#include <QMutexLocker>

namespace {

int AddressDigits(U32 elfClass)
{
    return elfClass == 2 ? 16 : 8;
}

QString HexAddress(U64 address, U32 elfClass, bool grouped)
{
    return FormatHexValue(address, AddressDigits(elfClass), true, grouped, true);
}

// A text in double quotes as C writes it: a quote inside escaped, as
// control characters are. (A pointed text keeps its line breaks escaped
// already: its backslashes stay as they are.)
QString CharacterText(const QByteArray& data)
{
    const qsizetype zero = data.indexOf('\0');
    QString text = EscapeControlChars(QString::fromUtf8(zero < 0 ? data : data.left(zero)));
    text.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString RegisterName(U32 reg)
{
    return QString::fromLatin1(GetLocRegisterText(reg));
}

QString SignedOffset(I64 offset)
{
    const U64 magnitude = offset < 0 ? U64(0) - U64(offset) : U64(offset);
    return (offset < 0 ? QStringLiteral("-") : QStringLiteral("+")) + QString::number(magnitude, 16);
}

} // namespace

U32 CSymbol::GetFormatKind() const
{
    const QString last = m_type.GetLastDeclarator();
    if (last == QLatin1String("*") || last == QLatin1String("&") || last == QLatin1String("["))
        return 15;
    if (m_type.IsEnum())
        return 16;
    if (m_type.GetBaseTypeCode() != 0 && m_type.GetDeclarators().isEmpty())
        return m_type.GetBaseTypeCode();
    return 0;
}

bool CSymbol::HasDisplayValue() const
{
    if (GetLocation().count == 0 && m_entryTag != DW_TAG_constant && !HasValueBytes())
        return false;
    if (m_typeTag == DW_TAG_array_type)
        return !(m_textBytes.isEmpty() ? m_constBytes : m_textBytes).isEmpty();
    if (m_byteSize == 0 || m_byteSize > 8 || U64(ValueBuffer().size()) < m_byteSize)
        return false;
    return m_typeTag != DW_TAG_class_type && m_typeTag != DW_TAG_structure_type && m_typeTag != DW_TAG_union_type
        && m_typeTag != DW_TAG_subprogram;
}

bool CSymbol::IsTextValueShown() const
{
    const QStringList& declarators = m_type.GetDeclarators();
    const bool single = declarators == QStringList{QStringLiteral("*")} || declarators == QStringList{QStringLiteral("[")};
    const bool plain = declarators.isEmpty();
    if (!single && !plain)
        return false;
    switch (m_type.GetBaseTypeCode()) {
    case BT_CHAR:
    case BT_UCHAR:
        return SysVarIsOn(single ? PREF_SHOW_CHAR_PTR_TEXT : PREF_SHOW_CHAR_TEXT);
    case BT_SHORT:
    case BT_USHORT:
        return SysVarIsOn(single ? PREF_SHOW_SHORT_PTR_TEXT : PREF_SHOW_SHORT_TEXT);
    case BT_INT:
    case BT_UINT:
        return SysVarIsOn(single ? PREF_SHOW_INT_PTR_TEXT : PREF_SHOW_INT_TEXT);
    default:
        return false;
    }
}

QString CSymbol::IntegerDecimalText(U64 v, U32 kind, int displayFormat) const
{
    // The base type's code decides for the other formats; a decimal number
    // needs the symbol's own size and signedness: a signed char on a core
    // whose plain char is unsigned, an enumeration of 1 or 8 bytes or of an
    // unsigned type.
    const bool integral = (kind >= BT_CHAR && kind <= BT_ULONGLONG) || kind == BT_ENUM;
    if (!integral || (displayFormat != DISPLAY_FORMAT_DEC && displayFormat != DISPLAY_FORMAT_DEFAULT)
        || (m_byteSize != 1 && m_byteSize != 2 && m_byteSize != 4 && m_byteSize != 8))
        return {};
    if (m_bitSize == 0 && m_byteSize < 8)
        v &= (U64(1) << (m_byteSize * 8)) - 1;
    if (m_type.IsSigned())
        return FormatInt64Grouped(m_bitSize != 0 ? I64(v) : ExtendedValue(v), true);
    return FormatUInt64Grouped(v, true);
}

QByteArray CSymbol::ConstantCharacters() const
{
    if (m_typeTag == DW_TAG_array_type)
        return m_constBytes;
    // A constant that is no array holds its value in its first bytes (the
    // rest is a sign's or nothing): only those, and only when they are a
    // text; a byte beyond ASCII alone is shown as a character.
    QByteArray own = m_constBytes.left(qsizetype(m_byteSize));
    if (const qsizetype zero = own.indexOf('\0'); zero >= 0)
        own.truncate(zero);
    return QString::fromUtf8(own).toUtf8() == own ? m_constBytes.left(qsizetype(m_byteSize)) : QByteArray();
}

QString CSymbol::FormatValue(int displayFormat, bool withText) const
{
    if (!HasDisplayValue())
        return {};
    const QByteArray charData = m_textBytes.isEmpty() ? ConstantCharacters() : m_textBytes;
    if (m_typeTag == DW_TAG_array_type)
        return !charData.isEmpty() && IsTextValueShown() ? CharacterText(charData) : QString();
    bool ok = false;
    U64 v = GetUnsignedValue(&ok, true);
    // A signed bit field shows its own sign, not its bits as a positive
    // number.
    if (ok && m_bitSize != 0 && m_bitSize < 64 && m_type.IsSigned() && (v & (U64(1) << (m_bitSize - 1))) != 0)
        v |= ~U64(0) << m_bitSize;
    // A pointer to a member function on a 32-bit target is two words: the
    // function (or its table offset) and the adjustment of "this".
    QString adjustmentText;
    if (m_handle != 0 && ok && m_byteSize == 8 && m_elfClass != 2 && IsMemberFunctionPointerSym(m_handle)) {
        const MemberFunctionPointer p = DecodeMemberFunctionPointer(v, v >> 32, 4);
        if (p.adjustment != 0)
            adjustmentText = QStringLiteral(", this adjustment ") + QString::number(p.adjustment);
        if (p.isVirtual) {
            // Which function runs depends on the object's table; the
            // pointer names the one its class declares in that slot.
            const QString name = p.address % 4 == 0 ? GetVirtualMethodName(m_handle, p.address / 4, p.adjustment)
                                                    : QString();
            if (!name.isEmpty())
                return QStringLiteral("virtual ") + name;
            return QStringLiteral("virtual table offset ") + QString::number(p.address) + adjustmentText;
        }
        v = p.address;
    }
    if (m_handle != 0 && IsFunctionPointerSym(m_handle) && ok && v != U64_ALL_ONES) {
        const U32 alignment = Core::GetInstAlignment();
        if (alignment != 0 && v >= alignment) {
            const U64 a = v - v % alignment;
            QString name;
            {
                QMutexLocker lock(&SymbolLayerMutex);
                ElfFile* file = Db().ProgramFile;
                const I64 index = file ? ELF_FindFuncSymIndexRelocated(file, a, true) : -1;
                if (index >= 0) {
                    const char* text = ELF_GetSymNameDemangled(ELF_GetSymHandle(file, U32(index)));
                    name = text ? QString::fromUtf8(text) : QString();
                }
            }
            if (!name.isEmpty())
                return name + QLatin1Char(' ') + Parenthesize(FormatHexValue(a, AddressDigits(m_elfClass), true, true, true))
                    + adjustmentText;
        }
    }
    if (!ok)
        return {};
    const U32 kind = GetFormatKind();
    QString text;
    if (displayFormat == DISPLAY_FORMAT_CHAR) {
        text = !charData.isEmpty() ? CharacterText(charData)
            : FormatTypedValue(&v, m_elfClass, kind, DISPLAY_FORMAT_CHAR, 3, false, true);
    } else {
        text = IntegerDecimalText(v, kind, displayFormat);
        // A pointer is an address: in hexadecimal it carries the address's
        // digits, as locations and function pointers do, whatever its value.
        const bool address = kind == 15 && (displayFormat == DISPLAY_FORMAT_HEX || displayFormat == DISPLAY_FORMAT_DEFAULT);
        if (text.isEmpty())
            text = FormatTypedValue(&v, m_elfClass, kind, displayFormat, address ? AddressDigits(m_elfClass) : 0, true, true);
        if (IsTextValueShown() && withText) {
            if (!charData.isEmpty())
                text += QLatin1Char(' ') + CharacterText(charData);
            else
                text += QStringLiteral(" (") + FormatTypedValue(&v, m_elfClass, kind, DISPLAY_FORMAT_CHAR, 3, false, true)
                    + QLatin1Char(')');
        }
    }
    const auto name = m_enumNames.constFind(ExtendedValue(v));
    if (name != m_enumNames.constEnd())
        text = *name + QLatin1Char(' ') + Parenthesize(text);
    return text;
}

QString CSymbol::PieceLocationText(const ELF_SYM_LOC_PIECE& piece, bool grouped) const
{
    switch (piece.kind) {
    case ELF_LOC_CONST:
    case ELF_LOC_SP_OFFSET:
    case ELF_LOC_FB_OFFSET:
    case ELF_LOC_CFA_OFFSET:
        return QStringLiteral("const");
    case ELF_LOC_ADDR:
    case ELF_LOC_ADDR_OFFSET:
        return piece.address == U64_ALL_ONES ? QString() : HexAddress(piece.address, m_elfClass, grouped);
    case ELF_LOC_REG:
        return RegisterName(piece.reg);
    case ELF_LOC_REG_OFFSET:
        return RegisterName(piece.reg) + SignedOffset(piece.offset);
    case ELF_LOC_REG_DEREF:
        return QLatin1Char('[') + RegisterName(piece.reg) + QLatin1Char(']') + SignedOffset(piece.offset);
    default:
        return QStringLiteral("<outofscope>");
    }
}

QString CSymbol::GetLocationText(bool grouped) const
{
    const ELF_SYM_LOC loc = GetLocation();
    if (loc.count == 0) {
        if (!m_constBytes.isEmpty())
            return QStringLiteral("const");
        if (IsBelowPointer())
            return QStringLiteral("<null>");
        // An object in pieces: the place of each part in turn, as gdb's
        // "info address" lists them. A local of the selected frame's
        // function with no place at its program counter was dropped by the
        // compiler; any other is not on the call stack.
        const QString dropped = GetFrameIndex() >= 0 ? QStringLiteral("<optimized out>") : QStringLiteral("<outofscope>");
        QStringList parts;
        for (const ELF_SYM_LOC& part : GetPieceLocations())
            parts << (part.count == 0 ? QStringLiteral("<optimized out>") : PieceLocationText(part.pieces[0], grouped));
        return parts.isEmpty() ? dropped : parts.join(QStringLiteral(", "));
    }
    if (m_handle != 0 && IsFunctionSym(m_handle)) {
        const U64 address = GetAddress();
        return address == U64_ALL_ONES ? QString() : HexAddress(address, m_elfClass, grouped);
    }
    return PieceLocationText(loc.pieces[0], grouped);
}

QString CSymbol::GetTypeName() const
{
    QString text = m_type.GetFullTypeText();
    if (m_bitSize != 0)
        text += FormatBitRange(U32(m_bitOffset), U32(m_bitSize));
    return text;
}

QString CSymbol::GetSizeText(bool withUnit) const
{
    if (m_bitSize != 0)
        return QString::number(m_bitSize) + (withUnit ? QStringLiteral(" Bit") : QString());
    return FormatUInt64Grouped(m_byteSize, true, 0) + (withUnit ? QStringLiteral(" Bytes") : QString());
}

QString CSymbol::GetToolTipText(bool withScope, QList<QPair<QString, QString>>* rows)
{
    QString title = GetExpression();
    if (title.size() > 40)
        title = GetName();
    QString dec = FormatValue(DISPLAY_FORMAT_DEC, false);
    const QString hex = FormatValue(DISPLAY_FORMAT_HEX, false);
    if (m_typeTag == DW_TAG_pointer_type || m_typeTag == DW_TAG_array_type)
        dec.clear();
    QList<QPair<QString, QString>> list;
    const auto add = [&list](const QString& name, const QString& value) {
        if (!value.isEmpty())
            list.append({name, value});
    };
    add(QStringLiteral("Dec"), dec);
    add(QStringLiteral("Hex"), hex);
    if (IsTextValueShown()) {
        if (m_typeTag == DW_TAG_array_type || m_typeTag == DW_TAG_pointer_type) {
            QString text;
            if (!m_textBytes.isEmpty()) {
                text = CharacterText(m_textBytes);
            } else {
                CSymbol probe(*this);
                probe.SetTextValue(ReadPointedBytes());
                if (!probe.m_textBytes.isEmpty())
                    text = CharacterText(probe.m_textBytes);
            }
            add(QStringLiteral("Text"), text);
        } else if (m_typeTag == DW_TAG_base_type) {
            add(QStringLiteral("Character"), QString::fromLatin1(StripControlChars(FormatValue(DISPLAY_FORMAT_CHAR, true))));
        }
    }
    add(QStringLiteral("Location"), GetLocationText(true));
    // A symbol-table name of no size (a linker symbol) has neither a type
    // nor a size: its value is its address.
    bool sized = true;
    if (IsElfSymHandle(m_handle)) {
        QMutexLocker lock(&SymbolLayerMutex);
        sized = ELF_GetSymSize(m_handle) != 0;
    }
    if (sized) {
        add(QStringLiteral("Size"), GetSizeText(true));
        add(QStringLiteral("Type"), GetTypeName());
    }
    add(QStringLiteral("Scope"), withScope ? GetScopeText() : QString());
    if (rows)
        *rows = list;
    return title;
}

QByteArray CSymbol::ParseValueText(const QString& text, int displayFormat) const
{
    // An enumeration takes its own enumerators' names, as gdb's "set var"
    // does.
    const QString name = text.trimmed();
    if (m_byteSize >= 1 && m_byteSize <= 8) {
        for (auto it = m_enumNames.constBegin(); it != m_enumNames.constEnd(); ++it) {
            if (it.value() == name)
                return ValueBytes8(U64(it.key())).left(qsizetype(m_byteSize));
        }
    }
    return ParseTypedValue(text, m_elfClass, GetFormatKind(), displayFormat);
}

int CSymbol::InputNumberBase(const QString& text, int displayFormat) const
{
    const int base = DetectNumberBase(text);
    if (base != 0)
        return base;
    return displayFormat != 0 ? displayFormat : (m_typeTag == DW_TAG_pointer_type ? 16 : 0);
}

QByteArray CSymbol::BitFieldUnitBytes(const QString& text, int displayFormat, QString* why) const
{
    const U64 bits = m_bitSize;
    if (bits == 0 || bits >= 64 || m_byteSize == 0 || m_byteSize > 8)
        return {};
    const QByteArray typed = ParseValueText(text.trimmed(), InputNumberBase(text.trimmed(), displayFormat));
    if (typed.isEmpty() || typed.size() > 8)
        return {};
    U64 value = 0;
    for (qsizetype i = 0; i < typed.size(); ++i)
        value |= U64(U8(typed[i])) << (8 * i);
    const U64 typedBits = U64(typed.size()) * 8;
    if (m_type.IsSigned() && typedBits < 64 && (value >> (typedBits - 1)) & 1)
        value |= ~U64(0) << typedBits;
    const U64 mask = (U64(1) << bits) - 1;
    const bool fits = m_type.IsSigned() ? I64(value) >= -I64(U64(1) << (bits - 1)) && I64(value) < I64(U64(1) << (bits - 1))
                                        : value <= mask;
    if (!fits) {
        if (why)
            *why = QStringLiteral("\"%1\" does not fit its %2 bits").arg(text.trimmed()).arg(bits);
        return {};
    }
    // The other fields of the unit as they are now.
    QByteArray unit = m_valueBytes;
    if (U64(unit.size()) < m_byteSize)
        unit = ReadValue();
    if (U64(unit.size()) < m_byteSize) {
        if (why)
            *why = QStringLiteral("the other bits of its storage could not be read");
        return {};
    }
    U64 current = 0;
    for (U64 i = 0; i < m_byteSize; ++i)
        current |= U64(U8(unit[qsizetype(i)])) << (8 * i);
    const U32 shift = U32(m_bitOffset % 64);
    const U64 merged = (current & ~(mask << shift)) | ((value & mask) << shift);
    return ValueBytes8(merged).left(qsizetype(m_byteSize));
}

QString CSymbol::GetPropertyText(I64 value) const
{
    return m_enumNames.value(value);
}

bool CSymbol::SetValueText(const QString& text, int displayFormat)
{
    if (text.trimmed().isEmpty() || m_byteSize == 0 || m_byteSize > 8)
        return false;
    if (m_bitSize != 0)
        SetValueBytes(ReadValue());
    QByteArray bytes = m_bitSize != 0 ? BitFieldUnitBytes(text, displayFormat, nullptr)
                                      : ParseValueText(text, InputNumberBase(text, displayFormat));
    if (bytes.isEmpty())
        return false;
    bytes = bytes.left(qsizetype(m_byteSize));
    ELF_SYM_LOC loc = GetLocation();
    if (!MergeIntoRegister(&bytes, &loc) || loc.count == 0 || !ELF_IsLocsResolved(loc))
        return false;
    const CDevice* device = CDevice::Current();
    const U32 flags = device ? device->GetMemAccessFlags(false) : 0;
    return CDeviceDataManager::Instance()->WriteSymDataAsync(&loc, U32(bytes.size()), nullptr, flags,
                                                             reinterpret_cast<const U8*>(bytes.constData()))
        == 0;
}
