// Children of a symbol (members, base-class parts, elements, the object a
// pointer or reference refers to), lookups through the tree, display names
// and expression texts.
#include "symbols/CSymbol.h"

#include "debuginfo/DwarfConstants.h"
#include "debuginfo/ElfTypes.h"
#include "debuginfo/UnitWalk.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"

#include <QMutexLocker>

namespace {

const QString& InheritedName()
{
    static const QString name = QStringLiteral("<inherited members>");
    return name;
}

ELF_SYM_LOC OnePiece(U32 kind, I64 offset)
{
    ELF_SYM_LOC loc;
    loc.count = 1;
    loc.pieces[0].kind = kind;
    loc.pieces[0].offset = offset;
    return loc;
}

} // namespace

QString FormatArrayIndex(const CTypeDesc& type, U32 index)
{
    const ElfArrayInfo& info = type.GetArrayInfo();
    const U64 n = std::min<U64>(info.dimensionCount, ELF_MaxArrayDims);
    QString text;
    for (U64 j = 0; j < n; ++j) {
        U64 product = 1;
        for (U64 k = j + 1; k < n; ++k) {
            if (info.dimensions[k] != 0)
                product *= info.dimensions[k];
        }
        U64 digit = U64(index) / product;
        // A dimension of 0 (an open bound) does not wrap the digit.
        if (info.dimensions[j] != 0)
            digit %= info.dimensions[j];
        text += QLatin1Char('[') + QString::number(digit) + QLatin1Char(']');
    }
    return text;
}

ELF_SYM_HANDLE FindTypeByName(const QString& name)
{
    const SymbolHandleList types = FindSymbolsByName(name, false, false, true, false, true);
    return types.isEmpty() ? 0 : types.first();
}

QString QualifyAmbiguousName(const QString& name, ELF_SYM_HANDLE handle)
{
    if (FindSymbolsByName(name, true, true, false, false, false).size() <= 1)
        return name;
    const QString scope = GetSymbolScopeName(handle);
    return scope.isEmpty() ? name : scope + QStringLiteral("::") + name;
}

CSymbol CSymbol::BuildMember(U32 index) const
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
    const ELF_SYM_HANDLE member = ELF_GetRelatedSymByIndex(ELF_MemberEntry, type, int(index));
    if (member == 0)
        return {};
    CSymbol child = CSymbolFromEntry(member, ~U64(0), I32(index), this);
    if (m_typeTag == DW_TAG_union_type)
        child.SetLocation(OnePiece(ELF_LOC_PARENT_OFFSET, 0));
    return child;
}

CSymbol CSymbol::BuildBasePart(U32 index) const
{
    QMutexLocker lock(&SymbolLayerMutex);
    const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
    const ELF_SYM_HANDLE base = ELF_GetRelatedSymByIndex(ELF_BaseEntry, type, int(index - m_childCount));
    if (base == 0)
        return {};
    CSymbol part = CSymbolFromEntry(base, ~U64(0), I32(index), this);
    part.SetName(InheritedName());
    return part;
}

CSymbol CSymbol::BuildElement(U32 index, bool pointed) const
{
    CSymbol element;
    if (m_children.empty()) {
        QMutexLocker lock(&SymbolLayerMutex);
        const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
        ELF_SYM_HANDLE elementType = ELF_GetRelatedSymByIndex(ELF_TypeEntry, type, 0);
        if (elementType == 0)
            elementType = FindTypeByName(m_type.GetBaseName());
        if (elementType == 0)
            element = CSymbolSynthetic(QString(), m_type.GetTargetType(), ELF_SYM_LOC{});
        else
            element = CSymbolFromEntry(elementType, ~U64(0), I32(index), this);
    } else {
        element = *m_children.begin()->second;
        element.m_index = I32(index);
        element.IssueSerial();
    }
    const I64 offset = I64(I32(index)) * I64(element.m_byteSize);
    element.SetLocation(OnePiece(pointed ? ELF_LOC_PARENT_VALUE : ELF_LOC_PARENT_OFFSET, offset));
    element.SetName(pointed ? QLatin1Char('[') + QString::number(index) + QLatin1Char(']')
                            : FormatArrayIndex(m_type, index));
    return element;
}

CSymbol& CSymbol::GetChild(U32 index)
{
    if (!(index < m_childCount + m_baseCount) && m_typeTag != DW_TAG_pointer_type)
        return GetNullChild();
    if (const auto it = m_children.find(index); it != m_children.end())
        return *it->second;
    CSymbol child;
    switch (m_typeTag) {
    case DW_TAG_array_type:
        child = BuildElement(index, false);
        break;
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
        child = index < m_childCount ? BuildMember(index) : BuildBasePart(index);
        break;
    case DW_TAG_pointer_type:
    case DW_TAG_reference_type:
        child = BuildElement(index, true);
        break;
    default:
        break;
    }
    if (!child.IsValid())
        return GetNullChild();
    auto stored = std::make_unique<CSymbol>(child);
    stored->m_parent = this;
    CSymbol& result = *stored;
    m_children[index] = std::move(stored);
    return result;
}

void CSymbol::SetOwnedChild(U32 index, const CSymbol& child)
{
    auto stored = std::make_unique<CSymbol>(child);
    stored->m_parent = this;
    stored->m_parentCopy.reset();
    m_children[index] = std::move(stored);
}

CSymbol& CSymbol::GetChildByPath(const QString& name)
{
    if (name.isEmpty())
        return GetNullChild();
    int path[10];
    std::fill(std::begin(path), std::end(path), -1);
    ELF_SYM_HANDLE found = 0;
    {
        QMutexLocker lock(&SymbolLayerMutex);
        const ELF_SYM_HANDLE type = ELF_GetRelatedSymByIndex(ELF_TypeEntry, m_handle, 1);
        found = ELF_FindChildByName(type, name.toUtf8().constData(), 10, path);
    }
    if (found == 0)
        return GetNullChild();
    CSymbol* node = this;
    for (int i = 0; i < 10 && path[i] != -1; ++i) {
        CSymbol& next = node->GetChild(U32(path[i]));
        if (!next.IsValid())
            return GetNullChild();
        node = &next;
    }
    return node == this ? GetNullChild() : *node;
}

const CSymbol& CSymbol::FindDescendant(U32 serial, int depth) const
{
    if (depth > 1000)
        return GetNullChild();
    for (const auto& [index, child] : m_children) {
        if (child->m_serial == serial)
            return *child;
    }
    for (const auto& [index, child] : m_children) {
        const CSymbol& found = child->FindDescendant(serial, depth + 1);
        if (found.IsValid())
            return found;
    }
    return GetNullChild();
}

bool CSymbol::IsBelowPointer() const
{
    if (m_userData.toUInt() & RootFlag)
        return false;
    for (const CSymbol* p = GetEffectiveParent(); p; p = p->GetEffectiveParent()) {
        if (p->m_typeTag == DW_TAG_pointer_type)
            return true;
        if (p->m_userData.toUInt() & RootFlag)
            return false;
    }
    return false;
}

QString CSymbol::GetName() const
{
    if (!m_name.isEmpty())
        return m_name;
    int n = 0;
    if (const CSymbol* p = GetEffectiveParent()) {
        for (I32 k = 0; k < m_index; ++k) {
            const auto it = p->m_children.find(U32(k));
            if (it == p->m_children.end() || it->second->m_name.isEmpty())
                ++n;
        }
    }
    return QStringLiteral("<<anonymous>_%1>").arg(n);
}

QString CSymbol::GetExpression()
{
    if (m_expression.isEmpty())
        m_expression = BuildExpression(0);
    return m_expression;
}

QString CSymbol::BuildExpression(int depth) const
{
    const QString name = GetName();
    const CSymbol* p = GetEffectiveParent();
    if (p && p->m_name == InheritedName())
        p = p->GetEffectiveParent();
    if (depth > 20)
        return name;
    if (!p)
        return QualifyAmbiguousName(name, m_handle);
    const CSymbol* q = p->GetEffectiveParent();
    const auto expr = [depth](const CSymbol* s) { return s->BuildExpression(depth + 1); };
    if (q && q->m_typeTag == DW_TAG_pointer_type)
        return expr(q) + QStringLiteral("->") + name;
    if (q && q->m_typeTag == DW_TAG_reference_type)
        return expr(q) + QLatin1Char('.') + name;
    const I32 pt = p->m_typeTag;
    if ((pt == DW_TAG_pointer_type || pt == DW_TAG_reference_type || pt == DW_TAG_array_type)
        && name.contains(QLatin1Char('[')))
        return expr(p) + name;
    if (pt == DW_TAG_pointer_type)
        return expr(p) + QStringLiteral("->") + name;
    return expr(p) + QLatin1Char('.') + name;
}

QString CSymbol::GetScopeText() const
{
    return GetSymbolScopeName(m_handle);
}

QString CSymbol::GetAccessText() const
{
    return ::GetAccessText(int(GetSymbolAccess(m_handle)));
}
