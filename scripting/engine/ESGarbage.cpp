// Collection of unreachable pooled objects and of computed names that no
// live value refers to. Plug-in scripts run for a whole debug session and
// build task texts and arrays at every halt; without this the pool and the
// name table grow for as long as the program runs.
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"

#include <algorithm>
#include <vector>

namespace {

// An object collection is worth its walk once as many records were taken
// as were alive after the last one.
constexpr size_t kMinObjectsBetweenCollections = 4096;

void MarkValueName(const ESValue& v, uint32_t mark)
{
    if (v.kind == ES_NAME)
        ESMarkName(v.NameOf(), mark);
}

} // namespace

std::vector<ESContext*>& ESLiveContexts()
{
    static std::vector<ESContext*> contexts;
    return contexts;
}

int& ESActiveEvaluations()
{
    static int count = 0;
    return count;
}

int& ESNativeCallDepth()
{
    static int depth = 0;
    return depth;
}

void ESContext::MarkNamesOf(uint32_t mark)
{
    // Every pool record counts, reachable or not: the names of an object
    // that is garbage but not yet swept are kept one round longer.
    for (ESObject* o = allObjects; o; o = o->nextAllocated) {
        MarkValueName(o->primitive, mark);
        for (const ESProperty& p : o->properties) {
            ESMarkName(p.name, mark);
            MarkValueName(p.value, mark);
        }
    }
    for (int i = 0; i < capacity; ++i)
        MarkValueName(stack[i], mark);
    MarkValueName(tos, mark);
    MarkValueName(operand, mark);
}

void ESContext::MarkObjects()
{
    for (ESObject* o = allObjects; o; o = o->nextAllocated)
        o->marked = false;
    std::vector<ESObject*> work;
    auto reach = [&work](ESObject* o) {
        if (o && !o->marked) {
            o->marked = true;
            work.push_back(o);
        }
    };
    auto reachValue = [&reach](const ESValue& v) { reach(v.ObjectOf()); };
    for (ESObject* root : {global, objectPrototype, functionPrototype, stringPrototype, numberPrototype,
                           booleanPrototype, arrayPrototype, datePrototype, self, scopeChain})
        reach(root);
    for (ESNativeError* cls :
         {errorClass, evalErrorClass, referenceErrorClass, rangeErrorClass, syntaxErrorClass, typeErrorClass}) {
        reach(cls->prototype);
        reach(cls->constructor);
    }
    for (ESObject* root : hostRoots)
        reach(root);
    for (const ESFrameRoots* frame = frameRoots; frame; frame = frame->outer) {
        reach(frame->function);
        reach(frame->scope);
        reach(frame->self);
    }
    for (int i = 0; i < capacity; ++i)
        reachValue(stack[i]);
    reachValue(tos);
    reachValue(operand);
    while (!work.empty()) {
        ESObject* o = work.back();
        work.pop_back();
        reach(o->prototype);
        reachValue(o->primitive);
        if (o->call)
            reach(o->call->scope);
        if (o->construct)
            reach(o->construct->scope);
        for (const ESProperty& p : o->properties)
            reachValue(p.value);
    }
}

void ESContext::SweepObjects()
{
    freeObjects = nullptr;
    size_t live = 0;
    for (ESObject* o = allObjects; o; o = o->nextAllocated) {
        if (o->marked) {
            ++live;
            continue;
        }
        o->Recycle();
        o->nextFree = freeObjects;
        freeObjects = o;
    }
    liveObjects = live;
    objectsTaken = 0;
}

void ESContext::CollectGarbage(bool objects)
{
    std::vector<ESContext*>& contexts = ESLiveContexts();
    if (objects) {
        for (ESContext* cx : contexts) {
            // Stack slots above the top are left over from earlier calls.
            for (int i = std::max(cx->top, 0); i < cx->capacity; ++i)
                cx->stack[i] = ESValue();
            cx->MarkObjects();
            cx->SweepObjects();
        }
    }
    const uint32_t mark = ESBeginNameMark();
    for (ESContext* cx : contexts)
        cx->MarkNamesOf(mark);
    ESSweepNames(mark);
    if (objects)
        ESMemoryCollected();
}

void ESContext::CollectAtSafePoint()
{
    // Only this evaluation runs and no native frame holds values the
    // collector cannot see: between instructions, every value in use is on
    // the stack, in a register, in a property or in a frame's roots.
    if (ESActiveEvaluations() != 1 || ESNativeCallDepth() != 0)
        return;
    bool objects = ESMemoryCollectionDue();
    for (const ESContext* cx : ESLiveContexts())
        objects = objects || ESObjectCollectionDue(cx);
    if (objects || ESNameCollectionDue())
        CollectGarbage(objects);
}

bool ESCollectAlways()
{
    static const bool always = qEnvironmentVariableIsSet("QUELT_SCRIPT_COLLECT_ALWAYS");
    return always;
}

bool ESObjectCollectionDue(const ESContext* cx)
{
    if (ESCollectAlways())
        return cx->objectsTaken > 0;
    return cx->objectsTaken >= std::max(kMinObjectsBetweenCollections, cx->liveObjects);
}
