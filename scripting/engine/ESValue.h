// Values, interned names, pooled objects and the class interface of the
// plug-in script engine.
#pragma once

#include "scripting/engine/ESMemory.h"

#include <QString>

#include <cstdint>
#include <unordered_map>
#include <vector>

class ESContext;
class ESObject;
class ESClass;
struct ESCode;

enum ESKind : int32_t {
    ES_UNDEFINED = 0,
    ES_NULL = 1,
    ES_BOOLEAN = 2,
    ES_NUMBER = 3,
    ES_STRING = 4,
    ES_OBJECT = 5,
    ES_NOHINT = 6, // a conversion hint only, never a kind
    ES_NAME = 7,
};

// One interned text; exactly one per distinct text in the process, so names
// compare by pointer. Names of properties and identifiers stay for the life
// of the process; texts computed by scripts (concatenations, method results,
// large index names) are collectable: a collection frees those that no
// script value or property of any live context refers to.
struct ESName {
    uint32_t index; // slot in the table; a freed name's slot is reused
    QString text;
    uint64_t serial = 0; // creation order, never reused
    bool collectable = false;
    mutable uint32_t mark = 0;
};

struct ESValue {
    int32_t kind = ES_UNDEFINED;
    union {
        double number;
        const void* pointer;
    } payload{0.0};

    static ESValue Undefined() { return ESValue(); }
    static ESValue Null()
    {
        ESValue v;
        v.kind = ES_NULL;
        return v;
    }
    static ESValue Boolean(bool b)
    {
        ESValue v;
        v.kind = ES_BOOLEAN;
        v.payload.number = b ? 1.0 : 0.0;
        return v;
    }
    static ESValue Number(double d)
    {
        ESValue v;
        v.kind = ES_NUMBER;
        v.payload.number = d;
        return v;
    }
    static ESValue Name(const ESName* n)
    {
        ESValue v;
        v.kind = ES_NAME;
        v.payload.pointer = n;
        return v;
    }
    static ESValue Object(const ESObject* o)
    {
        ESValue v;
        v.kind = ES_OBJECT;
        v.payload.pointer = o;
        return v;
    }
    // An ES_STRING points at a text that lives as long as the process.
    static ESValue String(const QString* text)
    {
        ESValue v;
        v.kind = ES_STRING;
        v.payload.pointer = text;
        return v;
    }

    bool IsString() const { return kind == ES_STRING || kind == ES_NAME; }
    bool IsObject() const { return kind == ES_OBJECT; }
    double NumberValue() const { return payload.number; }
    ESObject* ObjectOf() const
    {
        return kind == ES_OBJECT ? static_cast<ESObject*>(const_cast<void*>(payload.pointer)) : nullptr;
    }
    const ESName* NameOf() const { return kind == ES_NAME ? static_cast<const ESName*>(payload.pointer) : nullptr; }
    QString StringText() const;
    bool ToBoolean() const;
};

// Attribute bits of a property entry.
enum : uint64_t {
    ES_READONLY = 1,
    ES_DONTENUM = 2,
    ES_DONTDELETE = 4,
    ES_PARAMETER = 8,
};

struct ESProperty {
    const ESName* name = nullptr; // null: a deleted entry (a hole)
    uint64_t attributes = 0;
    ESValue value;
};

// The process-wide name table.
const ESName* ESInternName(const QString& text);
// A computed string value: the existing name of the text, or a new
// collectable one.
const ESName* ESInternText(const QString& text);
// The existing name of the text; null when there is none.
const ESName* ESFindName(const QString& text);
// The name of an index when it exists; null when no property can have it.
const ESName* ESFindIndexName(int64_t n);
const ESName* ESNameAt(uint32_t index); // null beyond the table
uint32_t ESNameCount();
const ESName* ESIndexName(int64_t n);
void ESClearNameMap();

// Collection of unreferenced computed names (driven by ESContext).
// True once enough collectable names were made since the last sweep (read
// after every instruction, so a plain flag).
extern bool ESNameCollectionWanted;
inline bool ESNameCollectionDue()
{
    return ESNameCollectionWanted;
}
// Starts a marking pass and gives its mark.
uint32_t ESBeginNameMark();
inline void ESMarkName(const ESName* name, uint32_t mark)
{
    if (name && name->collectable)
        name->mark = mark;
}
// Frees the collectable names without the mark; the number freed.
size_t ESSweepNames(uint32_t mark);
// Collectable names alive now.
size_t ESCollectableNameCount();
// QUELT_SCRIPT_COLLECT_ALWAYS set in the environment: collect at every
// chance, so that a value the collector cannot see fails at once.
bool ESCollectAlways();
// Frequently used names, made once.
struct ESFixedNames {
    const ESName* null_;
    const ESName* true_;
    const ESName* callee;
    const ESName* eval;
    const ESName* arguments;
    const ESName* false_;
    const ESName* length;
    const ESName* constructor;
    const ESName* prototype;
    const ESName* index;
    const ESName* toString;
    const ESName* valueOf;
    const ESName* empty;
    const ESName* message;
    const ESName* name;
    const ESName* outOfMemory;
    // The texts of typeof.
    const ESName* undefined_;
    const ESName* object_;
    const ESName* boolean_;
    const ESName* number_;
    const ESName* string_;
    const ESName* function_;
};
const ESFixedNames& ESNames();

struct ESClosure {
    int32_t parameterCount = 0;
    int32_t localCount = 0;
    ESCode* code = nullptr; // null for a native function; owned
    ESObject* scope = nullptr;
    // The engine memory counted for the closure and its code (ESMemory.h),
    // given back when it goes.
    size_t countedBytes = 0;
    ~ESClosure();
};

using ESPropertyTable = std::vector<ESProperty, ESCountingAllocator<ESProperty>>;

class ESObject {
public:
    ESObject* prototype = nullptr;
    ESValue primitive;
    ESClosure* call = nullptr;
    ESClosure* construct = nullptr;
    ESClass* cls = nullptr;
    ESPropertyTable properties;
    int32_t methodId = -1;
    ESObject* nextFree = nullptr;
    ESObject* nextAllocated = nullptr;
    bool marked = false; // reached by the last collection's marking

    ~ESObject();

    // Position of the own entry with this name, -1 when absent.
    int Find(const ESName* name) const;
    // Appends an entry and returns its position.
    int Append(const ESName* name, uint64_t attributes, const ESValue& value);
    // Deletion rules: a DONTDELETE entry stays (false); otherwise a hole.
    bool DeleteProperty(const ESName* name);
    // Forgets all entries (the object is reused by the pool only at shutdown).
    void Reset();
    // Back to the state of a fresh pool record: no entries, links,
    // closures or class.
    void Recycle();

private:
    // Objects with many entries (arrays) find names through an index.
    using Index = std::unordered_map<const ESName*, int, std::hash<const ESName*>, std::equal_to<const ESName*>,
                                     ESCountingAllocator<std::pair<const ESName* const, int>>>;
    Index* index_ = nullptr;
    void BuildIndex();
};

class ESClass {
public:
    explicit ESClass(const char* name) : className(name) {}
    virtual ~ESClass() = default;
    virtual ESValue Get(ESContext* cx, ESObject* object, const ESName* name);
    virtual void Put(ESContext* cx, ESObject* object, const ESName* name, const ESValue& value);
    virtual bool ReservedTest1() { return false; }
    virtual bool ReservedTest2() { return false; }
    virtual bool RemoveProperty(ESContext*, ESObject*, const ESName*) { return false; }
    virtual ESValue ReservedValue() { return ESValue(); }
    // Writes the result into args[0] (the free slot also when argc is 0).
    virtual void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args);
    virtual ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args);
    virtual ESObject* CreateObject(ESContext* cx);

    const char* className;
};

struct ESMethodDef {
    const ESName* name;
    const ESName* fullName;
    int32_t length;
    int32_t methodId;
    uint8_t flags = 0;
    const char* help = nullptr;
};

// A script error: the thrown value.
struct ESException {
    ESValue value;
};

// A broken engine state or an exhausted engine limit.
struct ESFatalError {
    QString message;
};

extern const double ES_NAN;
extern const double ES_INFINITY;
