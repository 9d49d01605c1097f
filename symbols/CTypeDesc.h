#pragma once
// A C type described from its name text alone ("const unsigned int *",
// "struct node [4][2]", "enum color"): base type code, sizes from the core
// support plug-in's base-type table for the program's ELF class,
// qualifiers, storage class, declarators and array dimensions. Parsed
// descriptions are kept in a cache per program, shared by the threads that
// evaluate (each lookup and insertion under the cache's lock).
#include "debuginfo/ElfTypes.h"
#include "foundation/Types.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// Base type codes; 15 stands for a pointer in size queries only.
enum BASE_TYPES : U32 {
    BT_VOID = 0,
    BT_CHAR = 1,
    BT_UCHAR = 2,
    BT_SHORT = 3,
    BT_USHORT = 4,
    BT_INT = 5,
    BT_UINT = 6,
    BT_LONG = 7,
    BT_ULONG = 8,
    BT_LONGLONG = 9,
    BT_ULONGLONG = 10,
    BT_FLOAT = 11,
    BT_DOUBLE = 12,
    BT_LONGDOUBLE = 13,
    BT_BOOL = 14,
    BT_POINTER = 15,
    BT_ENUM = 16,
};

class CTypeDesc {
public:
    CTypeDesc() = default;

    // Served from the cache under the djb2 hash of the text as passed in
    // (the ELF class is not part of the key), else parsed and entered.
    static CTypeDesc CTypeDescFromText(U32 elfClass, const QString& text);
    // Served from the cache under the code itself, else built and entered.
    static CTypeDesc CTypeDescFromBaseType(U32 elfClass, U32 code);

    // DWARF tag: 15 pointer, 16 reference, 1 array, 4 enum, 19 struct, 23
    // union, 2 class, 36 base type, else 0.
    U32 GetTypeTag() const;
    bool IsSinglePointer() const;
    bool IsEnum() const;
    bool IsStruct() const;
    bool IsUnion() const;
    bool IsClass() const;
    bool IsIntegral() const;
    // From the core plug-in's sizes (see the definition).
    U64 GetByteSize() const;
    // Size of this description's base type code; 0 without an answer.
    U64 GetBaseTypeSizeCallback() const;
    // The pointed-to, referenced or element type; the default description
    // when the last declarator is none of "*", "&", "[".
    CTypeDesc GetTargetType() const;

    U32 GetBaseTypeCode() const { return m_code; }
    U64 GetStoredByteSize() const { return m_byteSize; }
    U32 GetAttributes() const { return m_attributes; }
    bool IsSigned() const { return m_signed != 0; }
    U32 GetElfClass() const { return m_elfClass; }
    const ElfArrayInfo& GetArrayInfo() const { return m_array; }
    void SetArrayInfo(const ElfArrayInfo& info) { m_array = info; }
    // The size the program gives a type its text cannot measure alone (an
    // array of a program's type).
    void SetStoredByteSize(U64 size) { m_byteSize = size; }
    // The debug information's word where the text cannot tell (an
    // enumeration's underlying type).
    void SetSigned(bool isSigned) { m_signed = isSigned ? 1 : 0; }
    void SetBaseTypeCode(U32 code) { m_code = code; }
    const QString& GetStorageClass() const { return m_storageClass; }
    const QStringList& GetQualifiers() const { return m_qualifiers; }
    const QStringList& GetDeclarators() const { return m_declarators; }
    QString GetLastDeclarator() const { return m_declarators.isEmpty() ? QString() : m_declarators.last(); }
    const QString& GetPlainTypeText() const { return m_plainText; }
    const QString& GetBaseName() const { return m_baseName; }
    const QString& GetFullTypeText() const { return m_fullText; }

private:
    friend void ParseTypeName(CTypeDesc& desc);

    U32 m_code = 0;
    U64 m_byteSize = 0;
    U32 m_attributes = 0;
    U8 m_signed = 0;
    U32 m_elfClass = 0;
    ElfArrayInfo m_array;
    QString m_storageClass;
    QStringList m_qualifiers;
    QStringList m_declarators;
    QString m_plainText;
    QString m_baseName;
    QString m_fullText;
};

// Long forms of the base type names replaced by the short names, row by row.
QString NormalizeBaseTypeName(const QString& text);
// Decided by the name's ending; 0 when none matches.
U32 GetBaseTypeCode(const QString& name);
// Empty for codes without a name (16 included).
QString GetBaseTypeName(U32 code);
// Fills the description's fields from its full type text and ELF class.
void ParseTypeName(CTypeDesc& desc);
// False (all words cleared) beyond ten dimensions.
bool ParseArrayDimensions(const QString& text, U32 elfClass, U32 code, ElfArrayInfo& info);

// A copy of an entry of the cache of the program in force on the calling
// thread.
std::optional<CTypeDesc> FindCachedTypeDesc(U64 key);
