/*
 * Turns the elements of a parsed SVD document into registers, fields and enumerated values.
 * Registers and clusters are read by mutual recursion, from ReadSvdRegisters through
 * ReadSvdRegister and ReadSvdCluster to ReadSvdClusterInstances and back. Properties are laid on
 * in layers: the defaults of the item above, then the derivedFrom bases from the deepest to the
 * nearest, then the element itself. The readers share a per-thread read state, which an
 * SvdReadScope must set up first. A fault is noted in that state, and the SvdElementScope around
 * the element must be asked about it before the item is kept; a file fault or a cancel ends the
 * loops.
 */
#include "symbols/registers/SvdElementReaders.h"

#include "foundation/MessageLog.h"
#include "symbols/CTypeDesc.h"
#include "symbols/registers/CRegisterTree.h"

#include <QRegularExpression>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The state of the file this thread is reading, borrowed from the SvdReadScope that set it; null
// outside such a scope, where faults are dropped without a message.
thread_local SvdReadState* t_svdRead = nullptr;

// The trimmed text of a number element; false when it is empty or holds
// anything but letters and digits (toULongLong would take a sign or blanks
// inside, and a number element has none).
bool NumberElementText(const QString& raw, QString* text)
{
    *text = raw.trimmed();
    if (text->isEmpty())
        return false;
    for (const QChar c : std::as_const(*text)) {
        if (!c.isLetterOrNumber())
            return false;
    }
    return true;
}

// Decimal unless "0x"/"0X" makes it hexadecimal: the notation of SVD
// numbers, so that vendors' zero-padded values ("00000010", "08") stay
// decimal.
bool ParseSvdDigits(const QString& raw, U64* value)
{
    QString text;
    if (!NumberElementText(raw, &text))
        return false;
    bool ok = false;
    // "0x10" gives 16 and "010" gives 10. A bare "0x", a stray letter or a value beyond 64 bits
    // fails and leaves *value as it was.
    const U64 v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toULongLong(&ok, 16)
                                                                             : text.toULongLong(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

// "0x" hexadecimal, a leading 0 octal, else decimal: the C forms only.
bool ParseCPrefixNumber(const QString& raw, U64* value)
{
    QString text;
    if (!NumberElementText(raw, &text))
        return false;
    bool ok = false;
    U64 v = 0;
    // Here "010" gives 8, where ParseSvdDigits gives 10, and "08" fails because 8 is no octal
    // digit. The size test keeps a plain "0" out of the octal branch, which would be left with no
    // digits.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 16);
    else if (text.size() > 1 && text.startsWith(QLatin1Char('0')))
        v = text.mid(1).toULongLong(&ok, 8);
    else
        v = text.toULongLong(&ok, 10);
    if (ok)
        *value = v;
    return ok;
}

// A child element read with the C forms; false when absent or no number.
bool ReadCNumberChild(const XmlNode* element, const char* child, U64* value)
{
    const XmlNode* node = XmlFirstChild(element, child, false);
    return node && ParseCPrefixNumber(XmlNodeText(node), value);
}

QString ReplacePlaceholder(QString text, const QString& index)
{
    // Every "%s" is replaced and text without one comes back unchanged; brackets stay, so "CH[%s]"
    // with "0" gives "CH[0]".
    return text.replace(QLatin1String("%s"), index);
}

// A register or field left out, with the array elements made of it.
void DestroyItemAndInstances(CRegItem* item, const QList<CRegItem*>& instances)
{
    // The array elements are deep copies that share nothing with the item, so each is destroyed by
    // itself. The list keeps its dangling pointers and must not be used afterwards.
    DestroyRegItem(item);
    for (CRegItem* instance : instances)
        DestroyRegItem(instance);
}

} // namespace

QString CollapseDoubleBlanks(QString text)
{
    // One pass turns a run of four blanks into two, so it is repeated until single blanks are
    // left. Tabs and line breaks stay.
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

bool IsSvdElementNamed(const XmlNode* element, const char* name)
{
    // Tag names match in either letter case; the length must match too.
    return element && qstricmp(element->name(), name) == 0 && element->name_size() == std::strlen(name);
}

QString SvdChildText(const XmlNode* element, const char* child, bool* present)
{
    const XmlNode* node = XmlFirstChild(element, child, false);
    // Lets the caller tell an absent element, which leaves an inherited value alone, from an empty
    // one, which replaces it.
    if (present)
        *present = node != nullptr;
    return XmlNodeText(node);
}

bool ParseSvdNumberText(QString text, U64* value)
{
    text.remove(QLatin1Char('+'));
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    U64 factor = 1;
    // The factors are powers of 1000, not 1024: "4k" gives 4000. None of these letters is a
    // hexadecimal digit, so the end of a "0x" number is not mistaken for a factor.
    switch (text.back().toLower().unicode()) {
    case 'k': factor = 1000ull; break;
    case 'm': factor = 1000000ull; break;
    case 'g': factor = 1000000000ull; break;
    case 't': factor = 1000000000000ull; break;
    default: break;
    }
    if (factor != 1)
        text.chop(1);
    bool ok = false;
    U64 v = 0;
    // "#101" gives 5 and "0b11" gives 3. More than 64 digits would push the first ones out of the
    // value, so such text is refused.
    if (text.startsWith(QLatin1Char('#')) || text.startsWith(QLatin1String("0b"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(text.startsWith(QLatin1Char('#')) ? 1 : 2);
        ok = !digits.isEmpty() && digits.size() <= 64;
        for (const QChar c : digits) {
            if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
                ok = false;
                break;
            }
            v = (v << 1) | U64(c == QLatin1Char('1'));
        }
    }
    // Text that is not binary is read as decimal or hexadecimal. This writes v only on success, so
    // digits gathered by a failed binary attempt do not reach the result.
    if (!ok)
        ok = ParseSvdDigits(text, &v);
    *value = ok ? v * factor : 0;
    return ok;
}

bool ReadSvdNumber(U64* target, const XmlNode* element, const char* child)
{
    // An absent or empty element is no fault: the target keeps its inherited value and the result
    // is false. Text that is no number also returns false but notes a fault, so a caller that must
    // tell the two apart asks SvdElementFaulted.
    const XmlNode* node = XmlFirstChild(element, child, false);
    if (!node)
        return false;
    QString text = XmlNodeText(node);
    text.remove(QLatin1Char('+'));
    if (text.trimmed().isEmpty())
        return false;
    U64 value = 0;
    const bool ok = ParseSvdNumberText(text, &value);
    if (!ok)
        return SvdFault(node, QStringLiteral("\"%1\" is not a number").arg(text.trimmed()));
    *target = value;
    return ok;
}

// ------------------------------------------------------------ file state

SvdReadScope::SvdReadScope(SvdReadState& state)
    : former(t_svdRead)
{
    // The state is borrowed and must outlive the scope. The former one is kept so that a read
    // started inside another gives it back.
    t_svdRead = &state;
}

SvdReadScope::~SvdReadScope()
{
    // Scopes must end in the reverse order of their start, or a finished state would become
    // current again.
    t_svdRead = former;
}

SvdReadState* CurrentSvdRead()
{
    return t_svdRead;
}

bool SvdReadFailed()
{
    // A cancel is turned into a failure, so the read stays failed even if the flag is cleared
    // later, and no warning is written for it. Relaxed order is enough, since no other data is
    // handed over with the flag. Without a state there is nothing to fail.
    SvdReadState* state = t_svdRead;
    if (!state)
        return false;
    // Every loop of the readers asks here: a cancelled read stops at once.
    if (!state->failed && state->cancel && state->cancel->load(std::memory_order_relaxed))
        state->failed = true;
    return state->failed;
}

namespace {

QString SvdElementName(const XmlNode* element)
{
    return element ? QString::fromUtf8(element->name(), qsizetype(element->name_size())) : QString();
}

// "register \"CTRL\"", or the tag alone for an element without a name.
QString DescribeSvdElement(const XmlNode* element)
{
    QString text = SvdElementName(element);
    const XmlNode* name = XmlFirstChild(element, "name", false);
    // An empty name element counts as no name, so that a message does not show a pair of empty
    // quotes.
    if (name && name->first_node() == nullptr && name->value_size() == 0)
        name = nullptr;
    if (name)
        text += QStringLiteral(" \"") + XmlNodeText(name).simplified() + QLatin1Char('"');
    return text;
}

} // namespace

namespace {

int SvdLineOf(const SvdReadState& state, const XmlNode* element)
{
    // Element names point into the parsed text itself, so the line breaks before the name give its
    // line. The result is 0 when there is no element or no text to count in. The count runs from
    // the start of the text, so it suits messages, not loops.
    if (element && state.text && element->name() >= state.text)
        return 1 + int(std::count(state.text, static_cast<const char*>(element->name()), '\n'));
    return 0;
}

// "<size> of register \"R\"" for a value element, "register \"R\"" for an
// item.
QString DescribeSvdFaultPlace(const XmlNode* element)
{
    QString where = DescribeSvdElement(element);
    // A value element is named with the item it belongs to.
    const XmlNode* owner = element ? element->parent() : nullptr;
    if (element && !XmlFirstChild(element, "name", false) && owner && XmlFirstChild(owner, "name", false))
        where = QLatin1Char('<') + where + QStringLiteral("> of ") + DescribeSvdElement(owner);
    return where;
}

void WriteSvdFault(const SvdReadState& state, const XmlNode* element, const QString& what, const QString& tail)
{
    WriteLogWarning(QStringLiteral("SVD file %1, line %2, %3: %4%5")
                        .arg(state.path)
                        .arg(SvdLineOf(state, element))
                        .arg(DescribeSvdFaultPlace(element), what, tail));
}

bool IsSvdPathElement(const XmlNode* node)
{
    // The elements whose names make up a path. Containers such as registers or fields carry no
    // name of their own, and the device is left out because it is the same for the whole file.
    static const char* const kTags[] = {"peripheral", "cluster", "register", "field", "enumeratedValue", "group"};
    if (!node || node->type() != rapidxml::node_element)
        return false;
    for (const char* tag : kTags) {
        if (qstricmp(node->name(), tag) == 0 && node->name_size() == std::strlen(tag))
            return true;
    }
    return false;
}

} // namespace

QString SvdElementPath(const XmlNode* element)
{
    QStringList names;
    // Collects names from the element up to the root, outermost first: field EN of register CR in
    // peripheral TIM1 gives "TIM1.CR.EN". Names are taken from the document, so array elements
    // show their "%s".
    for (const XmlNode* node = element; node; node = node->parent()) {
        if (!IsSvdPathElement(node))
            continue;
        const QString name = XmlNodeText(XmlFirstChild(node, "name", false)).simplified();
        if (!name.isEmpty())
            names.prepend(name);
    }
    return names.join(QLatin1Char('.'));
}

bool SvdElementFaulted()
{
    // A failed or cancelled file counts as a fault of whatever element is being read, so this one
    // question covers both.
    return t_svdRead && (SvdReadFailed() || t_svdRead->elementFault);
}

bool SvdFault(const XmlNode* element, const QString& what)
{
    // Keeps the first fault of an element, since later ones often follow from it. The result is
    // false on every path, so that a reader can note the fault and give up in one return
    // statement.
    SvdReadState* state = t_svdRead;
    if (!state || state->failed || state->elementFault)
        return false;
    if (state->scopes == 0) {
        // Outside any element: told at once, and nothing is left out.
        WriteSvdFault(*state, element, what, QString());
        return false;
    }
    // Noted but not yet logged: the message may have to say that the element is left out, which is
    // known when the scope is asked.
    state->elementFault = true;
    state->faultNode = element;
    state->faultWhat = what;
    return false;
}

bool SvdFileFault(const XmlNode* element, const QString& what)
{
    SvdReadState* state = t_svdRead;
    if (!state || state->failed)
        return false;
    // Unlike SvdFault this is logged at once and ends the whole read: the loops stop at their next
    // check, and faults after this one are silent.
    state->failed = true;
    WriteSvdFault(*state, element, what, QString());
    return false;
}

SvdElementScope::SvdElementScope(const XmlNode* element)
    : element(element)
{
    // Puts the outer element's fault aside and starts clean, so that a bad field can be left out
    // without taking its register with it.
    if (SvdReadState* state = t_svdRead) {
        formerFault = state->elementFault;
        formerNode = state->faultNode;
        formerWhat = state->faultWhat;
        state->elementFault = false;
        state->faultNode = nullptr;
        state->faultWhat.clear();
        ++state->scopes;
    }
}

SvdElementScope::~SvdElementScope()
{
    // Gives the outer element its own fault back and drops the inner one. A fault nobody asked
    // about before this point is lost without a message.
    if (SvdReadState* state = t_svdRead) {
        state->elementFault = formerFault;
        state->faultNode = formerNode;
        state->faultWhat = formerWhat;
        --state->scopes;
    }
}

bool SvdElementScope::Report(bool leftOut)
{
    SvdReadState* state = t_svdRead;
    if (!state)
        return false;
    // The file fault has been logged already, and a cancel needs no message; the item must be
    // dropped in either case.
    if (state->failed)
        return true;
    if (!state->elementFault)
        return false;
    // Readers ask the same scope more than once, after reading an element and again after
    // expanding it. The flag keeps this to one message per scope.
    if (!reported) {
        reported = true;
        // A file whose arrays repeat a bad element many times is told
        // about the first ones.
        ++state->faultsTold;
        // Past the limit a single closing message is written, then nothing more. The answer stays
        // true, so the elements are left out just the same.
        if (state->faultsTold <= kSvdMaxFaultsTold) {
            QString tail;
            if (leftOut) {
                const QString path = SvdElementPath(element);
                tail = QStringLiteral("; ") + SvdElementName(element)
                       + (path.isEmpty() ? QString() : QLatin1Char(' ') + path) + QStringLiteral(" is left out");
            }
            WriteSvdFault(*state, state->faultNode, state->faultWhat, tail);
        } else if (state->faultsTold == kSvdMaxFaultsTold + 1) {
            WriteLogWarning(QStringLiteral("SVD file %1: further elements that cannot be read are left out without a "
                                           "line each")
                                .arg(state->path));
        }
    }
    return true;
}

bool SvdElementScope::LeftOut()
{
    return Report(true);
}

bool SvdElementScope::Reported()
{
    // The same question as LeftOut, but the message does not say that the element is left out.
    return Report(false);
}

bool ChargeSvdItems(const XmlNode* element, U64 count)
{
    // Called before the items are made, so that a small file with huge arrays is refused before it
    // takes up memory. A false result means that the whole file has failed, not just the element.
    SvdReadState* state = t_svdRead;
    if (!state)
        return true;
    if (state->failed)
        return false;
    if (state->cancel && state->cancel->load(std::memory_order_relaxed)) {
        state->failed = true;
        return false;
    }
    // The count is tested on its own first; otherwise a huge one could wrap the sum around and
    // slip under the limit.
    if (count > kSvdMaxItemsPerFile || state->items + count > kSvdMaxItemsPerFile) {
        return SvdFileFault(element, QStringLiteral("the file describes more than %1 registers and fields, "
                                                "more than any device has; it is not loaded")
                                     .arg(kSvdMaxItemsPerFile));
    }
    // Nothing here gives a charge back, so elements that are left out later still count.
    state->items += count;
    return true;
}

U64 CountSvdItems(const CRegItem* item)
{
    if (!item)
        return 0;
    // Groups count 0 themselves but their contents are counted. A register with three fields gives
    // 4.
    U64 count = (item->kind == RIK_REGISTER || item->kind == RIK_FIELD) ? 1 : 0;
    for (const CRegItem* child : item->children)
        count += CountSvdItems(child);
    return count;
}

namespace {

bool IsSvdTag(const XmlNode* node, const char* tag)
{
    // The node type is tested first, since text, comment and document nodes also turn up on the
    // walks that use this.
    return node && node->type() == rapidxml::node_element && qstricmp(node->name(), tag) == 0
           && node->name_size() == std::strlen(tag);
}

QByteArray SvdNameOf(const XmlNode* element)
{
    // Trimmed and in UTF-8, the same form as the parts of a reference, so that the two can be
    // compared byte by byte.
    return XmlNodeText(XmlFirstChild(element, "name", false)).trimmed().toUtf8();
}

// Named elements a derivedFrom can refer to, by name, in document order.
void IndexSvdNamedElements(SvdReadState& state)
{
    // Set before the walk; the index is built once per file, when the first derivedFrom is looked
    // up.
    state.indexed = true;
    // An explicit stack instead of recursion, so depth of nesting costs no call stack. The order
    // in which elements are filed does not matter: FindSvdDerivedBaseOnce picks among equal names
    // by nearness and then by place in the text.
    QList<const XmlNode*> pending{state.root};
    while (!pending.isEmpty()) {
        const XmlNode* node = pending.takeLast();
        for (const XmlNode* child = node ? node->first_node() : nullptr; child; child = child->next_sibling()) {
            if (child->type() != rapidxml::node_element)
                continue;
            if (IsSvdTag(child, "register") || IsSvdTag(child, "cluster") || IsSvdTag(child, "enumeratedValues")
                || IsSvdTag(child, "peripheral") || IsSvdTag(child, "field")) {
                const QByteArray name = SvdNameOf(child);
                if (!name.isEmpty())
                    state.named.insert(name, child);
                // An array's elements are named by its index texts: filed
                // under the part of the name before "%s".
                const qsizetype placeholder = name.indexOf("%s");
                // "P10%sPFS" with a dim is filed under "P10", beside its entry under the full
                // name. A name that starts with "%s" is filed under the empty text.
                if (placeholder >= 0 && XmlFirstChild(child, "dim", true))
                    state.arrays.insert(name.left(placeholder), child);
            }
            pending.append(child);
        }
    }
}

// Depth of the deepest element that contains both.
int CommonAncestorDepth(const XmlNode* a, const XmlNode* b)
{
    // Both paths are listed from the root down and the equal leading elements are counted. Two
    // registers of one peripheral share more of the path than registers of two peripherals, so
    // they get the higher number.
    QList<const XmlNode*> upA;
    QList<const XmlNode*> upB;
    for (const XmlNode* n = a; n; n = n->parent())
        upA.prepend(n);
    for (const XmlNode* n = b; n; n = n->parent())
        upB.prepend(n);
    int depth = 0;
    while (depth < upA.size() && depth < upB.size() && upA[depth] == upB[depth])
        ++depth;
    return depth;
}

// Whether the names of the candidate and its named ancestors end with the
// dotted parts of the reference.
bool MatchesSvdPath(const XmlNode* candidate, const QList<QByteArray>& parts)
{
    // The parts are matched from the last one upwards. "TIM1.CR" matches register CR directly in
    // TIM1, but not a CR in a named cluster of TIM1, because the cluster's name is compared with
    // "TIM1" first. Elements without a name are passed over, and outer names may be missing from
    // the reference.
    qsizetype at = parts.size() - 1;
    for (const XmlNode* n = candidate; n && at >= 0; n = n->parent()) {
        if (n->type() != rapidxml::node_element || !XmlFirstChild(n, "name", false))
            continue;
        // The device's name is no part of a reference, so parts still left here mean no match.
        if (IsSvdTag(n, "device"))
            break;
        if (SvdNameOf(n) != parts[at])
            return false;
        --at;
    }
    return at < 0;
}

} // namespace

namespace {

// The index texts of an array element, read without reporting (the
// element is read, and reported, where it stands).
bool SvdArrayIndexes(const XmlNode* element, QStringList* indexes, U64* increment)
{
    // The text is parsed directly instead of through ReadSvdNumber, which would note a fault
    // against the element that is doing the looking up.
    U64 count = 0;
    if (!ParseSvdNumberText(SvdChildText(element, "dim"), &count) || count > kSvdMaxDim)
        return false;
    if (!ParseSvdNumberText(SvdChildText(element, "dimIncrement"), increment))
        *increment = 0;
    bool present = false;
    const QString text = SvdChildText(element, "dimIndex", &present);
    QStringList list;
    if (present)
        ParseSvdDimIndex(CollapseDoubleBlanks(text), list);
    indexes->clear();
    // Elements without an index text of their own are numbered: "A,B" with a dim of 3 gives A, B
    // and 2.
    for (U64 i = 0; i < count; ++i)
        indexes->append(i < U64(list.size()) ? list[qsizetype(i)] : QString::number(i));
    return true;
}

// Longer references are not matched against array element names.
constexpr qsizetype kSvdMaxArrayReference = 256;

} // namespace

namespace {

SvdDerivedBase FindSvdDerivedBaseOnce(const XmlNode* element, const QString& reference)
{
    SvdReadState* state = t_svdRead;
    const QString tag = SvdElementName(element);
    const QByteArray tagText = tag.toUtf8();
    if (state && !state->indexed)
        IndexSvdNamedElements(*state);
    // "TIM1.CR" becomes "TIM1" and "CR". The last part is looked up in the index; the ones before
    // it narrow down the candidates.
    QList<QByteArray> parts = reference.trimmed().toUtf8().split('.');
    for (QByteArray& part : parts)
        part = part.trimmed();
    const XmlNode* best = nullptr;
    int bestDepth = -1;
    SvdDerivedBase bestBase;
    const auto consider = [&](const XmlNode* candidate, const QList<QByteArray>& path, const SvdDerivedBase& base) {
        // An element is not its own base, even when its name is the one asked for, and a base must
        // have the same tag: a register does not derive from a cluster.
        if (candidate == element || !IsSvdTag(candidate, tagText.constData()))
            return;
        if (path.size() > 1 && !MatchesSvdPath(candidate, path))
            return;
        const int depth = CommonAncestorDepth(candidate, element);
        // The nearest candidate wins, so that a plain register name means the one in the same
        // peripheral first. On a tie the lower name address wins, which is the element that stands
        // earlier in the text. Depths are at least 0, so the first candidate beats the starting -1
        // and best is set before a tie is tested.
        if (depth > bestDepth || (depth == bestDepth && candidate->name() < best->name())) {
            best = candidate;
            bestDepth = depth;
            bestBase = base;
        }
    };
    if (state) {
        for (const XmlNode* candidate : state->named.values(parts.last()))
            consider(candidate, parts, SvdDerivedBase{candidate, QString(), 0});
        // One element of an array ("P100PFS" of "P10%sPFS" with dim 8).
        const QByteArray& last = parts.last();
        // Tried only when no element bears the name itself. k is the length of the part before
        // "%s", shortest first, and the search ends with the first length that gives a match.
        for (qsizetype k = 0; !best && k < last.size() && last.size() <= kSvdMaxArrayReference; ++k) {
            for (const XmlNode* candidate : state->arrays.values(last.left(k))) {
                const QByteArray name = SvdNameOf(candidate);
                const QByteArray suffix = name.mid(name.indexOf("%s") + 2);
                // At least one character must be left between prefix and suffix for the index.
                // "P103PFS" against "P10%sPFS" has k = 3 and the suffix "PFS", which leaves 7 - 3
                // - 3 = 1 character, the index "3".
                if (last.size() <= k + suffix.size() || !last.endsWith(suffix))
                    continue;
                const QString index = QString::fromUtf8(last.mid(k, last.size() - k - suffix.size()));
                QStringList indexes;
                U64 increment = 0;
                if (!SvdArrayIndexes(candidate, &indexes, &increment))
                    continue;
                // The index must be one the array really has. Its position gives the address step:
                // position 3 with an increment of 4 is 12 bytes past the first element.
                const qsizetype at = indexes.indexOf(index);
                if (at < 0)
                    continue;
                // The path check compares the names in the document, where this element is still
                // called "P10%sPFS", so the last part is swapped for that name. The leading parts
                // are checked as usual.
                QList<QByteArray> path = parts;
                path.last() = name;
                consider(candidate, path, SvdDerivedBase{candidate, index, increment * U64(at)});
            }
        }
    }
    return best ? bestBase : SvdDerivedBase{};
}

} // namespace

const XmlNode* FindSvdDerivedBase(const XmlNode* element, const QString& reference, SvdDerivedBase* found)
{
    // An element inside an array is read once per array element: its base
    // is looked for once.
    SvdReadState* state = t_svdRead;
    const QPair<const XmlNode*, QString> key(element, reference);
    SvdDerivedBase base;
    // Failed look-ups are kept as well, as a base without a node, so a missing base is not
    // searched for again.
    if (state && state->derivedBases.contains(key)) {
        base = state->derivedBases.value(key);
    } else {
        base = FindSvdDerivedBaseOnce(element, reference);
        if (state)
            state->derivedBases.insert(key, base);
    }
    // The fault is raised outside the cached part, so each element that asks gets it, not just the
    // first. *found is left alone in this case.
    if (!base.node) {
        SvdFault(element,
                 QStringLiteral("derivedFrom \"%1\" names no %2 of this file").arg(reference, SvdElementName(element)));
    } else if (found) {
        *found = base;
    }
    return base.node;
}

namespace {

// A derivedFrom chain may be this long; a longer one is refused.
constexpr int kSvdMaxDerivedDepth = 32;

bool SvdDerivedLoop(const XmlNode* element, const QString& reference)
{
    return SvdFault(element, QStringLiteral("derivedFrom \"%1\" leads round in a loop").arg(reference));
}

bool SvdDerivedTooDeep(const XmlNode* element, const QString& reference)
{
    return SvdFault(element, QStringLiteral("derivedFrom \"%1\" starts a chain of more than %2 elements")
                                 .arg(reference)
                                 .arg(kSvdMaxDerivedDepth));
}

// The elements an element derives from, nearest first; false after a fault
// (a base that is not there, a loop, a chain longer than the limit).
bool SvdDerivedChain(const XmlNode* element, QList<SvdDerivedBase>* chain)
{
    chain->clear();
    // Follows the references from the element to its base, the base's base and so on. An element
    // without derivedFrom gives an empty chain and true. Readers go through the chain from the
    // back, so that nearer elements override deeper ones.
    const XmlNode* current = element;
    // Faults name the element's own reference.
    const QString own = XmlAttributeText(XmlFindAttribute(element, "derivedFrom", true));
    while (const XmlAttribute* derivedFrom = XmlFindAttribute(current, "derivedFrom", true)) {
        SvdDerivedBase base;
        if (!FindSvdDerivedBase(current, XmlAttributeText(derivedFrom), &base))
            return false;
        const QString& reference = own;
        // If A derives from B and B from A, the chain of A first takes in B and then meets A
        // again. The second test catches loops further up that do not include the starting
        // element; without it those would run on to the depth limit and be reported as too long.
        const bool loop = base.node == element || std::any_of(chain->cbegin(), chain->cend(), [&](const SvdDerivedBase& b) {
                              return b.node == base.node;
                          });
        if (loop)
            return SvdDerivedLoop(element, reference);
        // Tested once a further base is found, so a chain of exactly kSvdMaxDerivedDepth bases
        // still passes.
        if (chain->size() >= kSvdMaxDerivedDepth)
            return SvdDerivedTooDeep(element, reference);
        chain->append(base);
        current = base.node;
    }
    return true;
}

} // namespace

namespace {

// The access an access text means: the CMSIS-SVD tokens and their short
// forms, and vendors' spellings where they have one meaning ("write" is
// write-only, "write-read" read-write); false for any other text.
bool SvdAccessOfText(const QString& raw, U32* access)
{
    const QString text = raw.trimmed().toLower();
    static const struct {
        const char* text;
        U32 access;
    } kTokens[] = {{"read-write", REG_ACCESS_READ_WRITE},     {"rw", REG_ACCESS_READ_WRITE},
                   {"read-only", REG_ACCESS_READ_ONLY},       {"ro", REG_ACCESS_READ_ONLY},
                   {"r", REG_ACCESS_READ_ONLY},               {"write-only", REG_ACCESS_WRITE_ONLY},
                   {"wo", REG_ACCESS_WRITE_ONLY},             {"w", REG_ACCESS_WRITE_ONLY},
                   {"writeonce", REG_ACCESS_WRITE_ONLY},      {"read-writeonce", REG_ACCESS_READ_WRITE}};
    // Whole texts are looked up first; this is where the one-letter forms such as "r" and "w" are
    // known, which the word rules below would refuse.
    for (const auto& token : kTokens) {
        if (text == QLatin1String(token.text)) {
            *access = token.access;
            return true;
        }
    }
    // Words of a vendor's spelling: "read", "write", "writeonce", "only",
    // "once"; any other word, or "only" beside both "read" and "write"
    // ("read-only_write-only"), leaves the meaning open.
    static thread_local const QRegularExpression kSeparators(QStringLiteral("[-_/ ,&+]+"));
    bool read = false;
    bool write = false;
    bool only = false;
    // "once" is passed over, so "write-once" reads as "write" alone and becomes write-only, while
    // "read/write" sets both flags and becomes read-write.
    for (const QString& word : text.split(kSeparators, Qt::SkipEmptyParts)) {
        if (word == QLatin1String("read") || word == QLatin1String("readable"))
            read = true;
        else if (word == QLatin1String("write") || word == QLatin1String("writeonce")
                 || word == QLatin1String("writable") || word == QLatin1String("writeable"))
            write = true;
        else if (word == QLatin1String("readwrite"))
            read = write = true;
        else if (word == QLatin1String("readonly"))
            read = only = true;
        else if (word == QLatin1String("writeonly"))
            write = only = true;
        else if (word == QLatin1String("only"))
            only = true;
        else if (word != QLatin1String("once"))
            return false;
    }
    // With neither "read" nor "write", as for empty text or a lone "only", no branch applies.
    // *access is untouched whenever the result is false.
    if (read && write && !only)
        *access = REG_ACCESS_READ_WRITE;
    else if (read && !write)
        *access = REG_ACCESS_READ_ONLY;
    else if (write && !read)
        *access = REG_ACCESS_WRITE_ONLY;
    else
        return false;
    return true;
}

} // namespace

bool ReadSvdAccess(U32* target, const XmlNode* element)
{
    bool present = false;
    const QString text = SvdChildText(element, "access", &present).trimmed();
    if (!present)
        return false;
    // Text without a clear meaning leaves the target alone, so the access inherited from above
    // stays in force.
    if (SvdAccessOfText(text, target))
        return true;
    // Each text told once for the file: a vendor writes the same text
    // everywhere.
    SvdReadState* state = t_svdRead;
    if (state && !text.isEmpty() && !state->accessTold.contains(text)) {
        state->accessTold.insert(text);
        WriteLogWarning(QStringLiteral("SVD file %1, line %2, %3: access \"%4\" has no one meaning; elements with "
                                       "this text keep the access of the item above them (told once per text)")
                            .arg(state->path)
                            .arg(SvdLineOf(*state, XmlFirstChild(element, "access", false)))
                            .arg(DescribeSvdFaultPlace(XmlFirstChild(element, "access", false)), text));
    }
    return false;
}

bool ReadSvdType(U32* target, const XmlNode* element)
{
    bool present = false;
    const QString text = SvdChildText(element, "type", &present);
    // Without a type element the inherited type stays.
    if (!present)
        return false;
    *target = CTypeDesc::CTypeDescFromText(0, text).GetBaseTypeCode();
    return true;
}

bool ReadSvdNameDescription(CRegItem* item, const XmlNode* element)
{
    bool present = false;
    // Elements that are absent leave the item as it is. This lets the same reader run over each
    // base of a derivedFrom chain and then over the element itself, each pass overriding just what
    // it states.
    QString text = SvdChildText(element, "name", &present);
    // Vendors leave blanks around names ("<name> ADDR0</name>").
    if (present)
        item->name = CollapseDoubleBlanks(text).trimmed();
    text = SvdChildText(element, "description", &present);
    if (present)
        item->description = CollapseDoubleBlanks(text).simplified();
    ReadSvdAccess(&item->access, element);
    ReadSvdType(&item->type, element);
    return true;
}

bool ReadSvdSizeResetValue(CRegisterTree& tree, CRegGroup* group, const XmlNode* element)
{
    ReadSvdNameDescription(group, element);
    // Size and reset value come before the registers, because new registers copy both from this
    // group. Registers are read through this function too; they hold no registers element, so the
    // last step does nothing for them.
    ReadSvdNumber(&group->size, element, "size");
    ReadSvdNumber(&group->resetValue, element, "resetValue");
    // Set afresh on each pass: unlike size and reset value, the flag is not carried over from a
    // base or from the defaults.
    group->cpuModeItem = false;
    U64 modeItem = 0;
    if (ReadCNumberChild(element, "iscpumodeitem", &modeItem))
        group->cpuModeItem = modeItem != 0;
    // An item that is left out never puts its registers into the tables.
    if (!SvdElementFaulted())
        ReadSvdRegisters(tree, group, element);
    return true;
}

bool ReadSvdPeripheral(CRegisterTree& tree, CRegPeripheral* peripheral, const XmlNode* element)
{
    if (!IsSvdElementNamed(element, "peripheral"))
        return false;
    // The base address first: a peripheral left out for it has read no
    // registers.
    ReadSvdNumber(&peripheral->baseAddress, element, "baseAddress");
    ReadSvdSizeResetValue(tree, peripheral, element);
    bool present = false;
    const QString groupName = SvdChildText(element, "groupName", &present);
    if (present)
        peripheral->groupName = CollapseDoubleBlanks(groupName).trimmed();
    // True says just that the element was a peripheral. Bad numbers show up in the read state, so
    // the caller still has to ask its element scope.
    return true;
}

bool ReadSvdRegisters(CRegisterTree& tree, CRegItem* item, const XmlNode* element)
{
    // Without a registers element the item keeps the children it already has.
    const XmlNode* registers = XmlFirstChild(element, "registers", false);
    if (!registers)
        return true;
    // An element with its own registers replaces the children instead of adding to them, even if
    // its list turns out to be empty.
    DestroyRegChildren(item);
    SvdClusterContext context;
    // Carried down through the clusters to AddRegister, where it keeps a peripheral's registers
    // out of the table of register numbers.
    context.memoryMapped = item->kind == RIK_PERIPHERAL;
    ReadSvdRegister(tree, item, context, registers);
    return true;
}

bool ReadSvdRegisterBase(CRegisterTree& tree, CRegister* reg, const XmlNode* element)
{
    QList<SvdDerivedBase> chain;
    if (!SvdDerivedChain(element, &chain))
        return false;
    // The deepest base is read first, so nearer ones override it. The element's own properties are
    // not read here; ReadSvdRegister does that next.
    for (qsizetype i = chain.size() - 1; i >= 0 && !SvdElementFaulted(); --i) {
        ReadSvdRegisterProperties(tree, reg, chain[i].node);
        // One element of an array: its own name, display name and offset.
        if (!chain[i].index.isEmpty()) {
            // Done right after this base is read, so the step is added to the base's own offset:
            // 0x100 with a step of 12 gives 0x10C. A nearer element that states a name or an
            // offset replaces the result.
            reg->name = ReplacePlaceholder(reg->name, chain[i].index);
            reg->displayName = ReplacePlaceholder(reg->displayName, chain[i].index);
            reg->addressOffset += chain[i].step;
        }
    }
    // A register that names itself shows that name, not its base's display
    // name.
    if (!chain.isEmpty() && XmlFirstChild(element, "name", false) && !XmlFirstChild(element, "displayName", false))
        reg->displayName.clear();
    return !SvdElementFaulted();
}

bool ReadSvdRegister(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element)
{
    // Inside a cluster the cluster's merged properties are the defaults; the parent may be a
    // freshly made group that does not carry them.
    const CRegItem* defaults = context.defaults ? static_cast<const CRegItem*>(context.defaults) : parent;
    for (const XmlNode* node = XmlFirstChild(element, "register", false); node && !SvdReadFailed();
         node = XmlNextSibling(node, "register", false)) {
        SvdElementScope scope(node);
        CRegister* reg = NewRegisterOf(defaults, tree.CoreRegisterBits());
        if (context.defaults) {
            // The cluster lends its size and the rest, not its name.
            reg->name = parent->name;
            reg->description = parent->description;
        }
        // The charge comes first, so that a file over its limit stops before more is read. The
        // bases are read before the register itself so that its own values win.
        const bool read = ChargeSvdItems(node, 1) && ReadSvdRegisterBase(tree, reg, node)
                          && ReadSvdRegisterProperties(tree, reg, node);
        // LeftOut is asked first, because asking is what logs the fault; a read that returns false
        // without a fault drops the register too.
        if (scope.LeftOut() || !read) {
            DestroyRegItem(reg);
            continue;
        }
        // Added once, after the register's final offset is known and before the array is expanded,
        // so that every copy includes the cluster's offset.
        reg->addressOffset += context.offset;
        // Tells apart the registers of an unnamed cluster array: CTRL in instance 2 becomes
        // "CTRL_2". This comes before the expansion, so "R%s" becomes "R%s_2" and then "R0_2".
        if (context.instance >= 0)
            reg->name += QLatin1Char('_') + QString::number(context.instance);
        QList<CRegItem*> instances;
        const bool expanded = ExpandSvdDimArray(tree, reg, node, instances);
        // The expansion can note a fault, or be cut short by a cancel, after some copies exist, so
        // the template and the copies are destroyed together.
        if (scope.LeftOut()) {
            DestroyItemAndInstances(reg, instances);
            continue;
        }
        // The template itself does not join the tree. AddRegister takes a register over when it
        // returns true; one that it refuses still belongs to this function.
        if (expanded) {
            DestroyRegItem(reg);
            for (CRegItem* instance : std::as_const(instances)) {
                if (!tree.AddRegister(AsRegister(instance), parent, !context.memoryMapped))
                    DestroyRegItem(instance);
            }
        } else if (!tree.AddRegister(reg, parent, !context.memoryMapped)) {
            DestroyRegItem(reg);
        }
    }
    // Registers directly in the element come first, then its clusters, whose readers call back
    // into this function for the registers they hold.
    ReadSvdCluster(tree, parent, context, element);
    return !SvdReadFailed();
}

bool ReadSvdCluster(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element)
{
    U64 running = 0;
    for (const XmlNode* cluster = XmlFirstChild(element, "cluster", false); cluster && !SvdReadFailed();
         cluster = XmlNextSibling(cluster, "cluster", false)) {
        SvdElementScope scope(cluster);
        U64 offset = 0;
        // The offset counts from the enclosing cluster: 0x20 inside a cluster at 0x100 gives
        // 0x120. A cluster that states none starts where the one before it started.
        if (ReadSvdNumber(&offset, cluster, "addressOffset"))
            running = context.offset + offset;
        if (scope.LeftOut())
            continue;
        SvdClusterContext inner = context;
        inner.offset = running;
        // The number of an outer array is not passed on; a cluster gets an instance number from
        // its own array alone.
        inner.instance = -1;
        ReadSvdClusterInstances(tree, parent, inner, cluster);
        // Asked again so that a fault noted while the instances were read is logged; the end of
        // the scope would drop it.
        scope.LeftOut();
    }
    return !SvdReadFailed();
}

namespace {

// The cluster elements whose registers a cluster holds: the ones it
// derives from (deepest base first), then itself; empty after a fault.
QList<const XmlNode*> SvdClusterChain(const XmlNode* cluster)
{
    QList<SvdDerivedBase> bases;
    if (!SvdDerivedChain(cluster, &bases))
        return {};
    // The result holds at least the cluster itself when all goes well, so the caller can take an
    // empty list as the sign of a fault.
    QList<const XmlNode*> chain{cluster};
    for (const SvdDerivedBase& base : std::as_const(bases))
        chain.prepend(base.node);
    return chain;
}

// An instance's name: the index in place of "%s" ("CH[%s]" gives
// "CH[0]", as register arrays do), or appended when the name has no place
// for it.
QString SvdInstanceName(const QString& name, const QString& index)
{
    QString text = name;
    if (text.contains(QLatin1String("%s")))
        return text.replace(QLatin1String("%s"), index);
    return text + index;
}

} // namespace

bool ReadSvdClusterInstances(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context,
                             const XmlNode* cluster)
{
    const QList<const XmlNode*> chain = SvdClusterChain(cluster);
    if (chain.isEmpty())
        return false;
    // The cluster's size, reset value and access pass to its registers.
    const CRegItem* outer = context.defaults ? static_cast<const CRegItem*>(context.defaults) : parent;
    // Carries the properties down and does not join the tree. The context points to this local
    // object, so that pointer is good only until this function returns. The context was passed by
    // value, so the caller's own defaults are untouched.
    CRegGroup defaults;
    if (const CRegGroup* group = AsGroup(outer)) {
        static_cast<CRegItem&>(defaults).kind = group->kind;
        defaults.access = group->access;
        defaults.type = group->type;
        defaults.size = group->size;
        defaults.resetValue = group->resetValue;
    } else {
        defaults.size = tree.CoreRegisterBits();
    }
    defaults.kind = RIK_REG_GROUP;
    // The deepest base is read first, so the cluster's own size, reset value and access win over
    // those it derives from.
    for (const XmlNode* element : chain) {
        ReadSvdNumber(&defaults.size, element, "size");
        ReadSvdNumber(&defaults.resetValue, element, "resetValue");
        ReadSvdAccess(&defaults.access, element);
    }
    // Checked before any group is made, so there is nothing to take back.
    if (SvdElementFaulted())
        return false;
    context.defaults = &defaults;

    QString name;
    QString description;
    for (const XmlNode* element : chain) {
        bool present = false;
        const QString text = SvdChildText(element, "name", &present);
        if (present)
            name = CollapseDoubleBlanks(text).trimmed();
        const QString about = SvdChildText(element, "description", &present);
        if (present)
            description = about.simplified();
    }
    QList<SvdClusterContext> instances;
    QStringList indexes;
    // False also stands for a plain cluster that is no array; it is then treated as one instance
    // at the context's offset.
    const bool array = ExpandSvdDimList(tree, context, cluster, instances, &indexes);
    if (SvdElementFaulted())
        return false;
    if (!array)
        instances = {context};
    for (qsizetype i = 0; i < instances.size() && !SvdReadFailed(); ++i) {
        SvdClusterContext instance = instances[i];
        CRegItem* target = parent;
        CRegGroup* group = nullptr;
        if (!name.isEmpty()) {
            // A named cluster is a group of its own, so that its registers
            // keep its name in their paths; an unnamed one lends its
            // instance number to its registers' names instead.
            const QString groupName = array ? SvdInstanceName(name, indexes.value(i, QString::number(i))) : name;
            group = NewRegGroup(RIK_REG_GROUP, groupName, tree.CoreRegisterBits());
            group->description = description;
            target = group;
            instance.instance = -1;
        }
        // The registers of the bases are read first and the cluster's own are added after them, so
        // a derived cluster holds both sets.
        for (const XmlNode* element : chain)
            ReadSvdRegister(tree, target, instance, element);
        // The group is hung into the tree when its registers are complete, and one that got none
        // is not shown at all.
        if (group) {
            if (group->children.isEmpty())
                DestroyRegItem(group);
            else
                parent->children.append(group);
        }
    }
    return !SvdReadFailed();
}

bool ReadSvdRegisterProperties(CRegisterTree& tree, CRegister* reg, const XmlNode* element)
{
    if (!IsSvdElementNamed(element, "register"))
        return false;
    // The order matters: the write constraint needs the size, and the fields copy access, write
    // constraint and both action codes from the register when they are made. The function runs
    // once per base and once for the register, so absent elements keep what an earlier pass set;
    // the write constraint starts from its default each time.
    ReadSvdSizeResetValue(tree, reg, element);
    ReadSvdWriteConstraint(&reg->writeConstraint, element, reg->size, tree.CoreRegisterBits());
    ReadSvdReadAction(&reg->readAction, element);
    ReadSvdModifiedWriteValues(&reg->modifiedWriteValues, element);
    bool present = false;
    QString text = SvdChildText(element, "displayName", &present);
    if (present)
        reg->displayName = text.simplified(); // vendors wrap long display names
    text = SvdChildText(element, "groupName", &present);
    if (present)
        reg->groupName = CollapseDoubleBlanks(text).trimmed();
    ReadSvdFields(tree, reg, element);
    ReadSvdNumber(&reg->addressOffset, element, "addressOffset");
    text = SvdChildText(element, "aliasName", &present);
    if (present)
        reg->aliasName = CollapseDoubleBlanks(text).trimmed();
    ReadSvdIndex(&reg->index, element);
    text = SvdChildText(element, "id", &present);
    if (present)
        reg->id = CollapseDoubleBlanks(text).trimmed();
    // Comes last because it needs the fields and, for a register without any, the size.
    ComputeFieldsSpan(reg, tree.CoreRegisterBits());
    return true;
}

bool ReadSvdFields(CRegisterTree& tree, CRegister* reg, const XmlNode* element)
{
    const XmlNode* fields = XmlFirstChild(element, "fields", false);
    const XmlNode* first = XmlFirstChild(fields, "field", false);
    // A register that lists no field keeps those read from its base. One that does replaces them
    // all: the lists are not merged field by field.
    if (!first)
        return true;
    DestroyRegChildren(reg);
    for (const XmlNode* node = first; node && !SvdReadFailed(); node = XmlNextSibling(node, "field", false)) {
        SvdElementScope scope(node);
        // A refused charge means that the file has failed. The fields read so far stay with the
        // register, which ReadSvdRegister then destroys.
        if (!ChargeSvdItems(node, 1))
            break;
        CRegField* field = NewFieldOf(reg);
        // As for registers, the bases are read first and the field's own values over them.
        const bool read = ReadSvdFieldBase(field, node) && ReadSvdField(field, node);
        if (scope.LeftOut() || !read) {
            DestroyRegItem(field);
            continue;
        }
        QList<CRegItem*> instances;
        const bool expanded = ExpandSvdDimArray(tree, field, node, instances);
        if (scope.LeftOut()) {
            DestroyItemAndInstances(field, instances);
            continue;
        }
        // The copies take the template's place in the list, so the template is destroyed and not
        // added as well.
        if (expanded) {
            DestroyRegItem(field);
            reg->children += instances;
        } else {
            reg->children.append(field);
        }
    }
    return true;
}

bool ReadSvdFieldBase(CRegField* field, const XmlNode* element)
{
    QList<SvdDerivedBase> chain;
    if (!SvdDerivedChain(element, &chain))
        return false;
    for (qsizetype i = chain.size() - 1; i >= 0 && !SvdElementFaulted(); --i) {
        const XmlNode* base = chain[i].node;
        // The element that is laid over this base next. It is looked at ahead of time because
        // enumerated values are added to the map, so the base's entries have to go before the
        // nearer list is read.
        const XmlNode* nearer = i > 0 ? chain[i - 1].node : element;
        ReadSvdField(field, base);
        // A field that lists its own values replaces the base's list.
        if (XmlFirstChild(nearer, "enumeratedValues", false))
            field->enumValues.clear();
        if (!chain[i].index.isEmpty())
            field->name = ReplacePlaceholder(field->name, chain[i].index);
    }
    return !SvdElementFaulted();
}

bool ReadSvdField(CRegField* field, const XmlNode* element)
{
    if (!IsSvdElementNamed(element, "field"))
        return false;
    ReadSvdNameDescription(field, element);
    // Comes before the write constraint, which needs the field's width. Its result is not used: a
    // field without a usable range is still kept.
    ReadSvdBitRange(field, element);
    ReadSvdEnumeratedValues(field, element);
    // The 0 makes a width of 0 stand for 64 bits, so a field without a range gets no upper limit
    // below all ones.
    ReadSvdWriteConstraint(&field->writeConstraint, element, field->bitWidth, 0);
    ReadSvdReadAction(&field->readAction, element);
    ReadSvdModifiedWriteValues(&field->modifiedWriteValues, element);
    return true;
}

bool ReadSvdBitRange(CRegField* field, const XmlNode* element)
{
    U64 lsb = 0, msb = 0, bitOffset = 0, bitWidth = 0;
    const bool hasLsb = ReadSvdNumber(&lsb, element, "lsb");
    const bool hasMsb = ReadSvdNumber(&msb, element, "msb");
    const bool hasOffset = ReadSvdNumber(&bitOffset, element, "bitOffset");
    const bool hasWidth = ReadSvdNumber(&bitWidth, element, "bitWidth");
    QString range = SvdChildText(element, "bitRange");
    U64 offset = 0;
    U64 width = 0;
    // Of the three notations bitOffset counts first, then lsb with msb, then bitRange. A field at
    // bits 7 to 4 is bitOffset 4 with bitWidth 4, or lsb 4 with msb 7, or "[7:4]"; each gives
    // offset 4, width 4 and mask 0xF0.
    if (hasOffset) {
        // A bitOffset alone is a one-bit field.
        offset = bitOffset;
        width = hasWidth ? bitWidth : 1;
    } else if (hasLsb && hasMsb) {
        offset = lsb;
        width = msb - lsb + 1;
    } else {
        range = CollapseDoubleBlanks(range);
        // No range: a derived field keeps its base's.
        if (range.isEmpty())
            return false;
        range.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        const qsizetype colon = range.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            const U64 high = range.left(colon).toULongLong();
            offset = range.mid(colon + 1).toULongLong();
            width = high - offset + 1;
        } else {
            offset = range.toULongLong();
            width = 1;
        }
    }
    // The subtraction is unsigned, so bounds in the wrong order such as "[2:7]" wrap around to a
    // huge width and end here. No fault is noted: the field stays, with no bits. An offset of
    // exactly 64 passes, and RegBitMask then gives an empty mask.
    if (width > 64 || offset > 64) {
        field->mask = 0;
        field->bitWidth = 0;
        return false;
    }
    field->bitWidth = U8(width);
    field->bitOffset = U8(offset);
    field->mask = RegBitMask(U32(width), U32(offset));
    return true;
}

bool ReadSvdEnumeratedValues(CRegField* field, const XmlNode* element)
{
    const XmlNode* values = XmlFirstChild(element, "enumeratedValues", false);
    if (!values)
        return true;
    // A list that cannot be read is left out; the field stays.
    SvdElementScope scope(values);
    // Entries go straight into the field's map while the list is read. The copy brings back the
    // values from before if the list has to be left out.
    const QMap<U64, REG_ENUM_VALUE> former = field->enumValues;
    ReadSvdEnumeratedValueList(field, values);
    if (scope.LeftOut()) {
        field->enumValues = former;
        return false;
    }
    return true;
}

bool ReadSvdEnumeratedValueList(CRegField* field, const XmlNode* values)
{
    if (!values)
        return true;
    QList<SvdDerivedBase> bases;
    if (!SvdDerivedChain(values, &bases))
        return false;
    // Deepest base first, then the list itself: an entry with a plain value replaces one the bases
    // gave for that value. Faults of single entries end in their own scopes, so what is seen below
    // is a bad derivedFrom or a failed file.
    for (qsizetype i = bases.size() - 1; i >= 0; --i)
        ReadSvdEnumeratedValueEntries(field, bases[i].node);
    ReadSvdEnumeratedValueEntries(field, values);
    return !SvdElementFaulted();
}

void ReadSvdEnumeratedValueEntries(CRegField* field, const XmlNode* values)
{
    for (const XmlNode* node = XmlFirstChild(values, "enumeratedValue", false); node && !SvdReadFailed();
         node = XmlNextSibling(node, "enumeratedValue", false)) {
        // Each element on its own: one without a value (isDefault) names no
        // value; one that cannot be read is left out with a warning.
        SvdElementScope scope(node);
        U64 value = 0;
        U64 dontCare = 0;
        REG_ENUM_VALUE entry;
        // False without a fault means that the element states no value, so there is nothing to
        // file it under.
        const bool named = ReadSvdEnumeratedValue(&value, &entry, node, &dontCare);
        if (scope.LeftOut() || !named)
            continue;
        if (dontCare == 0) {
            field->enumValues.insert(value, entry);
            continue;
        }
        // A pattern names every value it covers; a value named on its own
        // keeps its own name.
        QList<int> bits;
        // Collects the positions of the don't-care bits, lowest first, so that the counter below
        // can be spread over them.
        for (int bit = 0; bit < 64; ++bit) {
            if (dontCare & (1ull << bit))
                bits.append(bit);
        }
        // Counts through all settings of those bits; bit i of the counter goes to position
        // bits[i]. "#1x0" has the value 4 and don't-care bit 1, so it covers 4 and 6. The number
        // of bits is limited where the pattern is read, which keeps this loop short.
        for (U64 combination = 0; combination < (1ull << bits.size()); ++combination) {
            U64 covered = value;
            for (qsizetype i = 0; i < bits.size(); ++i) {
                if (combination & (1ull << i))
                    covered |= 1ull << bits[i];
            }
            // Patterns fill gaps only, while a plain value above overwrites, so the plain one wins
            // whichever comes first. Of two patterns that cover the same value, the earlier keeps
            // it.
            if (!field->enumValues.contains(covered))
                field->enumValues.insert(covered, entry);
        }
    }
}

bool ParseSvdEnumeratedPattern(const QString& raw, U64* value, U64* dontCare)
{
    QString text = raw.trimmed();
    text.remove(QLatin1Char('+'));
    qsizetype start = 0;
    if (text.startsWith(QLatin1Char('#')))
        start = 1;
    else if (text.startsWith(QLatin1String("0b"), Qt::CaseInsensitive))
        start = 2;
    else
        return false;
    // At most 64 digits, or the shifts below would push the first ones out.
    const qsizetype digits = text.size() - start;
    if (digits <= 0 || digits > 64)
        return false;
    U64 v = 0;
    U64 x = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        // Both numbers shift together with each digit; an "x" leaves a 0 in the value and a 1 in
        // the don't-care bits. "0b1x" gives value 2 and don't-care 1. On any other character the
        // outputs stay untouched.
        const QChar c = text[i].toLower();
        v <<= 1;
        x <<= 1;
        if (c == QLatin1Char('1'))
            v |= 1;
        else if (c == QLatin1Char('x'))
            x |= 1;
        else if (c != QLatin1Char('0'))
            return false;
    }
    *value = v;
    *dontCare = x;
    return true;
}

bool ReadSvdEnumeratedValue(U64* value, REG_ENUM_VALUE* entry, const XmlNode* element, U64* dontCare)
{
    if (!IsSvdElementNamed(element, "enumeratedValue"))
        return false;
    bool present = false;
    QString text = SvdChildText(element, "name", &present);
    if (present)
        entry->name = CollapseDoubleBlanks(text).trimmed();
    text = SvdChildText(element, "description", &present);
    if (present)
        entry->description = CollapseDoubleBlanks(text);
    if (dontCare)
        *dontCare = 0;
    // Binary with don't-care bits ("0b1x", "#1x0"): a pattern of values.
    const QString valueText = SvdChildText(element, "value", &present);
    U64 pattern = 0;
    U64 x = 0;
    // Binary text without an "x" parses here too, but falls through to ReadSvdNumber like any
    // other number.
    if (present && ParseSvdEnumeratedPattern(valueText, &pattern, &x) && x != 0) {
        // n don't-care bits stand for 2 to the power n values, so their number is limited before
        // the caller fills the map. A caller that passes no place for them cannot take a pattern
        // at all.
        if (!dontCare || std::popcount(x) > kSvdMaxDontCareBits) {
            return SvdFault(XmlFirstChild(element, "value", false),
                            QStringLiteral("\"%1\" covers more than %2 values").arg(valueText.trimmed()).arg(1 << kSvdMaxDontCareBits));
        }
        *value = pattern;
        *dontCare = x;
        return true;
    }
    // False stands for a missing or empty value as well as for a bad number; the latter is noted
    // as a fault.
    return ReadSvdNumber(value, element, "value");
}

bool ReadSvdIndex(I32* target, const XmlNode* element)
{
    const XmlNode* node = XmlFirstChild(element, "index", false);
    if (!node)
        return false;
    U64 value = 0;
    // A number that cannot be read, or needs more than 32 bits, gives index 0 without a fault; an
    // absent element leaves the index as it was, -1 for a new register.
    if (!ParseCPrefixNumber(XmlNodeText(node), &value) || value > 0xFFFFFFFFull) {
        *target = 0;
        return false;
    }
    *target = I32(U32(value));
    return true;
}

bool ReadSvdReadAction(U32* target, const XmlNode* element)
{
    bool present = false;
    const QString text = SvdChildText(element, "readAction", &present).trimmed();
    if (!present)
        return false;
    static const struct {
        const char* name;
        U32 value;
    } kActions[] = {{"set", RA_SET}, {"clear", RA_CLEAR}, {"modify", RA_MODIFY}, {"modifyExternal", RA_MODIFY_EXTERNAL}};
    *target = RA_NONE;
    if (text.isEmpty())
        return true;
    // The target was set to RA_NONE above, so unknown text ends an inherited read action instead
    // of keeping it.
    for (const auto& action : kActions) {
        if (text.compare(QLatin1String(action.name), Qt::CaseInsensitive) == 0) {
            *target = action.value;
            return true;
        }
    }
    return false;
}

bool ReadSvdModifiedWriteValues(U32* target, const XmlNode* element)
{
    bool present = false;
    const QString text = SvdChildText(element, "modifiedWriteValues", &present).trimmed();
    if (!present)
        return false;
    static const struct {
        const char* name;
        U32 value;
    } kRules[] = {{"oneToClear", MWV_ONE_TO_CLEAR},   {"oneToSet", MWV_ONE_TO_SET},
                  {"oneToToggle", MWV_ONE_TO_TOGGLE}, {"zeroToClear", MWV_ZERO_TO_CLEAR},
                  {"zeroToSet", MWV_ZERO_TO_SET},     {"zeroToToggle", MWV_ZERO_TO_TOGGLE},
                  {"clear", MWV_CLEAR},               {"set", MWV_SET},
                  {"modify", MWV_MODIFY}};
    if (text.isEmpty()) {
        *target = MWV_MODIFY;
        return true;
    }
    // Unknown text leaves the inherited rule in place, unlike in ReadSvdReadAction; empty text
    // sets the plain modify rule.
    for (const auto& rule : kRules) {
        if (text.compare(QLatin1String(rule.name), Qt::CaseInsensitive) == 0) {
            *target = rule.value;
            return true;
        }
    }
    return false;
}

bool ReadSvdWriteConstraint(REG_WRITE_CONSTRAINT* constraint, const XmlNode* element, U64 widthBits,
                            U32 coreRegisterBits)
{
    *constraint = DefaultWriteConstraint(widthBits, coreRegisterBits ? coreRegisterBits : 64);
    // The constraint was set to the default for the width above, so without this element the
    // limits of a base or of the register above do not carry over.
    const XmlNode* node = XmlFirstChild(element, "writeConstraint", false);
    if (!node)
        return false;
    U64 flag = 0;
    const bool hasWriteAsRead = ReadCNumberChild(node, "writeAsRead", &flag);
    if (hasWriteAsRead)
        constraint->writeAsRead = flag != 0;
    const bool hasUseEnum = ReadCNumberChild(node, "useEnumeratedValues", &flag);
    if (hasUseEnum)
        constraint->useEnumeratedValues = flag != 0;
    const XmlNode* range = XmlFirstChild(node, "range", true);
    bool hasMinimum = false;
    bool hasMaximum = false;
    if (range) {
        U64 minimum = 0;
        hasMinimum = ReadSvdNumber(&minimum, range, "minimum");
        // The maximum is looked at only beside a minimum; without one the default limits for the
        // width stay.
        if (hasMinimum) {
            constraint->minimum = minimum;
            U64 maximum = 0;
            hasMaximum = ReadSvdNumber(&maximum, range, "maximum");
            if (hasMaximum)
                constraint->maximum = maximum;
        }
    }
    // True only when every part was given. Parts that were read are in force even if this is
    // false, and the register and field readers do not use the result.
    return hasWriteAsRead && hasUseEnum && hasMinimum && hasMaximum;
}

bool ParseSvdDimIndex(const QString& text, QStringList& list)
{
    list.clear();
    if (text.contains(QLatin1Char('-'))) {
        const QStringList parts = text.split(QLatin1Char('-'));
        U64 first = 0;
        U64 last = 0;
        if (parts.size() == 2 && ParseSvdDigits(parts[0], &first) && ParseSvdDigits(parts[1], &last)) {
            // "3-6" gives 3, 4, 5 and 6. The difference is checked before the loop, so a range
            // such as "0-4000000000" cannot build an endless list.
            if (first <= last && last - first < kSvdMaxDim) {
                for (U64 i = first; i <= last; ++i)
                    list << QString::number(i);
            }
            // A range that runs backwards or is too long leaves the list empty, and the array
            // readers then number the elements from 0.
            return !list.isEmpty();
        }
        // A letter range, "A-C".
        const QString from = parts.value(0).trimmed();
        const QString to = parts.value(1).trimmed();
        // Both ends must be single letters of the same case and in order: "A-C" gives A, B and C.
        // Anything else with a hyphen is treated as a comma list below.
        if (parts.size() == 2 && from.size() == 1 && to.size() == 1 && from[0].isLetter() && to[0].isLetter()
            && from[0].isUpper() == to[0].isUpper() && from[0] <= to[0]) {
            for (char16_t c = from[0].unicode(); c <= to[0].unicode(); ++c)
                list << QString(QChar(c));
            return true;
        }
    }
    list = text.split(QLatin1Char(','));
    for (QString& entry : list)
        entry = entry.trimmed();
    // A list longer than any allowed array is dropped as a whole, not cut short.
    if (list.size() > qsizetype(kSvdMaxDim))
        list.clear();
    return !list.isEmpty();
}

namespace {

// What the dim elements say. There may be fewer index texts than elements, so readers fall back to
// the element's number.
struct SvdDim {
    U64 count = 0;
    U64 increment = 0;
    QStringList indexes;
};

// The array description of an element; false when it is no array that may
// expand (no dim, a step of 0 or above the limit, or a fault).
bool ReadSvdDim(const XmlNode* element, SvdDim& dim, U64 maxIncrement)
{
    if (!XmlFirstChild(element, "dim", true))
        return false;
    if (!ReadSvdNumber(&dim.count, element, "dim"))
        dim.count = 0;
    if (!ReadSvdNumber(&dim.increment, element, "dimIncrement"))
        dim.increment = 0;
    bool present = false;
    const QString indexText = SvdChildText(element, "dimIndex", &present);
    if (present)
        ParseSvdDimIndex(CollapseDoubleBlanks(indexText), dim.indexes);
    // Asked after all three parts are read, so that a bad number in any of them stops the
    // expansion. The limit on the step is the caller's, since clusters and registers have
    // different ones.
    if (SvdElementFaulted() || dim.increment == 0 || dim.increment > maxIncrement)
        return false;
    // Handed over so that the file fails with the usual message before a caller starts to build
    // its list.
    if (dim.count > kSvdMaxItemsPerFile)
        return ChargeSvdItems(element, dim.count);
    // A count of 0 is still an array: a register or field then has its template dropped and no
    // copy made, and a cluster gets no instance.
    return true;
}

} // namespace

bool ListSvdArrayInstances(const XmlNode* element, U64 maxIncrement, QList<SvdArrayInstance>& list)
{
    list.clear();
    SvdDim dim;
    if (!ReadSvdDim(element, dim, maxIncrement))
        return false;
    // The element itself is taken as charged by the caller, so only the further ones are added.
    if (dim.count > 1 && !ChargeSvdItems(element, dim.count - 1))
        return false;
    for (U64 i = 0; i < dim.count && !SvdReadFailed(); ++i) {
        const QString index = i < U64(dim.indexes.size()) ? dim.indexes[qsizetype(i)] : QString::number(i);
        // The offset counts from the first element of the array, which is at 0.
        list.append(SvdArrayInstance{index, dim.increment * i});
    }
    return true;
}

bool ExpandSvdDimList(CRegisterTree&, SvdClusterContext context, const XmlNode* cluster,
                      QList<SvdClusterContext>& list, QStringList* indexes)
{
    SvdDim dim;
    // Any step is accepted for clusters, while registers and fields are held to
    // kSvdMaxDimIncrement.
    if (!ReadSvdDim(cluster, dim, U64_ALL_ONES))
        return false;
    // Every instance counts against the file's limit, one without registers
    // too: arrays of empty cluster arrays multiply without making an item.
    if (!ChargeSvdItems(cluster, dim.count))
        return false;
    for (U64 i = 0; i < dim.count && !SvdReadFailed(); ++i) {
        SvdClusterContext instance = context;
        // A cluster at 0x100 with an increment of 0x20 has its instance 2 at 0x140.
        instance.offset = context.offset + dim.increment * i;
        instance.instance = I32(i);
        list.append(instance);
    }
    // Only the texts the element gives are handed out, so this list can be shorter than the list
    // of instances.
    if (indexes)
        *indexes = dim.indexes;
    return true;
}

bool ExpandSvdDimArray(CRegisterTree&, const CRegItem* item, const XmlNode* element, QList<CRegItem*>& list)
{
    if (!item || (item->kind != RIK_REGISTER && item->kind != RIK_FIELD))
        return false;
    SvdDim dim;
    if (!ReadSvdDim(element, dim, kSvdMaxDimIncrement))
        return false;
    // The template is counted already; each further copy brings its fields.
    if (dim.count > 1 && !ChargeSvdItems(element, (dim.count - 1) * CountSvdItems(item)))
        return false;
    // A cancel can end the loop early and the result is still true, so the caller must ask its
    // scope before it uses the list.
    for (U64 i = 0; i < dim.count && !SvdReadFailed(); ++i) {
        const QString index = i < U64(dim.indexes.size()) ? dim.indexes[qsizetype(i)] : QString::number(i);
        // A deep copy, so each element of a register array has fields of its own and may be
        // destroyed by itself.
        CRegItem* copy = CopyRegItem(item);
        copy->name = ReplacePlaceholder(copy->name, index);
        if (CRegister* reg = AsRegister(copy)) {
            reg->displayName = ReplacePlaceholder(reg->displayName, index);
            reg->addressOffset += dim.increment * i;
        } else if (CRegField* field = AsField(copy)) {
            // Instances keep the template's width and step their offset by
            // the increment, in bits.
            const U64 offset = U64(static_cast<const CRegField*>(item)->bitOffset) + dim.increment * i;
            // Held at 64 so that a large offset does not wrap around in 8 bits and land on real
            // bits; at 64 the mask is 0. Offset 4 with an increment of 8 puts element 2 at bit 20.
            field->bitOffset = U8(offset > 64 ? 64 : offset);
            field->mask = RegBitMask(field->bitWidth, U32(offset > 64 ? 64 : offset));
        }
        list.append(copy);
    }
    return true;
}

U64 ComputeFieldsSpan(CRegister* reg, U32 coreRegisterBits)
{
    // Start values that any field inside the core width can replace: lo falls to the lowest bit in
    // use and hi rises to the highest.
    int lo = int(coreRegisterBits) - 1;
    int hi = 0;
    bool any = false;
    for (const CRegItem* child : std::as_const(reg->children)) {
        const CRegField* field = AsField(child);
        if (!field)
            continue;
        any = true;
        lo = std::min(lo, int(field->bitOffset));
        // The last bit of the field, not the one after it. Fields at bits 3 to 0 and 9 to 8 give
        // lo 0 and hi 9, so a width of 10 and the mask 0x3FF; the gap between them is included.
        hi = std::max(hi, int(field->bitOffset) + int(field->bitWidth) - 1);
    }
    // Without fields, or when the fields have no bits to span, the whole register counts. Its size
    // is held to 255 to fit 8 bits, which does no harm to the mask: from 64 bits up it is all
    // ones.
    if (!any || hi < lo) {
        reg->fieldsLsb = 0;
        reg->fieldsWidth = U8(std::min<U64>(reg->size, 255));
    } else {
        reg->fieldsLsb = U8(lo);
        reg->fieldsWidth = U8(hi - lo + 1);
    }
    reg->fieldsMask = RegBitMask(reg->fieldsWidth, reg->fieldsLsb);
    return reg->fieldsMask;
}
