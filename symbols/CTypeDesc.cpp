/*
 * Turns the text of a C type name into a description holding its code, size, sign, qualifiers,
 * declarators and array dimensions, without consulting the program's own types. A text request
 * first looks in the shared cache; on a miss the long base type names are shortened, the text is
 * split into its parts and sized from the core's table, and the result is entered. A request by
 * base type code uses the same cache but skips the parsing. The queries then answer from the
 * stored parts, the last declarator usually deciding, and asking for a target type sends a
 * shortened text through the same path again.
 */
#include "symbols/CTypeDesc.h"

#include "foundation/TextHelpers.h"
#include "symbols/CExpression.h"
#include "symbols/ProgramGeneration.h"
#include "target/CoreModule.h"

#include <QDebug>

namespace {

struct LongForm {
    const char* from;
    const char* to;
};

// Order matters: a later row sees what the earlier ones left.
constexpr LongForm kLongForms[] = {
    {"long long unsigned int", "long ulong"},
    {"unsigned long long int", "long ulong"},
    {"unsigned long long", "long ulong"},
    {"unsigned char", "uchar"},
    {"short unsigned int", "ushort"},
    {"unsigned short int", "ushort"},
    {"unsigned short", "ushort"},
    {"unsigned int", "uint"},
    {"long unsigned int", "ulong"},
    {"unsigned long int", "ulong"},
    {"unsigned long", "ulong"},
    {"long uint", "ulong"},
    {"short signed int", "short"},
    {"signed short int", "short"},
    {"signed short", "short"},
    {"short int", "short"},
    {"signed int", "int"},
    {"long signed int", "long"},
    {"signed long int", "long"},
    {"signed long", "long"},
    {"long int", "long"},
    {"long long signed int", "long long"},
    {"signed long long int", "long long"},
    {"signed long long", "long long"},
    {"long long int", "long long"},
};

struct Ending {
    const char* name;
    U32 code;
};

// Tested in this order, the first hit deciding: "long double" is never
// reached ("double" comes first).
constexpr Ending kEndings[] = {
    {"bool", BT_BOOL},       {"_Bool", BT_BOOL},          {"uchar", BT_UCHAR},   {"char", BT_CHAR},
    {"ushort", BT_USHORT},   {"short", BT_SHORT},         {"long ulong", BT_ULONGLONG},
    {"long long", BT_LONGLONG}, {"uint", BT_UINT},        {"ulong", BT_ULONG},   {"int", BT_INT},
    {"long", BT_LONG},       {"float", BT_FLOAT},         {"double", BT_DOUBLE}, {"long double", BT_LONGDOUBLE},
};

// Indexed by the code itself, so the order must follow BASE_TYPES from BT_VOID (0) to BT_BOOL
// (14).
constexpr const char* kBaseTypeNames[] = {"void",  "char",      "uchar", "short",  "ushort",
                                          "int",   "uint",      "long",  "ulong",  "long long",
                                          "long ulong", "float", "double", "long double", "bool"};

// The descriptions of the program in force, shared by the evaluating threads.
ProgramGenerationCache<CTypeDesc>& TypeDescCache()
{
    // Built on the first call; the language makes that first construction happen once even when
    // several threads arrive together.
    static ProgramGenerationCache<CTypeDesc> cache;
    return cache;
}

U64 CoreSize(U32 elfClass, U32 code)
{
    const U32 size = Core::GetBaseTypeSize(code, elfClass);
    return size;
}

bool IsTypeNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A keyword or base type name counts only as a whole word: the tag "point"
// holds no "int", "enumerator" no "enum" and "constraint" no "const".
bool IsWordAt(const QString& text, qsizetype at, qsizetype length)
{
    // The start and the end of the text count as word boundaries, so a text that is just the word
    // matches.
    return (at == 0 || !IsTypeNameChar(text.at(at - 1)))
        && (at + length >= text.size() || !IsTypeNameChar(text.at(at + length)));
}

bool ContainsWord(const QString& text, QLatin1String word)
{
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
        // A hit inside a longer word does not end the search: in "constraint const" the first
        // "const" is passed over and the second one counts.
        if (IsWordAt(text, at, word.size()))
            return true;
    }
    return false;
}

bool StartsWithWord(const QString& text, QLatin1String word)
{
    return text.startsWith(word) && IsWordAt(text, 0, word.size());
}

void RemoveAll(QString& text, const char* const* words, int count)
{
    for (int i = 0; i < count; ++i) {
        const QLatin1String word(words[i]);
        qsizetype at = text.indexOf(word);
        while (at >= 0) {
            // After a removal the position stays put, because the following text has moved there;
            // after a rejected hit it must advance, or the same hit would be found forever. The
            // spaces around a removed word remain, so callers trim the result.
            if (IsWordAt(text, at, word.size()))
                text.remove(at, word.size());
            else
                ++at;
            at = text.indexOf(word, at);
        }
    }
}

void CutBefore(QString& text, QChar c)
{
    const qsizetype at = text.indexOf(c);
    if (at >= 0)
        text.truncate(at);
}

} // namespace

QString NormalizeBaseTypeName(const QString& text)
{
    QString result = text;
    // Each row works on the result of the rows before it: "long unsigned int" becomes "long uint"
    // through the "unsigned int" row, and the later "long uint" row makes that "ulong". Qualifiers
    // and declarators around the name stay in the text.
    for (const LongForm& row : kLongForms)
        result.replace(QLatin1String(row.from), QLatin1String(row.to));
    return result;
}

U32 GetBaseTypeCode(const QString& name)
{
    const QString text = NormalizeBaseTypeName(name.trimmed());
    for (const Ending& e : kEndings) {
        const QLatin1String name(e.name);
        // The whole-word test keeps "uint" from matching "int" and "mychar" from matching "char".
        // Only the ending counts, so words before the name do no harm, but a declarator after it
        // prevents a match; ParseTypeName cuts those off first.
        if (text.endsWith(name) && IsWordAt(text, text.size() - name.size(), name.size()))
            return e.code;
    }
    // 0 is also BT_VOID, so "void" and a name that is no base type cannot be told apart by the
    // code.
    return 0;
}

QString GetBaseTypeName(U32 code)
{
    if (code < std::size(kBaseTypeNames))
        return QString::fromLatin1(kBaseTypeNames[code]);
    return {};
}

bool ParseArrayDimensions(const QString& text, U32 elfClass, U32 code, ElfArrayInfo& info)
{
    // Starts from zero words, since the loop accumulates into them and the caller may pass a
    // description's old values.
    info = ElfArrayInfo{};
    info.elementSize = CoreSize(elfClass, code);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QLatin1Char('['), from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char(']'), open);
        if (close < 0)
            break;
        bool ok = false;
        const U64 dimension = text.mid(open + 1, close - open - 1).toULongLong(&ok, 10);
        // A dimension that is not a decimal number ends the scan without an error: "[]" leaves the
        // count and total at 0 and still returns true, and GetByteSize then falls back to the
        // pointer size.
        if (!ok)
            break;
        if (info.dimensionCount >= ELF_MaxArrayDims) {
            info = ElfArrayInfo{};
            return false;
        }
        info.dimensions[info.dimensionCount++] = dimension;
        // A count of 0 means no dimension has been taken yet. With 4-byte elements, "[4][2]" gives
        // counts 4 and then 8, and a total of 32.
        info.elementCount = info.elementCount == 0 ? dimension : info.elementCount * dimension;
        from = close;
    }
    info.totalSize = info.elementCount * info.elementSize;
    return true;
}

// The steps depend on each other: the code needs the base name, the array needs the code, and the
// size at the end needs the code, declarators and array. For "const uint *" the qualifiers are
// "const", the declarators "*", the plain text and base name "uint", and the code 6, while the
// size is that of a pointer. The full text and ELF class must be set beforehand.
void ParseTypeName(CTypeDesc& desc)
{
    static const char* const kQualifiers[] = {"const", "volatile", "restrict", "_Atomic"};
    static const char* const kStorage[] = {"static", "register", "auto", "extern", "mutable"};
    static const char* const kRemovedStorage[] = {"static", "register", "auto"};
    static const char* const kTagWords[] = {"enum", "struct", "union", "class", "typedef"};

    const QString& full = desc.m_fullText;
    // "*" is the multiplication token to the tokenizer; the dereference
    // token reads a type's pointer declarator as a unary operator.
    QString grave = full;
    grave.replace(QLatin1Char('*'), QLatin1Char('`'));
    QStringList tokens = CExpression::CompileTokens(grave);
    for (QString& t : tokens)
        t.replace(QLatin1Char('`'), QLatin1Char('*'));

    desc.m_qualifiers.clear();
    desc.m_declarators.clear();
    desc.m_storageClass.clear();
    for (const QString& t : tokens) {
        for (const char* q : kQualifiers) {
            if (t == QLatin1String(q))
                desc.m_qualifiers.append(t);
        }
        // Only the first storage word is kept.
        if (desc.m_storageClass.isEmpty()) {
            for (const char* s : kStorage) {
                if (t == QLatin1String(s))
                    desc.m_storageClass = t;
            }
        }
        if (t == QLatin1String("[") || t == QLatin1String("*") || t == QLatin1String("&"))
            desc.m_declarators.append(t);
        // An rvalue reference is read as a reference.
        if (t == QLatin1String("&&"))
            desc.m_declarators.append(QStringLiteral("&"));
    }

    QString plain = full;
    RemoveAll(plain, kRemovedStorage, 3);
    plain = plain.trimmed();
    // Cutting at the first declarator also drops what follows it, so the "const" of "int *const"
    // never reaches the plain text, though the token loop has already listed it as a qualifier.
    CutBefore(plain, QLatin1Char('*'));
    CutBefore(plain, QLatin1Char('&'));
    CutBefore(plain, QLatin1Char('['));
    CutBefore(plain, QLatin1Char(']'));
    plain = plain.trimmed();
    RemoveAll(plain, kQualifiers, 4);
    desc.m_plainText = plain.trimmed();

    QString base = desc.m_plainText;
    RemoveAll(base, kTagWords, 5);
    desc.m_baseName = base.trimmed();

    desc.m_code = GetBaseTypeCode(desc.m_baseName);
    // Looked up in the plain text because the base name has already lost its tag word. "enum
    // color" has the base name "color", which gives 0 until this sets BT_ENUM.
    if (ContainsWord(desc.m_plainText, QLatin1String("enum")))
        desc.m_code = BT_ENUM;

    if (full.contains(QLatin1Char('['))) {
        // On failure the array words are all zero and the parse goes on, so the type is then sized
        // like a pointer.
        if (!ParseArrayDimensions(full, desc.m_elfClass, desc.m_code, desc.m_array))
            qWarning().nospace().noquote() << "Error parsing array info: " << full;
    }

    desc.m_attributes = 0;
    desc.m_signed = 0;
    if (desc.m_code != 0 && desc.m_declarators.isEmpty()) {
        CORE_BASE_TYPE_INFO info;
        // Cleared first, so a core without an answer for this code leaves size 0.
        desc.m_byteSize = 0;
        if (Core::GetBaseTypeInfo(desc.m_code, desc.m_elfClass, &info) == 0) {
            desc.m_byteSize = info.Size;
            desc.m_attributes = info.Attributes;
            desc.m_signed = U8(info.Signed & 0xFF);
        }
        // "signed char" shares plain char's code, and plain char is
        // unsigned on some cores (Arm).
        if (desc.m_code == BT_CHAR && ContainsWord(desc.m_baseName, QLatin1String("signed")))
            desc.m_signed = 1;
    } else {
        // Reached with any declarator or with code 0. A plain struct, union, class or void gets 0
        // here; the program's size can be put in later with SetStoredByteSize.
        desc.m_byteSize = desc.GetByteSize();
    }
}

CTypeDesc CTypeDesc::CTypeDescFromText(U32 elfClass, const QString& text)
{
    const U64 key = U64(StringHash(text));
    if (std::optional<CTypeDesc> cached = TypeDescCache().Find(key))
        return *std::move(cached);
    CTypeDesc desc;
    // The class must be in place before parsing, which reads it for every size it asks of the
    // core.
    desc.m_elfClass = elfClass;
    desc.m_fullText = NormalizeBaseTypeName(text);
    ParseTypeName(desc);
    TypeDescCache().Insert(key, desc);
    return desc;
}

CTypeDesc CTypeDesc::CTypeDescFromBaseType(U32 elfClass, U32 code)
{
    if (std::optional<CTypeDesc> cached = TypeDescCache().Find(U64(code)))
        return *std::move(cached);
    CTypeDesc desc;
    // Codes 15 and 16 have no name, so their text stays empty: GetByteSize then returns 0, while
    // the stored size still holds the core's answer.
    desc.m_fullText = GetBaseTypeName(code);
    desc.m_plainText = desc.m_fullText;
    desc.m_code = code;
    desc.m_elfClass = elfClass;
    CORE_BASE_TYPE_INFO info;
    if (Core::GetBaseTypeInfo(code, elfClass, &info) == 0) {
        desc.m_byteSize = info.Size;
        desc.m_attributes = info.Attributes;
        desc.m_signed = U8(info.Signed & 0xFF);
    }
    // Entered even when the core gave no information, so later calls get the same description with
    // size 0.
    TypeDescCache().Insert(U64(code), desc);
    return desc;
}

U32 CTypeDesc::GetTypeTag() const
{
    // The last declarator is tested before the enum check because IsEnum goes by the code alone:
    // "enum color *" must give 15, not 4. "int *[4]" ends in "[" and gives 1.
    const QString last = GetLastDeclarator();
    if (last == QLatin1String("*"))
        return 15;
    if (last == QLatin1String("&"))
        return 16;
    if (last == QLatin1String("["))
        return 1;
    if (IsEnum())
        return 4;
    if (IsStruct())
        return 19;
    if (IsUnion())
        return 23;
    if (IsClass())
        return 2;
    if (m_code != 0 && m_declarators.isEmpty())
        return 36;
    return 0;
}

bool CTypeDesc::IsSinglePointer() const
{
    // "int **" and "int *[4]" have two declarators and are not single pointers.
    return m_declarators.size() == 1 && m_declarators.first() == QLatin1String("*");
}

bool CTypeDesc::IsEnum() const
{
    // The code alone is enough, even with declarators present. The text test keeps "enum color" an
    // enum after SetBaseTypeCode has replaced its code.
    return m_code == BT_ENUM || (StartsWithWord(m_plainText, QLatin1String("enum")) && m_declarators.isEmpty());
}

bool CTypeDesc::IsStruct() const
{
    // The plain text has lost its declarators, so "struct node *" also starts with "struct"; the
    // empty list is what tells the struct from a pointer to it. The union and class tests work the
    // same way.
    return StartsWithWord(m_plainText, QLatin1String("struct")) && m_declarators.isEmpty();
}

bool CTypeDesc::IsUnion() const
{
    return StartsWithWord(m_plainText, QLatin1String("union")) && m_declarators.isEmpty();
}

bool CTypeDesc::IsClass() const
{
    return StartsWithWord(m_plainText, QLatin1String("class")) && m_declarators.isEmpty();
}

bool CTypeDesc::IsIntegral() const
{
    // A pointer counts as integral whatever it points to, so this comes before the tests on the
    // code.
    if (GetLastDeclarator() == QLatin1String("*"))
        return true;
    return m_code != 0 && m_declarators.isEmpty() && m_code != BT_FLOAT && m_code != BT_DOUBLE;
}

U64 CTypeDesc::GetByteSize() const
{
    if (m_fullText.isEmpty())
        return 0;
    // Before the declarators: a pointer to an enum has the size of an enum.
    if (IsEnum())
        return CoreSize(m_elfClass, BT_ENUM);
    if (m_code != 0 && m_declarators.isEmpty())
        return CoreSize(m_elfClass, m_code);
    const QString last = GetLastDeclarator();
    if (last == QLatin1String("*"))
        return CoreSize(m_elfClass, BT_POINTER);
    if (last == QLatin1String("["))
        return m_array.totalSize != 0 ? m_array.totalSize : CoreSize(m_elfClass, BT_POINTER);
    // What remains is a reference, or a type without declarators whose code is 0, such as a struct
    // or void.
    return 0;
}

U64 CTypeDesc::GetBaseTypeSizeCallback() const
{
    // Ignores the declarators: for "int *" this is the size of int, where GetByteSize gives that
    // of a pointer.
    return CoreSize(m_elfClass, m_code);
}

CTypeDesc CTypeDesc::GetTargetType() const
{
    const QString last = GetLastDeclarator();
    if (last.isEmpty())
        return {};
    const QChar c = last == QLatin1String("[") ? QLatin1Char('[') : last.at(0);
    // Takes off one level per call: "int **" gives "int *", and that gives "int".
    const qsizetype at = m_fullText.lastIndexOf(c);
    if (at < 0)
        return {};
    // "int *" gives "int", not "int " (a different cache key and text).
    return CTypeDescFromText(m_elfClass, m_fullText.left(at).trimmed());
}

std::optional<CTypeDesc> FindCachedTypeDesc(U64 key)
{
    // The key is the one the factories use: the hash of the text as passed in, or the base type
    // code. A miss gives an empty optional and parses nothing.
    return TypeDescCache().Find(key);
}
