#pragma once
// The one value class through which the program shows a symbol or a value:
// a variable, parameter, function, ELF symbol-table entry, structure
// member, array or pointer element, base-class part, or an expression
// result. A symbol is a tree node: its children are built on demand and
// owned by value; its location and value come from the debug information
// and the target. Constructed symbols are cached (by handle, program
// counter, index and parent, or by name, type text and location) per
// program, in a cache the evaluating threads share under its own lock.
//
// A plain value class: copies are deep (children included, each copied
// child pointing back to the copy); a move hands the children over. One
// symbol belongs to one thread at a time.
#include "debuginfo/ElfSymLoc.h"
#include "debuginfo/SymbolHandle.h"
#include "foundation/Types.h"
#include "symbols/CTypeDesc.h"
#include "symbols/ExprMemoryImage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

struct DebugInfoEntry;

class CSymbol {
public:
    // User-data bit of the root of an expression.
    static constexpr U32 RootFlag = 0x400;

    CSymbol();
    CSymbol(const CSymbol& other);
    CSymbol& operator=(const CSymbol& other);
    // Takes the children over without copying them (lists and the cache
    // move symbols when they grow); the source is left empty.
    CSymbol(CSymbol&& other) noexcept;
    CSymbol& operator=(CSymbol&& other) noexcept;
    ~CSymbol();

    // For a debug-information or ELF symbol-table handle; pc all ones: no
    // program counter (the first location description applies).
    static CSymbol CSymbolFromEntry(ELF_SYM_HANDLE handle, U64 pc, I32 index, const CSymbol* parent);
    // Without handle: expression operands and results.
    static CSymbol CSymbolSynthetic(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location);

    // Name or full type text not empty.
    bool IsValid() const;
    // The one process-wide default symbol that lookups give when they find
    // nothing. Never modify it.
    static CSymbol& GetNullChild();

    // ---- fields
    U32 GetSerial() const { return m_serial; }
    ELF_SYM_HANDLE GetHandle() const { return m_handle; }
    U32 GetEntryTag() const { return m_entryTag; }
    I32 GetTypeTag() const { return m_typeTag; }
    CTypeDesc GetTypeDesc() const { return m_type; }
    const CTypeDesc& TypeDesc() const { return m_type; }
    U32 GetElfClass() const { return m_elfClass; }
    U64 GetByteSize() const { return m_byteSize; }
    U64 GetBitSize() const { return m_bitSize; }
    U64 GetBitOffset() const { return m_bitOffset; }
    I32 GetIndex() const { return m_index; }
    void SetIndex(I32 index) { m_index = index; }
    U32 GetChildCount() const { return m_childCount; }
    U32 GetBaseCount() const { return m_baseCount; }
    const CSymbol* GetParent() const { return m_parent; }
    const QByteArray& GetValueBytes() const { return m_valueBytes; }
    const QByteArray& GetConstBytes() const { return m_constBytes; }
    const QByteArray& GetTextBytes() const { return m_textBytes; }
    const QMap<I64, QString>& GetEnumNames() const { return m_enumNames; }
    // A value of the symbol's byte size extended by its signedness; the key
    // of the enumeration names.
    I64 ExtendedValue(U64 value) const;
    // Decimal text of an integer or enumeration value by the symbol's own
    // size and signedness; empty for other kinds and formats.
    QString IntegerDecimalText(U64 value, U32 kind, int displayFormat) const;
    QVariant GetUserData() const { return m_userData; }
    void SetUserData(const QVariant& data) { m_userData = data; }
    void MarkAsRoot();
    const ELF_SYM_LOC& GetStoredLocation() const { return m_location; }
    // The children built so far, by index.
    int BuiltChildCount() const { return int(m_children.size()); }
    bool HasBuiltChild(U32 index) const { return m_children.count(index) != 0; }

    void SetName(const QString& name);
    void SetLocation(const ELF_SYM_LOC& location);
    void SetParentCopy(const CSymbol& parent);

    // ---- tree
    const CSymbol* GetStructuralParent() const;
    const CSymbol* GetEffectiveParent() const;
    const CSymbol* GetRoot() const;
    bool IsLocal() const;

    // The child with that index, built and kept when missing; the null
    // symbol when the index names no child.
    CSymbol& GetChild(U32 index);
    // The member of that name, through base-class parts when it belongs to
    // a base; the null symbol when none.
    CSymbol& GetChildByPath(const QString& name);
    // Among the children already built; callers pass depth 0.
    const CSymbol& FindDescendant(U32 serial, int depth) const;
    bool IsBelowPointer() const;
    // The name, or a numbered placeholder for an unnamed member.
    QString GetName() const;
    // Built on first request and kept.
    QString GetExpression();
    QString BuildExpression(int depth) const;
    QString GetScopeText() const;
    QString GetAccessText() const;

    // ---- locations and values
    int GetFrameIndex() const;
    ELF_SYM_LOC GetLocation() const;
    // Resolved in the selected call frame (the call stack's frame 0 until a
    // call stack selects another).
    ELF_SYM_LOC EvaluateLocation() const;
    // The places of the parts of an object held in pieces (registers,
    // constants, dropped parts: no piece) at the selected frame's program
    // counter, in order; empty for any other object.
    QList<ELF_SYM_LOC> GetPieceLocations() const;
    bool HasLocation() const { return GetLocation().count > 0; }
    U64 GetAddress() const;
    U64 GetReferencedAddress() const;
    U32 GetLocationOffset() const;
    bool HasValueBytes() const;
    U64 GetUnsignedValue(bool* ok, bool bitField) const;
    I64 GetSignedValue(bool* ok) const;
    double GetFloatValue(bool* ok) const;
    QByteArray ReadConstValue(ELF_SYM_HANDLE handle) const;
    QByteArray ReadValue() const;
    QByteArray ReadTargetValue(U64 address, U64 size, const ExprMemoryImage& image) const;
    QByteArray ReadPointedBytes() const;
    // While one lives, the reads of this thread's symbols go through the
    // memory zone (empty: the default zone).
    class ReadZoneScope {
    public:
        explicit ReadZoneScope(const QString& zone);
        ~ReadZoneScope();
        ReadZoneScope(const ReadZoneScope&) = delete;
        ReadZoneScope& operator=(const ReadZoneScope&) = delete;

    private:
        QByteArray m_previous;
    };
    // True when the value changed.
    bool SetValueBytes(const QByteArray& bytes);
    void SetTextValue(const QByteArray& bytes);
    void ClearValues();
    void SetConstBytes(const QByteArray& bytes) { m_constBytes = bytes; }
    // Stores a copy of the symbol as the child with that index (this symbol
    // its parent), replacing one built before.
    void SetOwnedChild(U32 index, const CSymbol& child);

    // ---- texts and value input
    // 15 shown like an address (last declarator "*", "&" or "["), 16 an
    // enumeration, the base type code of a plain base type, else 0.
    U32 GetFormatKind() const;
    bool HasDisplayValue() const;
    // Whether a character or string rendering is shown (by the
    // preferences of the system-variable registry).
    bool IsTextValueShown() const;
    QString FormatValue(int displayFormat, bool withText) const;
    QString GetLocationText(bool grouped) const;
    QString GetTypeName() const;
    QString GetSizeText(bool withUnit) const;
    // The tool tip's title; its rows (name, value) go to rows when given.
    QString GetToolTipText(bool withScope, QList<QPair<QString, QString>>* rows = nullptr);
    // The value bytes of a typed text: a number of the symbol's type, or
    // the name of one of its enumerators.
    QByteArray ParseValueText(const QString& text, int displayFormat) const;
    // The base a typed number is read in: its own prefix's, else the
    // display format's, else a pointer's hexadecimal (0: the C forms).
    int InputNumberBase(const QString& text, int displayFormat) const;
    // A bit field's storage unit with the field set to the typed value,
    // which takes the same texts as any integer of the field's type and
    // must fit the field's bits; empty with the reason when it does not,
    // or when the unit's other bits cannot be read.
    QByteArray BitFieldUnitBytes(const QString& text, int displayFormat, QString* why) const;
    // A value that is a part of one register (a member of an object held
    // whole in a register, an item narrower than its register): the value
    // bytes become the whole register's with the item's bytes in their
    // place and the location the register's. False when the register
    // cannot be read; true, with nothing changed, for any other value.
    bool MergeIntoRegister(QByteArray* bytes, ELF_SYM_LOC* location) const;
    QString GetPropertyText(I64 value) const;
    // A typed value written to the target where the symbol lives: a bit
    // field keeps the other bits of its storage unit. False when the text
    // does not parse or nothing could be written.
    bool SetValueText(const QString& text, int displayFormat);
    // Row `index` of an array of two or more dimensions: an array of the
    // remaining dimensions at its place in this one. Invalid for other
    // symbols and for an index past the first dimension.
    CSymbol BuildArrayRow(U64 index) const;

private:
    // The constant bytes that are character data: an array's all, the
    // value's own when they are a text.
    QByteArray ConstantCharacters() const;
    // The location text of one piece (its kind's text).
    QString PieceLocationText(const ELF_SYM_LOC_PIECE& piece, bool grouped) const;
    void CopyFrom(const CSymbol& other);
    void MoveFrom(CSymbol& other) noexcept;
    template <typename Other>
    void TakeFields(Other&& other, std::map<U32, std::unique_ptr<CSymbol>> children,
                    std::unique_ptr<CSymbol> parentCopy);
    void IssueSerial();
    void InitFromType(ELF_SYM_HANDLE typeHandle, I32 typeTag);
    void InitArrayBounds(ELF_SYM_HANDLE typeHandle);
    void InitMemberCounts(ELF_SYM_HANDLE typeHandle);
    void InitEnumNames(ELF_SYM_HANDLE typeHandle);
    void InitEnumeratorType(DebugInfoEntry* enumeration);
    void PlaceCrossingBitField();
    // Adds the const and volatile of the declared type that the own type lacks.
    void KeepQualifiers(const CTypeDesc& declared);
    CSymbol BuildMember(U32 index) const;
    CSymbol BuildBasePart(U32 index) const;
    CSymbol BuildElement(U32 index, bool pointed) const;
    // The value buffer: the value bytes, else the constant bytes.
    const QByteArray& ValueBuffer() const;
    QByteArray ReadValueCommon(U64 size, bool* done) const;

    U32 m_serial = 0;
    ELF_SYM_HANDLE m_handle = 0;
    QString m_name;
    QString m_expression;
    U32 m_entryTag = 0;
    I32 m_typeTag = 0;
    CTypeDesc m_type;
    U32 m_elfClass = 0;
    U64 m_byteSize = 0;
    U64 m_bitSize = 0;
    U64 m_bitOffset = 0;
    I32 m_index = 0;
    U32 m_childCount = 0;
    U32 m_baseCount = 0;
    // Owned by value; held through pointers so that a child's address, which
    // its own children keep, survives changes to the container.
    std::map<U32, std::unique_ptr<CSymbol>> m_children;
    std::unique_ptr<CSymbol> m_parentCopy;
    const CSymbol* m_parent = nullptr;
    QByteArray m_valueBytes;
    QByteArray m_constBytes;
    QByteArray m_textBytes;
    QMap<I64, QString> m_enumNames;
    QVariant m_userData;
    ELF_SYM_LOC m_location;
};

// The cache key of a symbol made from a name, a type and a location.
U64 HashSymbolKey(const QString& name, const CTypeDesc& type, const ELF_SYM_LOC& location);
// The cache of the program in force on the calling thread: its size, and a
// copy of one entry.
qsizetype SymbolCacheSize();
std::optional<CSymbol> FindCachedSymbol(U64 key);
// The element name of a flat index ("[1][2]"); empty without dimensions.
QString FormatArrayIndex(const CTypeDesc& type, U32 index);
// The types of that name (types table only, sorted); a name qualified
// with "::" only those of that scope.
QList<ELF_SYM_HANDLE> FindTypesByQualifiedName(const QString& name);
// The first type of that name (types table only, sorted); 0 when none.
ELF_SYM_HANDLE FindTypeByName(const QString& name);
// The text of a type's element: an array's without its own dimensions
// ("int16_t" of "int16_t [48][32]", "char *" of "char * [4]"), a pointer's
// pointed-to type ("uint16_t [4]" of "uint16_t [4] *"); empty for others.
QString ElementTypeText(const CTypeDesc& type);
// A type text's description sized as the program lays it out: an array
// counts only its own dimensions, and its elements have the size of the
// program's type of that name (a typedef, a structure), of a pointer, or
// of an array themselves. nullopt for an array larger than memory can be.
std::optional<CTypeDesc> ProgramSizedTypeDesc(U32 elfClass, const QString& text);
// The name qualified with its scope when more than one global or local
// symbol has it.
QString QualifyAmbiguousName(const QString& name, ELF_SYM_HANDLE handle);

// The eight bytes of a value, least significant first.
QByteArray ValueBytes8(U64 value);
