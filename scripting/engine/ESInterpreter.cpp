// The byte-code interpreter: one loop over a compiled function. The top of
// the evaluation stack lives in `tos`; stack[0 .. top-1] holds the rest.
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"
#include "scripting/engine/ESTextWork.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Answers with the engine's fixed names instead of making new text, so typeof allocates nothing
// and its result is an ordinary ES_NAME value. Null shares the name of objects.
const ESName* TypeofName(const ESValue& v)
{
    const ESFixedNames& names = ESNames();
    switch (v.kind) {
    case ES_UNDEFINED: return names.undefined_;
    case ES_NULL: return names.object_;
    case ES_BOOLEAN: return names.boolean_;
    case ES_NUMBER: return names.number_;
    case ES_STRING:
    case ES_NAME: return names.string_;
    // An object counts as a function exactly when it has a `call` closure, the same test the call
    // instructions make before invoking it.
    case ES_OBJECT: return v.ObjectOf()->call ? names.function_ : names.object_;
    default: return names.undefined_;
    }
}

} // namespace

namespace ESOps {

// a < b: 1 true, 0 false, -1 undefined (a NaN operand).
int Less(ESContext* cx, ESValue a, ESValue b)
{
    // Both operands are copies, so converting them leaves the caller's values alone. The left one
    // is converted first, and converting an object may run script code, so the order can be
    // observed.
    if (a.kind == ES_OBJECT)
        cx->ToPrimitive(a, ES_NUMBER);
    if (b.kind == ES_OBJECT)
        cx->ToPrimitive(b, ES_NUMBER);
    // Text order applies only when both sides are text. "10" < "9" is then true, since '1' sorts
    // before '9', while 10 < "9" goes on to the numeric comparison and is false.
    if (a.IsString() && b.IsString())
        return a.StringText() < b.StringText() ? 1 : 0;
    const double x = cx->ToNumberValue(a);
    const double y = cx->ToNumberValue(b);
    // NaN has no order, so it needs a third answer. OP_LT turns -1 into undefined, and OP_JLT
    // treats it as not less and does not jump.
    if (std::isnan(x) || std::isnan(y))
        return -1;
    return x < y ? 1 : 0;
}

// Unlike Less this gives a finished script value, which OP_LE stores in `tos` unchanged. Objects
// are reduced to primitives first, left before right.
ESValue LessOrEqual(ESContext* cx, ESValue a, ESValue b)
{
    if (a.kind == ES_OBJECT)
        cx->ToPrimitive(a, ES_NUMBER);
    if (b.kind == ES_OBJECT)
        cx->ToPrimitive(b, ES_NUMBER);
    // a <= b on texts is worked out as "b does not sort before a", so equal texts give true with a
    // single comparison.
    if (a.IsString() && b.IsString())
        return ESValue::Boolean(!(b.StringText() < a.StringText()));
    const double x = cx->ToNumberValue(a);
    const double y = cx->ToNumberValue(b);
    if (std::isnan(x) || std::isnan(y))
        return ESValue::Boolean(true);
    return ESValue::Boolean(x <= y);
}

ESValue Add(ESContext* cx, ESValue a, ESValue b)
{
    // Two numbers need no conversion. Everything below has to find out first whether this is an
    // addition or a joining of texts.
    if (a.kind == ES_NUMBER && b.kind == ES_NUMBER)
        return ESValue::Number(a.payload.number + b.payload.number);
    // No hint is passed, unlike in the comparisons, because + may end as text or as a number and
    // the object's own default has to decide.
    if (a.kind == ES_OBJECT)
        cx->ToPrimitive(a, ES_NOHINT);
    if (b.kind == ES_OBJECT)
        cx->ToPrimitive(b, ES_NOHINT);
    // One text operand is enough to join: 1 + "2" gives "12". Without any text both sides become
    // numbers, so true + 1 gives 2.
    if (a.IsString() || b.IsString()) {
        const QString left = cx->ToString(a, 10);
        const QString right = cx->ToString(b, 10);
        // The length is checked in 64 bits and before the joined text is built, so a text over the
        // limit raises its RangeError without being allocated first.
        cx->CheckTextLength(qint64(left.size()) + right.size());
        // Copying and interning a long text is work a limit must see.
        if (left.size() + right.size() >= kESTextUnitsPerStep)
            ESCountTextWork(cx, left.size() + right.size());
        // The result is interned and travels as a name. Names computed this way pile up until a
        // collection, which is why the interpreter loop asks ESNameCollectionDue between
        // instructions.
        return ESValue::Name(ESInternText(left + right));
    }
    return ESValue::Number(cx->ToNumberValue(a) + cx->ToNumberValue(b));
}

// The plain binary operators, by opcode (ADD to USHR, without X forms).
ESValue Binary(ESContext* cx, int op, const ESValue& a, const ESValue& b)
{
    switch (op) {
    case OP_ADD:
        return Add(cx, a, b);
    case OP_SUB:
        return ESValue::Number(cx->ToNumberValue(a) - cx->ToNumberValue(b));
    case OP_MUL:
        return ESValue::Number(cx->ToNumberValue(a) * cx->ToNumberValue(b));
    case OP_DIV:
        return ESValue::Number(cx->ToNumberValue(a) / cx->ToNumberValue(b));
    case OP_MOD:
        // fmod keeps the sign of the left operand, so -5 % 3 is -2. A zero divisor gives NaN
        // rather than a trap.
        return ESValue::Number(std::fmod(cx->ToNumberValue(a), cx->ToNumberValue(b)));
    case OP_BITAND:
        return ESValue::Number(cx->ToInt32(a) & cx->ToInt32(b));
    case OP_BITOR:
        return ESValue::Number(cx->ToInt32(a) | cx->ToInt32(b));
    case OP_BITXOR:
        return ESValue::Number(cx->ToInt32(a) ^ cx->ToInt32(b));
    case OP_SHL:
        // The count is masked to 0..31, since a C++ shift by the full width or more is undefined:
        // 1 << 33 shifts by 1 and gives 2. The shift itself is done unsigned to avoid signed
        // overflow, then read back as signed, so 1 << 31 gives -2147483648.
        return ESValue::Number(int32_t(uint32_t(cx->ToInt32(a)) << (cx->ToInt32(b) & 31)));
    case OP_SHR:
        return ESValue::Number(cx->ToInt32(a) >> (cx->ToInt32(b) & 31));
    case OP_USHR:
        // Differs from OP_SHR only in the unsigned left operand, which fills with zeros: -8 >> 1
        // is -4, but -8 >>> 1 is 2147483644.
        return ESValue::Number(cx->ToUint32(a) >> (cx->ToInt32(b) & 31));
    default:
        return ESValue();
    }
}

} // namespace ESOps

// Fetches one instruction at a time, decodes up to two operands and works on the context's
// registers, not on private state, so nested calls share `tos`, `stack` and `top`. Each case must
// leave the stack balanced by itself. Jump operands are absolute byte offsets in the same code. On
// return the value in `tos` is what the caller finds.
void ESContext::ExecuteLoop(ESCode* code)
{
    // These pointers are held for the whole run, nested calls included, so the code object must
    // stay alive and its vectors must not be resized meanwhile. `lines` is indexed by byte offset,
    // not by instruction number.
    const uint8_t* bytes = code->bytes.data();
    const int32_t* lines = code->lines.data();
    const int length = code->Length();
    int pc = 0;

    // The old top moves into the stack and the new value stays in `tos`. The capacity test comes
    // first, so an overflow changes neither.
    auto push = [this](const ESValue& v) {
        if (top >= capacity)
            ESRaiseStackOverflow();
        stack[top++] = tos;
        tos = v;
    };
    // Removes n values; the value below them becomes the top.
    auto popN = [this](int n) {
        // With a and b in the stack and c in `tos`, popN(1) makes b the top and popN(2) makes a
        // the top. Asking for more than is there empties the stack and leaves undefined.
        if (top >= n) {
            top -= n;
            tos = stack[top];
        } else {
            top = 0;
            tos = ESValue();
        }
    };
    // Depth 1 is the value right under `tos`. It is returned as a copy, so it survives a later
    // popN and any script that reuses the slot.
    auto below = [this](int depth) -> ESValue { return top >= depth ? stack[top - depth] : ESValue(); };
    // Arguments are numbered from `argumentBase`, and locals follow them, which is why the local
    // instructions pass argumentCount + a.
    auto slotOf = [this](int index) -> ESValue* {
        if (!argumentBase)
            return nullptr;
        // The position is checked as a 64-bit offset before a pointer is formed. An index outside
        // the stack gives null, which reads as undefined and makes writes do nothing.
        const int64_t at = int64_t(argumentBase - stack) + index;
        return at >= 0 && at < capacity ? stack + at : nullptr;
    };
    // Here variables live as properties of the activation object held in the scope node's
    // `primitive`, found by position rather than by name: arguments first, then locals. Reordering
    // those properties would redirect compiled accesses. Use the pointer at once, as adding a
    // property may move the storage.
    auto activationEntry = [this](int index) -> ESValue* {
        ESObject* activation = scopeChain ? scopeChain->primitive.ObjectOf() : nullptr;
        if (!activation || index < 0 || size_t(index) >= activation->properties.size())
            return nullptr;
        return &activation->properties[size_t(index)].value;
    };
    // Globals are reached by position too, so existing entries must keep their places for as long
    // as compiled code refers to them.
    auto globalEntry = [this](int slot) -> ESValue* {
        return size_t(slot) < global->properties.size() ? &global->properties[size_t(slot)].value : nullptr;
    };
    // All call instructions end here, so a missing or non-callable value gives the same TypeError
    // everywhere. The cases push nothing afterwards: Invoke itself has to remove the arguments and
    // leave the result in `tos`.
    auto call = [this](const ESValue& f, ESObject* thisObject, int argc) {
        ESObject* function = f.ObjectOf();
        if (!function || !function->call)
            ThrowTypeError(QStringLiteral("not a function object"));
        Invoke(function, thisObject, argc);
    };
    // Saves the top before a call instruction puts something else into `tos`. With arguments that
    // is the last one, which then lies in the stack behind the others; with none it is an
    // unrelated value that must survive the call.
    auto spill = [this]() {
        if (top >= capacity)
            ESRaiseStackOverflow();
        stack[top++] = tos;
    };
    // Changes the variable in place and leaves the evaluation stack alone. The slot becomes a
    // number first, so a variable holding "5" ends as the number 6 after an increment.
    auto step = [this](ESValue* slot, double delta) {
        if (!slot)
            return;
        ToNumber(*slot);
        slot->payload.number += delta;
    };

    for (;;) {
        // Running past the last byte ends the function just as OP_RET does, and so does an
        // instruction whose operands are cut off below.
        if (pc >= length)
            return;
        const int at = pc;
        // Set before the instruction runs, so that an error raised by it or by a native it calls
        // finds the right line.
        currentLine = lines[pc];
        const int op = bytes[pc++];
        const int size = ESOperandBytes(op);
        if (pc + size > length)
            return;
        // Operands are 16 bits with the high byte first: the bytes 1 and 44 give 300. Indexes,
        // counts and jump targets therefore reach from 0 to 65535.
        const int a = size >= 2 ? (bytes[pc] << 8) | bytes[pc + 1] : 0;
        const int b = size >= 4 ? (bytes[pc + 2] << 8) | bytes[pc + 3] : 0;
        pc += size;
        switch (op) {
        case OP_NUM:
            push(ESValue::Number(size_t(a) < code->constants.size() ? code->constants[size_t(a)] : ES_NAN));
            break;
        case OP_NUM_0: push(ESValue::Number(0)); break;
        case OP_NUM_1: push(ESValue::Number(1)); break;
        case OP_NUM_2: push(ESValue::Number(2)); break;
        case OP_NUM_3: push(ESValue::Number(3)); break;
        case OP_NUM_4: push(ESValue::Number(4)); break;
        case OP_NUM_M1: push(ESValue::Number(-1)); break;
        case OP_NULL: push(ESValue::Null()); break;
        case OP_TRUE: push(ESValue::Boolean(true)); break;
        case OP_FALSE: push(ESValue::Boolean(false)); break;
        case OP_UNDEFINED: push(ESValue()); break;
        case OP_THIS: push(ESValue::Object(self)); break;
        case OP_STR: push(ESValue::Name(code->NameRef(a))); break;
        case OP_NEW:
        case OP_NEWA: {
            const int k = op == OP_NEW ? 0 : a;
            // The constructor is in `tos` and its k arguments lie directly under it, first
            // argument lowest.
            ESObject* f = tos.ObjectOf();
            if (!f || !f->construct)
                ThrowTypeError(QStringLiteral("new must be given a constructor object"));
            if (top < k)
                ESRaiseStackOverflow();
            // Construct gets a pointer straight into the stack, so the arguments may be dropped
            // only after it has returned. The new object then replaces the constructor in `tos`.
            ESObject* made = Construct(f, k, stack + top - k);
            top -= k;
            tos = ESValue::Object(made);
            break;
        }
        case OP_DROP: popN(1); break;
        case OP_DUP: push(tos); break;
        case OP_VOID: tos = ESValue(); break;
        case OP_TYPEOF: tos = ESValue::Name(TypeofName(tos)); break;
        // Takes a snapshot of the enumerable names of the object and its prototype chain, so later
        // additions are not visited. The map is keyed by the name's serial: a name found on
        // several levels appears once, and the order follows the serials, not the objects.
        case OP_ENUM: {
            ESObject* o = ToObjectOf(tos);
            std::map<uint64_t, const ESName*> names;
            for (ESObject* p = o; p; p = p->prototype)
                for (const ESProperty& e : p->properties) {
                    NativeLoopStep();
                    if (e.name && !(e.attributes & ES_DONTENUM))
                        names.emplace(e.name->serial, e.name);
                }
            ESObject* list = NewPlainObject();
            int64_t i = 0;
            for (const auto& entry : names) {
                NativeLoopStep();
                SetIndexedProperty(list, i++, ESValue::Name(entry.second));
            }
            // The position and the count are kept as ordinary properties of the list, where
            // OP_NEXT reads and advances them.
            PutProperty(list, ESNames().index, ESValue::Number(0));
            PutProperty(list, ESNames().length, ESValue::Number(double(i)));
            tos = ESValue::Object(list);
            break;
        }
        case OP_NEXT: {
            ESObject* e = tos.ObjectOf();
            if (!e)
                throw ESFatalError{QStringLiteral("tos isn't a property object")};
            const double i = ToNumberValue(GetProperty(e, ESNames().index));
            const double n = ToNumberValue(GetProperty(e, ESNames().length));
            // With two names the index goes 0, 1, 2: the first two rounds jump to the loop body
            // with a name, the third drops the list and falls through. The name replaces the list
            // in `tos`, so the code must hold a second reference to the list for the next round.
            if (n > i) {
                PutProperty(e, ESNames().index, ESValue::Number(i + 1));
                tos = GetIndexedProperty(e, int64_t(i));
                pc = a;
            } else {
                popN(1);
            }
            break;
        }
        case OP_CLOSURE: {
            if (size_t(a) >= functions.size())
                ThrowTypeError(QStringLiteral("??"));
            ESObject* f = NewObject(functionPrototype, functionClass);
            // Code and closure belong to unique_ptrs until both are complete, so an exception on
            // the way frees them.
            std::unique_ptr<ESCode> copy(functions[size_t(a)]->Copy());
            auto closure = std::make_unique<ESClosure>();
            // Closures made in a loop each hold a copy of the code.
            const size_t bytes = sizeof(ESClosure) + copy->Footprint();
            ESMemoryTake(bytes);
            // Remembers the exact amount taken, so that the same amount can be given back when the
            // closure goes.
            closure->countedBytes = bytes;
            closure->parameterCount = copy->parameterCount;
            closure->localCount = copy->localCount;
            closure->code = copy.release();
            // Captures the scope chain in force now. This reference keeps the enclosing variables
            // alive, as the collector follows it from the function object.
            closure->scope = scopeChain;
            f->call = closure.release();
            // One closure serves both calling and `new`. The two pointers are equal, so releasing
            // the function must not free it twice.
            f->construct = f->call;
            push(ESValue::Object(f));
            PutProperty(f, ESNames().length, ESValue::Number(f->call->parameterCount));
            ESObject* proto = ObjectFromValue(0, nullptr);
            PutProperty(f, ESNames().prototype, ESValue::Object(proto));
            PutProperty(proto, ESNames().constructor, ESValue::Object(f));
            break;
        }
        case OP_MKARRAY: {
            ESObject* array = NewArray(0, nullptr);
            // An empty array takes no operands, so it is pushed on top. Storing it in `tos` as
            // below would overwrite an unrelated value.
            if (a == 0) {
                push(ESValue::Object(array));
                break;
            }
            if (top < a - 1)
                ESRaiseStackOverflow();
            SetIndexedProperty(array, a - 1, tos);
            // The last element is in `tos`, the others in the stack. For a = 3 index 2 comes from
            // `tos`, index 1 from stack[top - 1] and index 0 from stack[top - 2]; then two slots
            // are released.
            for (int i = a - 2; i >= 0; --i)
                SetIndexedProperty(array, i, stack[top - (a - 1) + i]);
            top -= a - 1;
            tos = ESValue::Object(array);
            break;
        }
        case OP_NEWOBJ: push(ESValue::Object(NewPlainObject())); break;
        case OP_WITH: {
            ESObject* o = ToObjectOf(tos);
            popN(1);
            // Scope nodes are pool objects linked through `prototype`, with the object to search
            // in `primitive`. OP_ENDWITH undoes this by stepping to the node's prototype.
            ESObject* node = AllocObject();
            node->prototype = scopeChain;
            node->primitive = ESValue::Object(o);
            scopeChain = node;
            break;
        }
        case OP_ENDWITH:
            if (scopeChain)
                scopeChain = scopeChain->prototype;
            break;
        case OP_INITF: {
            const ESValue v = tos;
            popN(1);
            // The object stays in `tos` after the value is removed, so a literal with several
            // fields can run one OP_INITF after another.
            if (ESObject* o = tos.ObjectOf())
                PutProperty(o, code->NameRef(a), v);
            break;
        }
        case OP_CALLW: {
            spill();
            ESValue f;
            // The object in which the name was found becomes `this` for the call.
            ESObject* found = LookupName(code->NameRef(a), f);
            tos = f;
            call(f, found, b);
            break;
        }
        case OP_CALLF: {
            ESObject* o = ToObjectOf(tos);
            // The receiver sits in `tos` above the arguments, so no spill is needed. Writing the
            // converted object back makes `this` the same object that the property is read from.
            tos = ESValue::Object(o);
            call(GetProperty(o, code->NameRef(a)), o, b);
            break;
        }
        case OP_CALLG: {
            spill();
            const ESValue* f = globalEntry(a);
            tos = ESValue::Object(global);
            call(f ? *f : ESValue(), global, b);
            break;
        }
        case OP_CALLA:
        case OP_CALLAM:
        case OP_CALLL:
        case OP_CALLLM: {
            const ESValue* f = op == OP_CALLA    ? slotOf(a)
                               : op == OP_CALLAM ? activationEntry(a)
                               : op == OP_CALLL  ? slotOf(argumentCount + a)
                                                 : activationEntry(argumentCount + a);
            // Copied before anything moves, because f may point into the very stack that the spill
            // and the call write to.
            const ESValue function = f ? *f : ESValue();
            spill();
            tos = ESValue::Object(global);
            call(function, global, b);
            break;
        }
        case OP_CALLX: {
            // Key on top, receiver under it, arguments below. Removing the key leaves the
            // receiver's place in `tos`, so the layout matches OP_CALLF when the call starts.
            const ESValue x = tos;
            const ESValue ov = below(1);
            popN(1);
            const ESName* key = ESInternText(ToString(x, 10));
            ESObject* o = ToObjectOf(ov);
            tos = ESValue::Object(o);
            call(GetProperty(o, key), o, a);
            break;
        }
        case OP_GETW: {
            ESValue v;
            LookupName(code->NameRef(a), v);
            push(v);
            break;
        }
        case OP_GETF:
            tos = GetProperty(ToObjectOf(tos), code->NameRef(a));
            break;
        case OP_GETG: {
            const ESValue* v = globalEntry(a);
            push(v ? *v : ESValue());
            break;
        }
        case OP_GETA:
        case OP_GETL:
        case OP_GETAM:
        case OP_GETLM: {
            const ESValue* v = op == OP_GETA    ? slotOf(a)
                               : op == OP_GETL  ? slotOf(argumentCount + a)
                               : op == OP_GETAM ? activationEntry(a)
                                                : activationEntry(argumentCount + a);
            push(v ? *v : ESValue());
            break;
        }
        case OP_GETX: {
            const ESValue x = tos;
            const ESValue o = below(1);
            popN(1);
            ESObject* object = ToObjectOf(o);
            tos = GetProperty(object, ToName(x));
            break;
        }
        // Assignments consume their value and leave no result. Code that needs the value of an
        // assignment has to duplicate it beforehand.
        case OP_PUTW: {
            const ESValue v = tos;
            popN(1);
            AssignName(code->NameRef(a), v);
            break;
        }
        case OP_PUTF: {
            const ESValue o = tos;
            const ESValue v = below(1);
            popN(2);
            PutProperty(ToObjectOf(o), code->NameRef(a), v);
            break;
        }
        case OP_PUTG:
        case OP_PUTA:
        case OP_PUTL:
        case OP_PUTAM:
        case OP_PUTLM: {
            const ESValue v = tos;
            popN(1);
            ESValue* slot = op == OP_PUTG    ? globalEntry(a)
                            : op == OP_PUTA  ? slotOf(a)
                            : op == OP_PUTL  ? slotOf(argumentCount + a)
                            : op == OP_PUTAM ? activationEntry(a)
                                             : activationEntry(argumentCount + a);
            // A slot that does not exist drops the write silently, matching the reads, which give
            // undefined.
            if (slot)
                *slot = v;
            break;
        }
        case OP_PUTX: {
            const ESValue x = tos;
            const ESValue o = below(1);
            const ESValue v = below(2);
            popN(3);
            ESObject* object = ToObjectOf(o);
            PutProperty(object, ToName(x), v);
            break;
        }
        case OP_ADD: case OP_SUB: case OP_MUL: case OP_DIV: case OP_MOD: case OP_BITAND: case OP_BITOR:
        case OP_BITXOR: case OP_SHL: case OP_SHR: case OP_USHR: {
            // Both operands are copied out first, since a conversion inside Binary may run script
            // that uses `tos` and the stack.
            const ESValue right = tos;
            const ESValue left = below(1);
            if (op == OP_ADD && left.kind == ES_NUMBER && right.kind == ES_NUMBER) {
                popN(1);
                tos = ESValue::Number(left.payload.number + right.payload.number);
                break;
            }
            popN(1);
            tos = ESOps::Binary(this, op, left, right);
            break;
        }
        case OP_ADDX: case OP_SUBX: case OP_MULX: case OP_DIVX: case OP_MODX: case OP_BITANDX: case OP_BITORX:
        case OP_BITXORX: case OP_SHLX: case OP_SHRX: case OP_USHRX: {
            const ESValue x = tos;
            const ESValue o = below(1);
            const ESValue r = below(2);
            popN(2);
            // Key and object are converted once and used for both the read and the write, so a
            // conversion with side effects does not run twice.
            const ESName* key = ToName(x);
            ESObject* object = ToObjectOf(o);
            const ESValue current = GetProperty(object, key);
            // Relies on each X opcode standing directly after its plain form in the opcode list;
            // an opcode put between them would select the wrong operator. With a current value of
            // 5 and an operand of 3, OP_ADDX writes 8 and leaves 8 in `tos`.
            const ESValue result = ESOps::Binary(this, op - 1, current, r);
            PutProperty(object, key, result);
            tos = result;
            break;
        }
        case OP_INCG: step(globalEntry(a), 1); break;
        case OP_INCA: step(slotOf(a), 1); break;
        case OP_INCL: step(slotOf(argumentCount + a), 1); break;
        case OP_INCM: step(activationEntry(a), 1); break;
        case OP_INCLM: step(activationEntry(argumentCount + a), 1); break;
        case OP_DECG: step(globalEntry(a), -1); break;
        case OP_DECA: step(slotOf(a), -1); break;
        case OP_DECL: step(slotOf(argumentCount + a), -1); break;
        case OP_DECAM: step(activationEntry(a), -1); break;
        case OP_DECLM: step(activationEntry(argumentCount + a), -1); break;
        case OP_PREINCX: case OP_POSTINCX: case OP_PREDECX: case OP_POSTDECX: {
            const ESName* name = ToName(tos);
            ESValue v;
            LookupName(name, v);
            ToNumber(v);
            // The old value is taken after the conversion, so a postfix form on "5" yields the
            // number 5, not the text, and stores 6. The prefix form yields 6.
            const double old = v.payload.number;
            const double now = old + ((op == OP_PREINCX || op == OP_POSTINCX) ? 1 : -1);
            AssignName(name, ESValue::Number(now));
            tos = ESValue::Number((op == OP_PREINCX || op == OP_PREDECX) ? now : old);
            break;
        }
        case OP_PREINCP: case OP_POSTINCP: case OP_PREDECP: case OP_POSTDECP: {
            const ESValue x = tos;
            const ESValue o = below(1);
            popN(1);
            const ESName* key = ToName(x);
            ESObject* object = ToObjectOf(o);
            const double old = ToNumberValue(GetProperty(object, key));
            const double now = old + ((op == OP_PREINCP || op == OP_POSTINCP) ? 1 : -1);
            PutProperty(object, key, ESValue::Number(now));
            tos = ESValue::Number((op == OP_PREINCP || op == OP_PREDECP) ? now : old);
            break;
        }
        case OP_DELETEW:
            push(ESValue::Boolean(DeleteName(code->NameRef(a))));
            break;
        case OP_DELETEX: {
            const ESValue x = tos;
            const ESValue o = below(1);
            popN(1);
            ESObject* object = ToObjectOf(o);
            tos = ESValue::Boolean(object->DeleteProperty(ToName(x)));
            break;
        }
        case OP_LT: case OP_LE: case OP_EQ: case OP_NE: case OP_IDENTITY: case OP_NIDENTITY: {
            const ESValue right = tos;
            const ESValue left = below(1);
            popN(1);
            switch (op) {
            case OP_LT: {
                const int r = ESOps::Less(this, left, right);
                tos = r < 0 ? ESValue() : ESValue::Boolean(r == 1);
                break;
            }
            case OP_LE: tos = ESOps::LessOrEqual(this, left, right); break;
            case OP_EQ: tos = ESValue::Boolean(LooseEquals(left, right)); break;
            case OP_NE: tos = ESValue::Boolean(!LooseEquals(left, right)); break;
            case OP_IDENTITY: tos = ESValue::Boolean(StrictEquals(left, right)); break;
            default: tos = ESValue::Boolean(!StrictEquals(left, right)); break;
            }
            break;
        }
        case OP_LOGNOT: tos = ESValue::Boolean(!tos.ToBoolean()); break;
        case OP_BITNOT: tos = ESValue::Number(~ToInt32(tos)); break;
        case OP_POS: ToNumber(tos); break;
        case OP_NEG: ToNumber(tos); tos.payload.number = -tos.payload.number; break;
        case OP_LOGAND:
            // The deciding operand is the result: 0 && x jumps with 0 still in `tos`. Only when
            // the right side must be evaluated is the left one dropped. OP_LOGOR mirrors this.
            if (tos.ToBoolean())
                popN(1);
            else
                pc = a;
            break;
        case OP_LOGOR:
            if (tos.ToBoolean())
                pc = a;
            else
                popN(1);
            break;
        case OP_J: pc = a; break;
        case OP_JT:
        case OP_JF: {
            const bool truth = tos.ToBoolean();
            popN(1);
            // One test covers both opcodes: OP_JT jumps on true, OP_JF on false. The condition is
            // removed either way.
            if (truth == (op == OP_JT))
                pc = a;
            break;
        }
        case OP_JT_DROP:
            // A taken jump also drops the value under the condition; otherwise that value stays on
            // top for the code that follows.
            if (tos.ToBoolean()) {
                popN(2);
                pc = a;
            } else {
                popN(1);
            }
            break;
        case OP_JLT: {
            const ESValue right = tos;
            const ESValue left = below(1);
            popN(2);
            bool less;
            if (left.kind == ES_NUMBER && right.kind == ES_NUMBER)
                less = left.payload.number < right.payload.number;
            else
                less = ESOps::Less(this, left, right) == 1;
            if (less)
                pc = a;
            break;
        }
        case OP_RET:
            return;
        case OP_RETU:
            // Gives the caller a defined result. OP_RET instead leaves whatever is in `tos` as the
            // result.
            push(ESValue());
            return;
        default: {
            int next = 0;
            // Uses `at`, as `pc` has already moved past the operands. The listing is flushed
            // before the exception leaves the loop.
            std::fputs(qPrintable(ESListInstruction(global, *code, at, &next)), stdout);
            std::fflush(stdout);
            ThrowTypeError(QStringLiteral("??"));
        }
        }
        // Every jump passes here, so an endless script loop can be ended by the host. It is an
        // ordinary return, not a script error.
        if (!ShouldContinue())
            return;
        // Only between instructions are all live values in places the collector looks at. Inside a
        // case, operands may exist only in C++ locals, so collecting there could recycle an object
        // in use.
        if (ESNameCollectionDue() || ESMemoryCollectionWanted)
            CollectAtSafePoint();
    }
}
