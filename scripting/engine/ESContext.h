// One script world: value stack, global object, built-ins, object pool and
// the interpreter.
#pragma once

#include "scripting/engine/ESCode.h"
#include "scripting/engine/ESValue.h"

#include <QString>

#include <vector>

enum ESStatus { ES_NORMAL = 0, ES_THROW = 4 };

struct ESEvalResult {
    int32_t status = ES_NORMAL;
    ESValue value;
    QString text;
};

class ESNativeError;

// What a script call keeps only in the interpreter's own variables while a
// deeper call runs: the function whose code runs and the caller's scope
// chain and this. A collection during an evaluation reaches them through
// the context's list of frames.
struct ESFrameRoots {
    ESObject* function;
    ESObject* scope;
    ESObject* self;
    ESFrameRoots* outer;
};

class ESContext {
public:
    static constexpr int kStackSize = 1024;

    ESContext();
    virtual ~ESContext();
    ESContext(const ESContext&) = delete;
    ESContext& operator=(const ESContext&) = delete;

    // Asked before every function body and after every instruction.
    virtual bool ShouldContinue() { return true; }
    // Told when an evaluation that no other evaluation encloses begins.
    virtual void OutermostEvaluationStarting() {}

    // Compiles and runs a text. Script errors, and engine limits reached
    // on the way (stack exhausted, code too large), give ES_THROW with an
    // error object; nothing escapes as a C++ exception.
    ESEvalResult& Evaluate(ESEvalResult& result, const QString& fileName, const QString& source);
    // Reads a file (Latin-1) and evaluates it; false when it cannot be read.
    bool EvaluateFile(const QString& path, ESEvalResult& result);

    // The message and position of a thrown value, as "file:line: message"
    // (the file and line when the error carries them).
    QString ErrorText(const ESValue& thrown);

    // Interpreter and calls.
    void Execute(ESCode* code);
    void Invoke(ESObject* function, ESObject* self, int argc);
    void CallFunction(ESObject* function, ESObject* self, int argc, const ESValue* args, ESValue& out);
    ESObject* Construct(ESObject* function, int argc, ESValue* args);
    [[noreturn]] void ThrowError(ESObject* constructor, const QString& message);
    [[noreturn]] void ThrowTypeError(const QString& message);
    [[noreturn]] void ThrowPlainError(const QString& message);
    [[noreturn]] void ThrowRangeError(const QString& message);
    [[noreturn]] void ThrowSyntaxError(const QString& message);

    // Scope chain.
    ESObject* LookupName(const ESName* name, ESValue& out);
    void AssignName(const ESName* name, const ESValue& value);
    bool DeleteName(const ESName* name);

    // Conversions.
    void ToNumber(ESValue& v);
    double ToNumberValue(const ESValue& v);
    double ToInteger(const ESValue& v);
    int32_t ToInt32(const ESValue& v);
    uint32_t ToUint32(const ESValue& v);
    uint64_t ToUint64(const ESValue& v);
    QString ToString(const ESValue& v, int radix = 10);
    const ESName* ToName(const ESValue& v);
    void ToObject(ESValue& v);
    ESObject* ToObjectOf(const ESValue& v); // ToObject on a copy
    void ToPrimitive(ESValue& v, int hint);
    ESValue DefaultValue(ESObject* object, int hint);
    bool StrictEquals(const ESValue& a, const ESValue& b);
    bool LooseEquals(ESValue a, ESValue b);

    // Objects.
    ESObject* AllocObject();
    ESObject* NewObject(ESObject* prototype, ESClass* cls);
    ESObject* NewObjectWithValue(ESObject* prototype, ESClass* cls, const ESValue& primitive);
    ESObject* NewPlainObject() { return NewObject(objectPrototype, objectClass); }
    ESObject* ObjectFromValue(int argc, const ESValue* args);
    ESObject* NewArray(int count, const ESValue* values);
    ESObject* NewGlobalObject(const char* name);
    ESObject* DefineMethod(ESObject* target, const ESMethodDef& def, ESObject* functionPrototype, ESClass* cls);
    int32_t* GetIntArray(const ESValue& value, uint32_t& count);
    ESValue GetProperty(ESObject* object, const ESName* name);
    void PutProperty(ESObject* object, const ESName* name, const ESValue& value);
    void SetIndexedProperty(ESObject* object, int64_t index, const ESValue& value);
    ESValue GetIndexedProperty(ESObject* object, int64_t index);
    static const char* TypeofText(const ESValue& v);

    // The longest text a script may make, in UTF-16 code units (128 MiB);
    // a longer one is the RangeError "string too long", so that a runaway
    // concatenation or join ends before it exhausts memory.
    static constexpr qint64 kMaxTextLength = qint64(1) << 26;
    void CheckTextLength(qint64 length)
    {
        if (length > kMaxTextLength)
            ThrowRangeError(QStringLiteral("string too long"));
    }

    // Native loops over a length taken from script values call this per
    // step, and bulk work with the number of steps it stands for (texts:
    // ESCountTextWork). The continue check is asked each time the count
    // passes a multiple of kNativeStepsPerCheck; a false answer ends the
    // native with a script error. The count only grows, so a check can
    // tell native work from instructions.
    static constexpr uint64_t kNativeStepsPerCheck = 1024;
    void NativeLoopStep(uint64_t steps = 1)
    {
        const uint64_t before = nativeSteps;
        nativeSteps += steps;
        if (before / kNativeStepsPerCheck != nativeSteps / kNativeStepsPerCheck && !ShouldContinue())
            ThrowPlainError(QStringLiteral("script interrupted"));
    }

    // Garbage: objects no root reaches go back to the pool, and computed
    // names nothing refers to are freed. A collection runs when an
    // evaluation starts that no other evaluation anywhere encloses, and
    // between instructions of such an evaluation when no native code that
    // called back into script is on the way (objects once the engine's
    // memory has grown since the last collection, names once enough were
    // made).
    static void CollectGarbage(bool objects);
    // Objects that the host keeps pointers to beside the script's own
    // references; they and what they reach stay alive.
    std::vector<ESObject*> hostRoots;
    // Pool records in use after the last collection, and taken since.
    size_t liveObjects = 0;
    size_t objectsTaken = 0;

    // Value stack.
    void Push(const ESValue& v);
    ESValue& Pop();
    ESValue* ArgumentAt(int i);
    int AddCode(ESCode* code);

    // Registers and state (public: the interpreter, compiler and built-ins
    // work on them directly).
    ESValue tos;
    ESValue operand;
    ESValue* stack;
    int capacity = kStackSize;
    int top = 0;
    ESObject* scopeChain = nullptr;
    ESObject* objectPrototype = nullptr;
    ESObject* functionPrototype = nullptr;
    ESObject* stringPrototype = nullptr;
    ESObject* numberPrototype = nullptr;
    ESObject* booleanPrototype = nullptr;
    ESObject* arrayPrototype = nullptr;
    ESObject* datePrototype = nullptr;
    ESObject* global = nullptr;
    ESObject* self = nullptr; // this
    ESValue* argumentBase = nullptr;
    int argumentCount = 0;
    // The argument count of the running native call before padding.
    int nativeArgumentCount = 0;

    ESClass* globalClass;
    ESClass* arrayClass;
    ESClass* functionClass;
    ESNativeError* errorClass;
    ESNativeError* evalErrorClass;
    ESClass* numberClass;
    ESClass* stringClass;
    ESClass* booleanClass;
    ESNativeError* referenceErrorClass;
    ESNativeError* rangeErrorClass;
    ESNativeError* syntaxErrorClass;
    ESNativeError* typeErrorClass;
    ESClass* dateClass;
    ESClass* objectClass;
    ESClass* mathClass;
    ESClass* activationClass;

    ESObject* allObjects = nullptr;
    ESObject* freeObjects = nullptr;
    int currentLine = 0;
    QString source;
    QString fileName;
    std::vector<ESCode*> functions;
    int evaluationDepth = 0;
    uint64_t nativeSteps = 0;
    // The script calls under way, innermost first.
    ESFrameRoots* frameRoots = nullptr;

private:
    void GrowObjectPool();
    void MarkNamesOf(uint32_t mark);
    void MarkObjects();
    void SweepObjects();
    void CollectAtSafePoint();
    ESObject* MakeError(ESObject* constructor, const QString& message);
    ESObject* MakeFatalError(const QString& message);
    // The thrown value of an evaluation ended by an engine limit.
    ESValue FailureValue(const QString& message);
    void ExecuteLoop(ESCode* code);
};

// The contexts alive in the process, the evaluations running in all of
// them, and the native calls into script code under way (collections wait
// for those).
std::vector<ESContext*>& ESLiveContexts();
int& ESActiveEvaluations();
int& ESNativeCallDepth();
bool ESObjectCollectionDue(const ESContext* cx);

// Raises "virtual machine stack too small".
[[noreturn]] void ESRaiseStackOverflow();
