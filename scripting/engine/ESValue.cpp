#include "scripting/engine/ESValue.h"

#include "scripting/engine/ESCode.h"
#include "scripting/engine/ESContext.h"

#include <QHashFunctions>

#include <algorithm>
#include <cmath>
#include <memory>

const double ES_NAN = std::sqrt(-2.0);
const double ES_INFINITY = std::exp(1e100);

namespace {

// Not noexcept, so that the map keeps each entry's hash: a rehash would
// otherwise read every text again.
struct ESTextHash {
    size_t operator()(const QString& text) const { return qHash(text); }
};

// What a name takes beside the table's own entries.
size_t NameBytes(const QString& text)
{
    return sizeof(ESName) + size_t(text.capacity()) * sizeof(QChar) + 32;
}

struct ESNameTable {
    // The containers count what they hold and throw on a failed allocation
    // (Qt's hash table ends the process from inside its insert).
    std::vector<ESName*, ESCountingAllocator<ESName*>> all; // null where a freed name was
    std::vector<uint32_t, ESCountingAllocator<uint32_t>> freeSlots;
    std::unordered_map<QString, ESName*, ESTextHash, std::equal_to<QString>,
                       ESCountingAllocator<std::pair<const QString, ESName*>>>
        map;
    uint64_t nextSerial = 0;
    uint32_t mark = 0;
    size_t collectable = 0;
    qint64 collectableChars = 0;
    // Made since the last sweep, and what stayed after it.
    size_t madeSinceSweep = 0;
    qint64 charsSinceSweep = 0;
    size_t keptAtSweep = 0;
    qint64 keptCharsAtSweep = 0;

    ESNameTable()
    {
        // The index names come first, so that "0" to "99" are slots 0 to 99.
        all.reserve(4096);
        for (int i = 0; i < 100; ++i)
            Intern(QString::number(i), false);
    }
    ~ESNameTable()
    {
        for (ESName* n : all)
            if (n) {
                ESMemoryGive(NameBytes(n->text));
                delete n;
            }
    }
    ESName* Intern(const QString& text, bool computed)
    {
        auto it = map.find(text);
        if (it != map.end()) {
            ESName* n = it->second;
            if (!computed && n->collectable) {
                n->collectable = false;
                --collectable;
                collectableChars -= n->text.size();
            }
            return n;
        }
        // Everything that may fail comes before the table changes.
        if (freeSlots.empty() && all.size() == all.capacity())
            all.reserve(all.size() * 2);
        ESMemoryTake(NameBytes(text));
        std::unique_ptr<ESName> made;
        try {
            made.reset(new ESName{0, text, 0, computed, 0});
            map.emplace(text, made.get());
        } catch (...) {
            ESMemoryGive(NameBytes(text));
            throw;
        }
        uint32_t slot;
        if (!freeSlots.empty()) {
            slot = freeSlots.back();
            freeSlots.pop_back();
        } else {
            slot = uint32_t(all.size());
            all.push_back(nullptr);
        }
        ESName* n = made.release();
        n->index = slot;
        n->serial = nextSerial++;
        all[slot] = n;
        if (computed) {
            ++collectable;
            collectableChars += text.size();
            ++madeSinceSweep;
            charsSinceSweep += text.size();
            ESNameCollectionWanted = ESNameCollectionWanted || Due();
        }
        return n;
    }
    bool Due() const
    {
        // Amortised: a sweep costs about as much as the names kept, so wait
        // until as many were made (or as many characters) as were kept.
        constexpr size_t kMinNames = 20000;
        constexpr qint64 kMinChars = 8 * 1024 * 1024;
        if (ESCollectAlways())
            return madeSinceSweep > 0;
        return madeSinceSweep >= std::max(kMinNames, keptAtSweep)
            || charsSinceSweep >= std::max(kMinChars, keptCharsAtSweep);
    }
    size_t Sweep(uint32_t m)
    {
        size_t freed = 0;
        for (size_t i = 100; i < all.size(); ++i) {
            ESName* n = all[i];
            if (!n || !n->collectable || n->mark == m)
                continue;
            map.erase(n->text);
            --collectable;
            collectableChars -= n->text.size();
            freeSlots.push_back(uint32_t(i));
            all[i] = nullptr;
            ESMemoryGive(NameBytes(n->text));
            delete n;
            ++freed;
        }
        madeSinceSweep = 0;
        charsSinceSweep = 0;
        keptAtSweep = collectable;
        keptCharsAtSweep = collectableChars;
        ESNameCollectionWanted = false;
        return freed;
    }
};

ESNameTable& NameTable()
{
    static ESNameTable table;
    return table;
}

} // namespace

bool ESNameCollectionWanted = false;

const ESName* ESInternName(const QString& text)
{
    return NameTable().Intern(text, false);
}

const ESName* ESInternText(const QString& text)
{
    return NameTable().Intern(text, true);
}

const ESName* ESFindName(const QString& text)
{
    const auto& map = NameTable().map;
    const auto it = map.find(text);
    return it == map.end() ? nullptr : it->second;
}

const ESName* ESNameAt(uint32_t index)
{
    const auto& all = NameTable().all;
    return index < all.size() ? all[index] : nullptr;
}

uint32_t ESNameCount()
{
    return uint32_t(NameTable().all.size());
}

const ESName* ESIndexName(int64_t n)
{
    if (n >= 0 && n < 100)
        return NameTable().all[size_t(n)];
    return ESInternText(QString::number(n));
}

const ESName* ESFindIndexName(int64_t n)
{
    if (n >= 0 && n < 100)
        return NameTable().all[size_t(n)];
    return ESFindName(QString::number(n));
}

void ESClearNameMap()
{
    NameTable().map.clear();
}

uint32_t ESBeginNameMark()
{
    ESNameTable& table = NameTable();
    if (++table.mark == 0)
        ++table.mark; // 0 is the mark of a name never marked
    return table.mark;
}

size_t ESSweepNames(uint32_t mark)
{
    return NameTable().Sweep(mark);
}

size_t ESCollectableNameCount()
{
    return NameTable().collectable;
}

const ESFixedNames& ESNames()
{
    static const ESFixedNames names{
        ESInternName(QStringLiteral("null")),      ESInternName(QStringLiteral("true")),
        ESInternName(QStringLiteral("callee")),    ESInternName(QStringLiteral("eval")),
        ESInternName(QStringLiteral("arguments")), ESInternName(QStringLiteral("false")),
        ESInternName(QStringLiteral("length")),    ESInternName(QStringLiteral("constructor")),
        ESInternName(QStringLiteral("prototype")), ESInternName(QStringLiteral("index")),
        ESInternName(QStringLiteral("toString")),  ESInternName(QStringLiteral("valueOf")),
        ESInternName(QString()),                   ESInternName(QStringLiteral("message")),
        ESInternName(QStringLiteral("name")),      ESInternName(QStringLiteral("out of memory")),
        ESInternName(QStringLiteral("undefined")), ESInternName(QStringLiteral("object")),
        ESInternName(QStringLiteral("boolean")),   ESInternName(QStringLiteral("number")),
        ESInternName(QStringLiteral("string")),    ESInternName(QStringLiteral("function")),
    };
    return names;
}

QString ESValue::StringText() const
{
    if (kind == ES_NAME)
        return static_cast<const ESName*>(payload.pointer)->text;
    if (kind == ES_STRING)
        return *static_cast<const QString*>(payload.pointer);
    return QString();
}

bool ESValue::ToBoolean() const
{
    switch (kind) {
    case ES_UNDEFINED:
    case ES_NULL:
        return false;
    case ES_BOOLEAN:
    case ES_NUMBER:
        return payload.number != 0; // NaN is true
    case ES_OBJECT:
        return true;
    case ES_STRING:
    case ES_NAME:
        return !StringText().isEmpty();
    default:
        throw ESFatalError{QStringLiteral("bad type in toBoolean")};
    }
}

ESClosure::~ESClosure()
{
    delete code;
    ESMemoryGive(countedBytes);
}

ESObject::~ESObject()
{
    delete index_;
    if (construct != call)
        delete construct;
    delete call;
}

void ESObject::Reset()
{
    properties.clear();
    delete index_;
    index_ = nullptr;
}

void ESObject::Recycle()
{
    ESPropertyTable().swap(properties);
    delete index_;
    index_ = nullptr;
    if (construct != call)
        delete construct;
    delete call;
    call = nullptr;
    construct = nullptr;
    prototype = nullptr;
    primitive = ESValue();
    cls = nullptr;
    methodId = -1;
}

namespace {
constexpr size_t kIndexFrom = 24;
}

void ESObject::BuildIndex()
{
    auto index = std::make_unique<Index>();
    index->reserve(properties.size() * 2);
    for (size_t i = 0; i < properties.size(); ++i)
        if (properties[i].name)
            index->emplace(properties[i].name, int(i));
    index_ = index.release();
}

int ESObject::Find(const ESName* name) const
{
    if (index_) {
        const auto it = index_->find(name);
        return it == index_->end() ? -1 : it->second;
    }
    const size_t n = properties.size();
    for (size_t i = 0; i < n; ++i)
        if (properties[i].name == name)
            return int(i);
    return -1;
}

int ESObject::Append(const ESName* name, uint64_t attributes, const ESValue& value)
{
    // The index entry first: a failed allocation leaves the object as it was.
    const int at = int(properties.size());
    bool indexed = false;
    if (index_ && name)
        indexed = index_->emplace(name, at).second;
    try {
        properties.push_back(ESProperty{name, attributes, value});
        if (!index_ && properties.size() >= kIndexFrom)
            BuildIndex();
    } catch (...) {
        if (indexed)
            index_->erase(name);
        if (properties.size() > size_t(at))
            properties.pop_back();
        throw;
    }
    return at;
}

bool ESObject::DeleteProperty(const ESName* name)
{
    if (properties.empty())
        return true;
    const int at = Find(name);
    if (at < 0)
        return true;
    ESProperty& p = properties[size_t(at)];
    if (p.attributes & ES_DONTDELETE)
        return false;
    if (index_) {
        index_->erase(name);
        // A later entry of the same name (a renamed declaration never
        // reuses one, but appends may) takes over.
        for (size_t i = size_t(at) + 1; i < properties.size(); ++i)
            if (properties[i].name == name) {
                index_->emplace(name, int(i));
                break;
            }
    }
    p = ESProperty{};
    return true;
}

ESValue ESClass::Get(ESContext*, ESObject* object, const ESName* name)
{
    for (ESObject* o = object; o; o = o->prototype) {
        const int at = o->Find(name);
        if (at >= 0)
            return o->properties[size_t(at)].value;
    }
    return ESValue();
}

void ESClass::Put(ESContext*, ESObject* object, const ESName* name, const ESValue& value)
{
    const int at = object->Find(name);
    if (at >= 0) {
        ESProperty& p = object->properties[size_t(at)];
        if (!(p.attributes & ES_READONLY))
            p.value = value;
        return;
    }
    object->Append(name, 0, value);
}

void ESClass::Call(ESContext*, ESObject*, ESObject*, int, ESValue* args)
{
    args[0] = ESValue();
}

ESObject* ESClass::Construct(ESContext*, ESObject*, int, ESValue*)
{
    return nullptr;
}

ESObject* ESClass::CreateObject(ESContext* cx)
{
    return cx->NewGlobalObject(className);
}
