/*
 * Turns the XML elements of a register description into the items of the register tree: groups,
 * peripherals, registers, fields and enumerated values. Control follows the nesting: the
 * properties shared by groups, peripherals and registers are read first, then the registers, and
 * within each register its fields; clusters lead back into the register reader with a shifted
 * offset. Single-value readers such as ReadSvdNumber and ReadSvdAccess leave their target alone
 * when the element is absent, so a value set beforehand stands. Array registers and fields are
 * read once and copied per instance, whereas a cluster is read again for each; both draw on one
 * instance count kept in the tree.
 */
#include "views/memory/registers/SvdElementReaders.h"

#include "symbols/CTypeDesc.h"
#include "views/memory/registers/CRegisterTree.h"

#include <cstring>

namespace {

// "0x" hexadecimal, a leading 0 octal, else decimal: the C forms only.
bool ParseCPrefixNumber(const QString& raw, U64* value)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return false;
    // toULongLong would take a sign or blanks inside; a number element has none.
    for (const QChar c : text) {
        // Letters pass because hexadecimal digits and the x need them; a letter that does not fit
        // the base fails in the conversion below.
        if (!c.isLetterOrNumber())
            return false;
    }
    bool ok = false;
    U64 v = 0;
    // "0x1F" gives 31, "010" gives 8 and "10" gives 10. A lone "0" is too short for the octal
    // branch and is read as decimal.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 16);
    else if (text.size() > 1 && text.startsWith(QLatin1Char('0')))
        v = text.mid(1).toULongLong(&ok, 8);
    else
        v = text.toULongLong(&ok, 10);
    // On failure the caller's value stays as it was.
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
    // With index 2, "CH%s" becomes "CH2"; a text without the placeholder comes back unchanged.
    return text.replace(QLatin1String("%s"), index);
}

} // namespace

QString CollapseDoubleBlanks(QString text)
{
    // One pass is not enough for longer runs: four blanks become two, and the next pass makes them
    // one.
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

// The case of the name is ignored, and a null element simply does not match.
bool IsSvdElementNamed(const XmlNode* element, const char* name)
{
    return element && qstricmp(element->name(), name) == 0 && element->name_size() == std::strlen(name);
}

QString SvdChildText(const XmlNode* element, const char* child, bool* present)
{
    const XmlNode* node = XmlFirstChild(element, child, false);
    // The flag lets callers tell an empty element, which may overwrite a value, from a missing
    // one, which must not.
    if (present)
        *present = node != nullptr;
    return XmlNodeText(node);
}

// Accepts the C forms, binary digits after '#', and a decimal scale letter at the end: "4k" gives
// 4000 and "#101" gives 5. On failure the value is set to 0, unlike in ParseCPrefixNumber.
bool ParseSvdNumberText(QString text, U64* value)
{
    text.remove(QLatin1Char('+'));
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    U64 factor = 1;
    // None of the four letters is a hexadecimal digit, so the end of a number such as 0x1F cannot
    // be taken for a scale.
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
    if (text.startsWith(QLatin1Char('#'))) {
        const QString digits = text.mid(1);
        // More than 64 digits would push the leading ones out of the U64.
        ok = !digits.isEmpty() && digits.size() <= 64;
        for (const QChar c : digits) {
            // A digit other than 0 or 1, such as the x in "#1x", makes the whole text unreadable.
            if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
                ok = false;
                break;
            }
            v = (v << 1) | U64(c == QLatin1Char('1'));
        }
    }
    // A failed '#' text also comes through here and fails again, because '#' is neither letter nor
    // digit.
    if (!ok)
        ok = ParseCPrefixNumber(text, &v);
    *value = ok ? v * factor : 0;
    return ok;
}

// There are three outcomes: a missing or empty element leaves the target alone and gives false, an
// unreadable one sets it to 0 and gives false, and a readable one stores the number.
bool ReadSvdNumber(U64* target, const XmlNode* element, const char* child)
{
    const XmlNode* node = XmlFirstChild(element, child, false);
    if (!node)
        return false;
    QString text = XmlNodeText(node);
    text.remove(QLatin1Char('+'));
    if (text.isEmpty())
        return false;
    U64 value = 0;
    const bool ok = ParseSvdNumberText(text, &value);
    *target = value;
    return ok;
}

// A missing or unknown access word keeps the access the item already has. What is stored here
// later decides in flags() whether the value can be edited.
bool ReadSvdAccess(U32* target, const XmlNode* element)
{
    bool present = false;
    const QString text = SvdChildText(element, "access", &present).trimmed();
    if (!present)
        return false;
    if (text.compare(QLatin1String("read-write"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("rw"), Qt::CaseInsensitive) == 0)
        *target = REG_ACCESS_READ_WRITE;
    else if (text.compare(QLatin1String("read-only"), Qt::CaseInsensitive) == 0
             || text.compare(QLatin1String("ro"), Qt::CaseInsensitive) == 0)
        *target = REG_ACCESS_READ_ONLY;
    else if (text.compare(QLatin1String("write-only"), Qt::CaseInsensitive) == 0
             || text.compare(QLatin1String("wo"), Qt::CaseInsensitive) == 0)
        *target = REG_ACCESS_WRITE_ONLY;
    else
        return false;
    return true;
}

// The stored code is the one ParseEditText tests when it decides whether to read an edited value
// as floating point.
bool ReadSvdType(U32* target, const XmlNode* element)
{
    bool present = false;
    const QString text = SvdChildText(element, "type", &present);
    if (!present)
        return false;
    *target = CTypeDesc::CTypeDescFromText(0, text).GetBaseTypeCode();
    return true;
}

bool ReadSvdNameDescription(CRegItem* item, const XmlNode* element)
{
    bool present = false;
    QString text = SvdChildText(element, "name", &present);
    if (present)
        item->name = CollapseDoubleBlanks(text);
    text = SvdChildText(element, "description", &present);
    // Descriptions may span several lines in the XML; simplified() also turns line breaks and tabs
    // into single blanks, which the collapse alone does not.
    if (present)
        item->description = CollapseDoubleBlanks(text).simplified();
    ReadSvdAccess(&item->access, element);
    ReadSvdType(&item->type, element);
    return true;
}

// Also serves registers and peripherals, which are passed in as groups. The registers come last,
// so that the item's own size, reset value and access are in place when it is handed to
// NewRegisterOf as the parent.
bool ReadSvdSizeResetValue(CRegisterTree& tree, CRegGroup* group, const XmlNode* element)
{
    ReadSvdNameDescription(group, element);
    ReadSvdNumber(&group->size, element, "size");
    ReadSvdNumber(&group->resetValue, element, "resetValue");
    // The flag is cleared first, so an absent or unreadable element means false rather than a
    // leftover value.
    group->cpuModeItem = false;
    U64 modeItem = 0;
    if (ReadCNumberChild(element, "iscpumodeitem", &modeItem))
        group->cpuModeItem = modeItem != 0;
    ReadSvdRegisters(tree, group, element);
    return true;
}

bool ReadSvdPeripheral(CRegisterTree& tree, CRegPeripheral* peripheral, const XmlNode* element)
{
    // The name is checked before the peripheral is touched, so a wrong element changes nothing.
    if (!IsSvdElementNamed(element, "peripheral"))
        return false;
    ReadSvdSizeResetValue(tree, peripheral, element);
    bool present = false;
    const QString groupName = SvdChildText(element, "groupName", &present);
    if (present)
        peripheral->groupName = CollapseDoubleBlanks(groupName);
    ReadSvdNumber(&peripheral->baseAddress, element, "baseAddress");
    return true;
}

bool ReadSvdRegisters(CRegisterTree& tree, CRegItem* item, const XmlNode* element)
{
    const XmlNode* registers = XmlFirstChild(element, "registers", false);
    // Without a registers element the present children stay; with one they are replaced as a
    // whole, even if it is empty.
    if (!registers)
        return true;
    DestroyRegChildren(item);
    ReadSvdRegister(tree, item, SvdClusterContext{}, registers);
    return true;
}

// Reads the register elements directly below the element, then its clusters. A new register
// belongs to this method until AddRegister accepts it, so each path on which it is not accepted
// has to destroy it.
bool ReadSvdRegister(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element)
{
    for (const XmlNode* node = XmlFirstChild(element, "register", false); node;
         node = XmlNextSibling(node, "register", false)) {
        CRegister* reg = NewRegisterOf(parent, tree.CoreRegisterBits());
        if (!ReadSvdRegisterProperties(tree, reg, node)) {
            DestroyRegItem(reg);
            continue;
        }
        // The cluster offset is added after the properties are read, since reading addressOffset
        // overwrites the field: 0x4 in a cluster at 0x20 becomes 0x24.
        reg->addressOffset += context.offset;
        // The suffix has to be in the name before the array is expanded, because the copies take
        // their names from this register. CTRL in cluster instance 1 becomes CTRL_1.
        if (context.instance >= 0)
            reg->name += QLatin1Char('_') + QString::number(context.instance);
        QList<CRegItem*> instances;
        if (ExpandSvdDimArray(tree, reg, node, instances)) {
            // The template has served its purpose once the copies exist, and it never enters the
            // tree itself.
            DestroyRegItem(reg);
            for (CRegItem* instance : std::as_const(instances)) {
                if (!tree.AddRegister(AsRegister(instance), parent))
                    DestroyRegItem(instance);
            }
        } else if (!tree.AddRegister(reg, parent)) {
            DestroyRegItem(reg);
        }
    }
    // Clusters get the same parent, so their registers are added to it directly and no item stands
    // for the cluster.
    ReadSvdCluster(tree, parent, context, element);
    return true;
}

bool ReadSvdCluster(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context, const XmlNode* element)
{
    U64 running = 0;
    for (const XmlNode* cluster = XmlFirstChild(element, "cluster", false); cluster;
         cluster = XmlNextSibling(cluster, "cluster", false)) {
        U64 offset = 0;
        // Cluster offsets are relative to the enclosing one: 0x20 inside a context at 0x100 gives
        // 0x120. A cluster without an offset of its own reuses the value of the one before it.
        if (ReadSvdNumber(&offset, cluster, "addressOffset"))
            running = context.offset + offset;
        // The instance -1 marks a cluster that is no array member, so its registers get no number
        // suffix.
        ReadSvdClusterInstances(tree, parent, SvdClusterContext{running, -1}, cluster);
    }
    return true;
}

bool ReadSvdClusterInstances(CRegisterTree& tree, CRegItem* parent, SvdClusterContext context,
                             const XmlNode* cluster)
{
    QList<SvdClusterContext> instances;
    if (ExpandSvdDimList(tree, context, cluster, instances)) {
        // Each instance reads the same XML again with its own offset and number, so nothing has to
        // be copied or shifted afterwards.
        for (const SvdClusterContext& instance : std::as_const(instances))
            ReadSvdRegister(tree, parent, instance, cluster);
    } else {
        ReadSvdRegister(tree, parent, context, cluster);
    }
    return true;
}

// Fills one register from its element; the order matters. The size must be known before the write
// constraint, whose default range depends on it, and the register's own write rule before the
// fields, which inherit it.
bool ReadSvdRegisterProperties(CRegisterTree& tree, CRegister* reg, const XmlNode* element)
{
    if (!IsSvdElementNamed(element, "register"))
        return false;
    ReadSvdSizeResetValue(tree, reg, element);
    ReadSvdWriteConstraint(&reg->writeConstraint, element, reg->size, tree.CoreRegisterBits());
    ReadSvdReadAction(&reg->readAction, element);
    ReadSvdModifiedWriteValues(&reg->modifiedWriteValues, element);
    bool present = false;
    QString text = SvdChildText(element, "displayName", &present);
    if (present)
        reg->displayName = CollapseDoubleBlanks(text);
    text = SvdChildText(element, "groupName", &present);
    if (present)
        reg->groupName = CollapseDoubleBlanks(text);
    ReadSvdFields(tree, reg, element);
    ReadSvdNumber(&reg->addressOffset, element, "addressOffset");
    text = SvdChildText(element, "aliasName", &present);
    if (present)
        reg->aliasName = CollapseDoubleBlanks(text);
    ReadSvdIndex(&reg->index, element);
    text = SvdChildText(element, "id", &present);
    if (present)
        reg->id = CollapseDoubleBlanks(text);
    // The span is derived from the fields and has to be computed after they have been read.
    ComputeFieldsSpan(reg, tree.CoreRegisterBits());
    return true;
}

bool ReadSvdFields(CRegisterTree& tree, CRegister* reg, const XmlNode* element)
{
    const XmlNode* fields = XmlFirstChild(element, "fields", false);
    const XmlNode* first = XmlFirstChild(fields, "field", false);
    // A register without field elements keeps the children it has; the old ones are destroyed only
    // when there are new ones to replace them.
    if (!first)
        return true;
    DestroyRegChildren(reg);
    for (const XmlNode* node = first; node; node = XmlNextSibling(node, "field", false)) {
        CRegField* field = NewFieldOf(reg);
        if (!ReadSvdField(field, node)) {
            DestroyRegItem(field);
            continue;
        }
        QList<CRegItem*> instances;
        // On expansion the copies take the template's place and belong to the register from then
        // on.
        if (ExpandSvdDimArray(tree, field, node, instances)) {
            DestroyRegItem(field);
            reg->children += instances;
        } else {
            reg->children.append(field);
        }
    }
    return true;
}

bool ReadSvdField(CRegField* field, const XmlNode* element)
{
    if (!IsSvdElementNamed(element, "field"))
        return false;
    ReadSvdNameDescription(field, element);
    // The bit range comes before the write constraint because the field's width sets the default
    // limits there.
    ReadSvdBitRange(field, element);
    ReadSvdEnumeratedValues(field, element);
    ReadSvdWriteConstraint(&field->writeConstraint, element, field->bitWidth, 0);
    ReadSvdReadAction(&field->readAction, element);
    ReadSvdModifiedWriteValues(&field->modifiedWriteValues, element);
    return true;
}

// Takes the position from offset and width, else from lsb and msb, else from the bitRange text.
// Mask and width are cleared first, so a field without a usable range has no bits rather than
// stale ones.
bool ReadSvdBitRange(CRegField* field, const XmlNode* element)
{
    field->mask = 0;
    field->bitWidth = 0;
    U64 lsb = 0, msb = 0, bitOffset = 0, bitWidth = 0;
    const bool hasLsb = ReadSvdNumber(&lsb, element, "lsb");
    const bool hasMsb = ReadSvdNumber(&msb, element, "msb");
    const bool hasOffset = ReadSvdNumber(&bitOffset, element, "bitOffset");
    const bool hasWidth = ReadSvdNumber(&bitWidth, element, "bitWidth");
    QString range = SvdChildText(element, "bitRange");
    U64 offset = 0;
    U64 width = 0;
    if (hasOffset && hasWidth) {
        offset = bitOffset;
        width = bitWidth;
    } else if (hasLsb && hasMsb) {
        offset = lsb;
        // Both ends count: lsb 4 and msb 7 give a width of 4.
        width = msb - lsb + 1;
    } else {
        range = CollapseDoubleBlanks(range);
        if (range.isEmpty())
            return false;
        range.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        // "[7:4]" gives offset 4 and width 4, while "[5]" is the single bit 5.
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
    // This also catches a reversed range: msb 2 with lsb 5 wraps around to a huge unsigned width.
    // The test must precede the narrowing to U8, which would hide such values.
    if (width > 64 || offset > 64)
        return false;
    field->bitWidth = U8(width);
    field->bitOffset = U8(offset);
    field->mask = RegBitMask(U32(width), U32(offset));
    return true;
}

bool ReadSvdEnumeratedValues(CRegField* field, const XmlNode* element)
{
    const XmlNode* values = XmlFirstChild(element, "enumeratedValues", false);
    for (const XmlNode* node = XmlFirstChild(values, "enumeratedValue", false); node;
         node = XmlNextSibling(node, "enumeratedValue", false)) {
        // Each element on its own: one without a readable value (isDefault,
        // a pattern with don't-care bits) names no value and is left out.
        U64 value = 0;
        REG_ENUM_VALUE entry;
        if (ReadSvdEnumeratedValue(&value, &entry, node))
            field->enumValues.insert(value, entry);
    }
    return true;
}

bool ReadSvdEnumeratedValue(U64* value, REG_ENUM_VALUE* entry, const XmlNode* element)
{
    if (!IsSvdElementNamed(element, "enumeratedValue"))
        return false;
    bool present = false;
    QString text = SvdChildText(element, "name", &present);
    if (present)
        entry->name = CollapseDoubleBlanks(text);
    text = SvdChildText(element, "description", &present);
    if (present)
        entry->description = CollapseDoubleBlanks(text);
    // Name and description are optional, but the value decides the result, as the caller uses it
    // as the key.
    return ReadSvdNumber(value, element, "value");
}

bool ReadSvdIndex(I32* target, const XmlNode* element)
{
    const XmlNode* node = XmlFirstChild(element, "index", false);
    if (!node)
        return false;
    U64 value = 0;
    // A number that does not fit 32 bits is treated like an unreadable one: the index becomes 0.
    // The bits of larger 32-bit values are kept, so 0xFFFFFFFF is stored as -1.
    if (!ParseCPrefixNumber(XmlNodeText(node), &value) || value > 0xFFFFFFFFull) {
        *target = 0;
        return false;
    }
    *target = I32(U32(value));
    return true;
}

// A missing element keeps the current action, whereas an empty or unknown one resets it to
// RA_NONE; an unknown word also returns false.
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
    // An empty element means plain modify. Unlike the read action, an unknown word leaves the
    // target as it was.
    if (text.isEmpty()) {
        *target = MWV_MODIFY;
        return true;
    }
    for (const auto& rule : kRules) {
        if (text.compare(QLatin1String(rule.name), Qt::CaseInsensitive) == 0) {
            *target = rule.value;
            return true;
        }
    }
    return false;
}

// Starts from the default range for the width and overrides just the parts that the element gives.
// A coreRegisterBits of 0, as passed for fields, stands for 64. The result is true when all four
// settings were present, so false does not mean that the constraint is unusable.
bool ReadSvdWriteConstraint(REG_WRITE_CONSTRAINT* constraint, const XmlNode* element, U64 widthBits,
                            U32 coreRegisterBits)
{
    *constraint = DefaultWriteConstraint(widthBits, coreRegisterBits ? coreRegisterBits : 64);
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
        // A maximum is looked at only when there is a minimum; otherwise both default bounds
        // remain.
        if (hasMinimum) {
            constraint->minimum = minimum;
            U64 maximum = 0;
            hasMaximum = ReadSvdNumber(&maximum, range, "maximum");
            if (hasMaximum)
                constraint->maximum = maximum;
        }
    }
    return hasWriteAsRead && hasUseEnum && hasMinimum && hasMaximum;
}

// Builds the index names of an array: "3-6" gives 3, 4, 5 and 6, and "A,B,C" gives the three
// letters. False means that the list is empty.
bool ParseSvdDimIndex(const QString& text, QStringList& list)
{
    list.clear();
    if (text.contains(QLatin1Char('-'))) {
        const QStringList parts = text.split(QLatin1Char('-'));
        U64 first = 0;
        U64 last = 0;
        if (parts.size() == 2 && ParseCPrefixNumber(parts[0], &first) && ParseCPrefixNumber(parts[1], &last)) {
            // The difference is tested before the loop so that a huge range cannot fill the
            // memory; the order test comes first because last - first would wrap for a reversed
            // range.
            if (first <= last && last - first < kSvdMaxDim) {
                for (U64 i = first; i <= last; ++i)
                    list << QString::number(i);
            }
            return !list.isEmpty();
        }
    }
    list = text.split(QLatin1Char(','));
    if (list.size() > qsizetype(kSvdMaxDim))
        list.clear();
    return !list.isEmpty();
}

namespace {

// The list of indexes may be shorter than count, or empty; ExpandSvdDimArray then numbers the
// remaining instances itself.
struct SvdDim {
    U64 count = 0;
    U64 increment = 0;
    QStringList indexes;
};

// The array description of an element; false when it is no array that may
// expand (no dim, a step of 0 or too large, too many instances).
bool ReadSvdDim(CRegisterTree& tree, const XmlNode* element, SvdDim& dim)
{
    if (!XmlFirstChild(element, "dim", true))
        return false;
    // Unreadable numbers become 0, and for the increment that means rejection further down.
    if (!ReadSvdNumber(&dim.count, element, "dim"))
        dim.count = 0;
    if (!ReadSvdNumber(&dim.increment, element, "dimIncrement"))
        dim.increment = 0;
    bool present = false;
    const QString indexText = SvdChildText(element, "dimIndex", &present);
    if (present)
        ParseSvdDimIndex(CollapseDoubleBlanks(indexText), dim.indexes);
    // A count of 0 passes: the caller then gets true with an empty list, and no instance is added.
    if (dim.increment == 0 || dim.increment > kSvdMaxDimIncrement || dim.count > kSvdMaxDim)
        return false;
    // The limit covers the sum over all arrays, not one array. Since clusters are read again per
    // instance, inner arrays are charged each time: 4 clusters with an array of 8 registers cost 4
    // + 32.
    if (tree.dimItemsOfFile + dim.count > CRegisterTree::kMaxDimItemsPerFile)
        return false;
    tree.dimItemsOfFile += U32(dim.count);
    return true;
}

} // namespace

bool ExpandSvdDimList(CRegisterTree& tree, SvdClusterContext context, const XmlNode* cluster,
                      QList<SvdClusterContext>& list)
{
    SvdDim dim;
    if (!ReadSvdDim(tree, cluster, dim))
        return false;
    // With offset 0x100, increment 0x10 and count 3 the instances lie at 0x100, 0x110 and 0x120,
    // numbered 0 to 2.
    for (U64 i = 0; i < dim.count; ++i)
        list.append(SvdClusterContext{context.offset + dim.increment * i, I32(i)});
    return true;
}

// Makes one copy of the template per instance and leaves the template itself to the caller. The
// copies in the list also belong to the caller, which has to add or destroy them.
bool ExpandSvdDimArray(CRegisterTree& tree, const CRegItem* item, const XmlNode* element, QList<CRegItem*>& list)
{
    if (!item || (item->kind != RIK_REGISTER && item->kind != RIK_FIELD))
        return false;
    SvdDim dim;
    if (!ReadSvdDim(tree, element, dim))
        return false;
    for (U64 i = 0; i < dim.count; ++i) {
        // Instances beyond the listed indexes are named by their position, counted from 0.
        const QString index = i < U64(dim.indexes.size()) ? dim.indexes[qsizetype(i)] : QString::number(i);
        CRegItem* copy = CopyRegItem(item);
        copy->name = ReplacePlaceholder(copy->name, index);
        if (CRegister* reg = AsRegister(copy)) {
            reg->displayName = ReplacePlaceholder(reg->displayName, index);
            reg->addressOffset += dim.increment * i;
        } else if (CRegField* field = AsField(copy)) {
            // Instances keep the template's width and step their offset by
            // the increment, in bits.
            const U64 offset = U64(static_cast<const CRegField*>(item)->bitOffset) + dim.increment * i;
            // Capped before the narrowing, since an offset of 300 would otherwise turn into 44 in
            // a U8. In the normal case a field of width 4 at bit 0 with increment 4 has its
            // instance 2 at bit 8, mask 0xF00.
            field->bitOffset = U8(offset > 64 ? 64 : offset);
            field->mask = RegBitMask(field->bitWidth, U32(offset > 64 ? 64 : offset));
        }
        list.append(copy);
    }
    return true;
}

// Finds the smallest run of bits that covers the fields, gaps included. Fields at bits 4 to 7 and
// 12 to 15 give lsb 4, width 12 and mask 0xFFF0.
U64 ComputeFieldsSpan(CRegister* reg, U32 coreRegisterBits)
{
    // The limits start at opposite ends so that the fields can pull them into place.
    int lo = int(coreRegisterBits) - 1;
    int hi = 0;
    bool any = false;
    for (const CRegItem* child : std::as_const(reg->children)) {
        const CRegField* field = AsField(child);
        if (!field)
            continue;
        any = true;
        lo = std::min(lo, int(field->bitOffset));
        hi = std::max(hi, int(field->bitOffset) + int(field->bitWidth) - 1);
    }
    // Without fields the whole register counts, its size capped to what a U8 holds. hi < lo arises
    // from fields without bits: one of width 0 at bit 5 leaves hi at 4 and lo at 5.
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
