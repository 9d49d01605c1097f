// The built-in classes of the script engine.
#pragma once

#include "scripting/engine/ESValue.h"

// Declares the script engine's built-in classes and the helpers that put their constructors and
// methods in place. A static Install hangs functions on objects kept in the ESContext, tagging
// each with a numeric id. When script calls such a function, the class's Call switches on the
// function's methodId, reads the arguments and writes the result over args[0], so args needs room
// for one value even when argc is 0. Construct is the counterpart for new and returns the object
// itself. Several classes hand it to ESWrappingConstruct, which runs the plain call and wraps a
// primitive result.
class ESContext;

// Argument i of a native call, undefined beyond the count.
inline ESValue ESArgument(int argc, const ESValue* args, int i)
{
    // The result is a copy, so it stays valid after a native call has written its own result over
    // args[0].
    return i < argc ? args[i] : ESValue();
}
// Error "bad signature in builtin call" / "... construct".
[[noreturn]] void ESBadCall(ESContext* cx);
// Does not return, so a Construct that ends in it needs no return statement.
[[noreturn]] void ESBadConstruct(ESContext* cx);

// Installing a class with a constructor: defines the constructor on the
// global object, gives it a construct closure, and links it with its
// prototype.
ESObject* ESInstallConstructor(ESContext* cx, ESClass* cls, const char* name, const char* fullName, int length,
                               ESObject* prototype);
// Defines a method on target with the full name given.
ESObject* ESInstallMethod(ESContext* cx, ESClass* cls, ESObject* target, const char* name, const char* fullName,
                          int id, int length);

// Also supplies the methods on the object prototype, such as toString and valueOf, which consult
// the class of self to choose their answer.
class ESNativeObject : public ESClass {
public:
    // The name given to ESClass is what Object.prototype.toString prints, as in "[object Object]".
    ESNativeObject() : ESClass("Object") {}
    static void Install(ESNativeObject* cls, ESContext* cx);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override;
};

// Its constructor compiles source text passed as arguments into a new function object.
class ESNativeFunction : public ESClass {
public:
    ESNativeFunction() : ESClass("Function") {}
    static void Install(ESNativeFunction* cls, ESContext* cx);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override;
};

// The wrapping construct shared by Boolean, Number and Array: the plain call's
// result, wrapped when it is a primitive.
ESObject* ESWrappingConstruct(ESContext* cx, ESObject* function, int argc, ESValue* args);

// The plain call converts to a Boolean primitive; new wraps that primitive in an object of this
// class.
class ESNativeBoolean : public ESClass {
public:
    ESNativeBoolean() : ESClass("Boolean") {}
    static void Install(ESNativeBoolean* cls, ESContext* cx);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override
    {
        return ESWrappingConstruct(cx, function, argc, args);
    }
};

// Holds free functions such as eval and isNaN. None of them has id 0, the id of constructors, so
// Construct refuses them all.
class ESNativeGlobal : public ESClass {
public:
    ESNativeGlobal() : ESClass("global") {}
    static void Install(ESNativeGlobal* cls, ESContext* cx);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override;
};

class ESNativeArray : public ESClass {
public:
    ESNativeArray() : ESClass("Array") {}
    static void Install(ESNativeArray* cls, ESContext* cx);
    // Overridden to keep "length" in step with the elements: storing at or past the end raises it.
    void Put(ESContext* cx, ESObject* object, const ESName* name, const ESValue& value) override;
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override
    {
        // For Array the plain call already yields an object, so nothing is wrapped and that object
        // is returned as it is.
        return ESWrappingConstruct(cx, function, argc, args);
    }
};

// Base of the error kinds below, which inherit its Call, Construct and fields.
class ESNativeError : public ESClass {
public:
    ESNativeError() : ESClass("Error") {}
    static void Install(ESNativeError* cls, ESContext* cx);
    // The five kinds below Error.
    static void InstallKind(ESNativeError* cls, ESContext* cx, const char* kindName);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override;
    // A hook that does nothing here; a derived class may override it.
    virtual void OnInstalled(ESContext*) {}

    // Per instance, so each error kind has its own pair. Both are null until an object is
    // assigned.
    ESObject* prototype = nullptr;
    ESObject* constructor = nullptr;
};

// This type and the four after it add no members and keep the class name "Error", so
// Object.prototype.toString prints "[object Error]" for them too.
class ESNativeEvalError : public ESNativeError {};
class ESNativeRangeError : public ESNativeError {};
class ESNativeReferenceError : public ESNativeError {};
class ESNativeSyntaxError : public ESNativeError {};
class ESNativeTypeError : public ESNativeError {};

class ESNativeNumber : public ESClass {
public:
    ESNativeNumber() : ESClass("Number") {}
    static void Install(ESNativeNumber* cls, ESContext* cx);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override
    {
        // The plain call's number is wrapped with the number prototype and class held by the
        // context.
        return ESWrappingConstruct(cx, function, argc, args);
    }
};

class ESNativeMath : public ESClass {
public:
    ESNativeMath() : ESClass("Math") {}
    static void Install(ESNativeMath* cls, ESContext* cx);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override;
};

// Overrides both Get and Put, so reads and writes of properties on objects of this class go
// through its own code before any default handling.
class ESNativeString : public ESClass {
public:
    ESNativeString() : ESClass("String") {}
    static void Install(ESNativeString* cls, ESContext* cx);
    ESValue Get(ESContext* cx, ESObject* object, const ESName* name) override;
    void Put(ESContext* cx, ESObject* object, const ESName* name, const ESValue& value) override;
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override;
};

class ESNativeDate : public ESClass {
public:
    ESNativeDate() : ESClass("Date") {}
    static void Install(ESNativeDate* cls, ESContext* cx);
    void Call(ESContext* cx, ESObject* function, ESObject* self, int argc, ESValue* args) override;
    ESObject* Construct(ESContext* cx, ESObject* function, int argc, ESValue* args) override;
};

// Adds only its name; everything else is inherited from ESClass.
class ESActivation : public ESClass {
public:
    ESActivation() : ESClass("activation") {}
};
