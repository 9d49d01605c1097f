// Built-in Object, Function, Boolean and the global functions, and the
// installing conventions all built-ins share.
#include "scripting/engine/ESCompiler.h"
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"

#include <cmath>

// Sets up and runs the built-in Object, Function, Boolean and global functions, and provides the
// install and construct helpers for the other built-ins. Install functions define each function
// with an id; Call later switches on that id and leaves its result in args[0]. Constructors carry
// id 0, which is how Construct tells them from methods. An id without a case ends in one of the
// two errors defined first. The prototypes and the global object come from the context, so they
// must exist before an Install runs.
void ESBadCall(ESContext* cx)
{
    cx->ThrowPlainError(QStringLiteral("bad signature in builtin call"));
}

void ESBadConstruct(ESContext* cx)
{
    cx->ThrowPlainError(QStringLiteral("bad signature in builtin construct"));
}

// The fixed id 0 in the definition marks the function as a constructor. Prototype and constructor
// are linked both ways, so script can get from either to the other.
ESObject* ESInstallConstructor(ESContext* cx, ESClass* cls, const char* name, const char* fullName, int length,
                               ESObject* prototype)
{
    const ESMethodDef def{ESInternName(QLatin1String(name)), ESInternName(QLatin1String(fullName)), length, 0};
    ESObject* k = cx->DefineMethod(cx->global, def, cx->functionPrototype, cls);
    // The same closure serves both a plain call and new.
    k->construct = k->call;
    cx->PutProperty(k, ESNames().prototype, ESValue::Object(prototype));
    cx->PutProperty(prototype, ESNames().constructor, ESValue::Object(k));
    return k;
}

// The id must have a case in the Call of cls and be unique within that class. It must not be 0, or
// Construct would take the method for a constructor.
ESObject* ESInstallMethod(ESContext* cx, ESClass* cls, ESObject* target, const char* name, const char* fullName,
                          int id, int length)
{
    const ESMethodDef def{ESInternName(QLatin1String(name)), ESInternName(QLatin1String(fullName)), length, id};
    return cx->DefineMethod(target, def, cx->functionPrototype, cls);
}

ESObject* ESWrappingConstruct(ESContext* cx, ESObject* function, int argc, ESValue* args)
{
    // A method such as push shares its class with the constructor, so new on it arrives here too
    // and is refused by its id.
    if (function->methodId != 0)
        ESBadConstruct(cx);
    ESValue r;
    // The result goes to a separate value, so it can be examined by kind: new Number(5) gets 5
    // back and wraps it with the number prototype and class.
    cx->CallFunction(function, nullptr, argc, args, r);
    switch (r.kind) {
    case ES_BOOLEAN:
        return cx->NewObjectWithValue(cx->booleanPrototype, cx->booleanClass, r);
    case ES_NUMBER:
        return cx->NewObjectWithValue(cx->numberPrototype, cx->numberClass, r);
    case ES_STRING:
    case ES_NAME:
        return cx->NewObjectWithValue(cx->stringPrototype, cx->stringClass, r);
    // Array ends here, since its plain call has already made the object.
    default:
        return r.ObjectOf();
    }
}

// ------------------------------------------------------------------ Object

void ESNativeObject::Install(ESNativeObject* cls, ESContext* cx)
{
    ESObject* p = cx->objectPrototype;
    ESInstallConstructor(cx, cls, "Object", "Object", 1, p);
    ESInstallMethod(cx, cls, p, "toString", "Object.prototype.toString", 2, 0);
    ESInstallMethod(cx, cls, p, "toLocaleString", "Object.prototype.toLocaleString", 3, 0);
    ESInstallMethod(cx, cls, p, "valueOf", "Object.prototype.valueOf", 4, 0);
    ESInstallMethod(cx, cls, p, "hasOwnProperty", "Object.prototype.hasOwnProperty", 5, 1);
    ESInstallMethod(cx, cls, p, "isPrototypeOf", "Object.prototype.isPrototypeOf", 6, 1);
    ESInstallMethod(cx, cls, p, "propertyIsEnumerable", "Object.prototype.propertyIsEnumerable", 7, 1);
}

void ESNativeObject::Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args)
{
    // A copy, and undefined when there is no argument, so the cases can use it freely after
    // args[0] is overwritten.
    const ESValue v = ESArgument(argc, args, 0);
    switch (function->methodId) {
    case 0:
        // Any value but null and undefined is converted to an object. Those two, and a call
        // without arguments, are left to ObjectFromValue, as in Construct.
        if (v.kind != ES_UNDEFINED && v.kind != ES_NULL)
            args[0] = ESValue::Object(cx->ToObjectOf(v));
        else
            args[0] = ESValue::Object(cx->ObjectFromValue(argc, args));
        return;
    case 2:
    case 3:
        // Uses the class name of self, so an array gives "[object Array]"; without a self the name
        // is "Object".
        args[0] = ESValue::Name(ESInternText(QStringLiteral("[object %1]")
                                                 .arg(QLatin1String(self ? self->cls->className : "Object"))));
        return;
    case 4:
        // Only the three wrapper classes have a primitive to hand out. Any other object is its own
        // value, and a missing self gives undefined.
        if (self && (self->cls == cx->stringClass || self->cls == cx->numberClass || self->cls == cx->booleanClass))
            args[0] = self->primitive;
        else
            args[0] = self ? ESValue::Object(self) : ESValue();
        return;
    case 5:
    case 7: {
        const ESName* name = cx->ToName(v);
        // Searches self alone, without following its prototypes, so inherited properties answer
        // false in both methods.
        const int at = self ? self->Find(name) : -1;
        bool answer = at >= 0;
        // propertyIsEnumerable differs from hasOwnProperty only here: an own property marked
        // ES_DONTENUM turns the answer to false.
        if (answer && function->methodId == 7)
            answer = !(self->properties[size_t(at)].attributes & ES_DONTENUM);
        args[0] = ESValue::Boolean(answer);
        return;
    }
    case 6: {
        bool found = false;
        if (ESObject* o = v.ObjectOf())
            for (ESObject* p = o->prototype; p && !found; p = p->prototype)
                found = p == self;
        args[0] = ESValue::Boolean(found);
        return;
    }
    default:
        ESBadCall(cx);
    }
}

ESObject* ESNativeObject::Construct(ESContext* cx, ESObject* function, int argc, ESValue* args)
{
    if (function->methodId != 0)
        ESBadConstruct(cx);
    return cx->ObjectFromValue(argc, args);
}

// ---------------------------------------------------------------- Function

void ESNativeFunction::Install(ESNativeFunction* cls, ESContext* cx)
{
    ESObject* p = cx->functionPrototype;
    ESInstallConstructor(cx, cls, "Function", "Function", 1, p);
    cx->PutProperty(p, ESNames().length, ESValue::Number(1));
    ESInstallMethod(cx, cls, p, "toString", "Function.prototype.toString", 1, 0);
}

// The last argument is the body and those before it are parameters, so Function("a", "b", "return
// a + b") compiles parameters "a,b" with that body. A single argument is the body alone, and
// without arguments both texts are empty.
void ESNativeFunction::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    switch (function->methodId) {
    case 0: {
        QString parameters;
        QString body;
        if (argc >= 1) {
            for (int i = 0; i + 1 < argc; ++i) {
                const QString p = cx->ToString(args[i]);
                // The comma depends on the text gathered so far and not on i, so leading empty
                // parameter texts leave no stray comma.
                if (!parameters.isEmpty())
                    parameters += QLatin1Char(',');
                parameters += p;
            }
            body = cx->ToString(args[argc - 1]);
        }
        ESCompiler compiler(cx);
        args[0] = ESValue::Object(compiler.CompileFunction(parameters, body));
        return;
    }
    case 1:
        args[0] = ESValue::Name(ESInternName(QStringLiteral("<<function>>")));
        return;
    default:
        ESBadCall(cx);
    }
}

ESObject* ESNativeFunction::Construct(ESContext* cx, ESObject* function, int argc, ESValue* args)
{
    if (function->methodId != 0)
        ESBadConstruct(cx);
    // The arguments may lie in the value stack; the plain call writes its
    // result over the first of them, so it works on a copy.
    std::vector<ESValue> copy(args, args + argc);
    // Without arguments the copy would be empty, yet Call writes its result to the first element
    // and the return below reads it.
    copy.resize(size_t(std::max(argc, 1)));
    Call(cx, function, nullptr, argc, copy.data());
    return copy[0].ObjectOf();
}

// ----------------------------------------------------------------- Boolean

void ESNativeBoolean::Install(ESNativeBoolean* cls, ESContext* cx)
{
    ESObject* p = cx->booleanPrototype;
    ESInstallConstructor(cx, cls, "Boolean", "Boolean", 1, p);
    cx->PutProperty(p, ESNames().length, ESValue::Number(1));
    // Gives the prototype a value of its own in the field that toString and valueOf read from
    // self.
    p->primitive = ESValue::Boolean(false);
    ESInstallMethod(cx, cls, p, "toString", "Boolean.prototype.toString", 1, 0);
    ESInstallMethod(cx, cls, p, "valueOf", "Boolean.prototype.valueOf", 2, 0);
}

void ESNativeBoolean::Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args)
{
    switch (function->methodId) {
    case 0:
        // A missing argument counts as undefined and so gives false.
        args[0] = ESValue::Boolean(ESArgument(argc, args, 0).ToBoolean());
        return;
    case 1:
    case 2:
        // Checked before the primitive is read, because only an object of this class is sure to
        // hold a Boolean there.
        if (!self || self->cls != cx->booleanClass)
            cx->ThrowTypeError(QStringLiteral("Boolean.prototype.toString called on non-Boolean object"));
        args[0] = function->methodId == 1 ? ESValue::Name(ESInternText(cx->ToString(self->primitive)))
                                          : self->primitive;
        return;
    default:
        ESBadCall(cx);
    }
}

// ------------------------------------------------------------------ global

void ESNativeGlobal::Install(ESNativeGlobal* cls, ESContext* cx)
{
    ESObject* g = cx->global;
    cx->PutProperty(g, ESInternName(QStringLiteral("NaN")), ESValue::Number(ES_NAN));
    cx->PutProperty(g, ESInternName(QStringLiteral("Infinity")), ESValue::Number(ES_INFINITY));
    cx->PutProperty(g, ESInternName(QStringLiteral("undefined")), ESValue());
    // Ids start at 1, since no constructor is installed for this class.
    ESInstallMethod(cx, cls, g, "eval", "eval", 1, 1);
    ESInstallMethod(cx, cls, g, "parseInt", "parseInt", 2, 2);
    ESInstallMethod(cx, cls, g, "parseFloat", "parseFloat", 3, 1);
    ESInstallMethod(cx, cls, g, "isNaN", "isNaN", 4, 1);
    ESInstallMethod(cx, cls, g, "isFinite", "isFinite", 5, 1);
    ESInstallMethod(cx, cls, g, "load", "load", 6, 1);
}

void ESNativeGlobal::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    const ESValue v = ESArgument(argc, args, 0);
    switch (function->methodId) {
    case 1: {
        ESValue x = v;
        // A wrapper object is replaced by its primitive first, so eval(new String("1 + 1"))
        // evaluates the text. Whatever is still not a string, such as 5 or an array, is returned
        // without evaluation.
        if (ESObject* o = x.ObjectOf()) {
            if (o->cls == cx->stringClass || o->cls == cx->numberClass || o->cls == cx->booleanClass)
                x = o->primitive;
        }
        if (!x.IsString()) {
            args[0] = x;
            return;
        }
        ESEvalResult result;
        cx->Evaluate(result, QString(), x.StringText());
        args[0] = result.status == ES_NORMAL ? result.value : ESValue();
        return;
    }
    case 2: {
        bool ok = false;
        // Base 0 lets Qt read the base from the prefix, so "0x1F" gives 31.
        const qulonglong n = cx->ToString(v).toULongLong(&ok, 0);
        args[0] = ok ? ESValue::Number(double(n)) : ESValue();
        return;
    }
    case 3: {
        bool ok = false;
        const double d = cx->ToString(v).toDouble(&ok);
        args[0] = ok ? ESValue::Number(d) : ESValue();
        return;
    }
    case 4:
        args[0] = ESValue::Boolean(std::isnan(cx->ToNumberValue(v)));
        return;
    case 5: {
        const double d = cx->ToNumberValue(v);
        // False for NaN and for both infinities.
        args[0] = ESValue::Boolean(!std::isnan(d) && !std::isinf(d));
        return;
    }
    case 6: {
        ESEvalResult result;
        // False from EvaluateFile becomes the script value false, so a caller can test for it
        // without catching an error.
        if (!cx->EvaluateFile(cx->ToString(v), result)) {
            args[0] = ESValue::Boolean(false);
            return;
        }
        // An exception left by the loaded file is thrown again, so it reaches the script that
        // called load and can be told from the plain false above.
        if (result.status == ES_THROW)
            throw ESException{result.value};
        args[0] = ESValue::Boolean(true);
        return;
    }
    default:
        ESBadCall(cx);
    }
}

// Needs no look at the id, unlike the other Construct functions here, because no function of this
// class is a constructor.
ESObject* ESNativeGlobal::Construct(ESContext* cx, ESObject*, int, ESValue*)
{
    ESBadConstruct(cx);
}
