// The error family: Error and its five kinds.
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"

// Installs Error and its further kinds as pairs of prototype and constructor, and creates the
// error objects, with or without new. InstallKind needs cx->errorClass->prototype to be set
// already, because a kind's prototype derives from it. Call simply forwards to Construct.
void ESNativeError::Install(ESNativeError* cls, ESContext* cx)
{
    ESObject* p = cx->NewObject(cx->objectPrototype, cls);
    cls->prototype = p;
    cx->PutProperty(p, ESNames().name, ESValue::Name(ESInternName(QStringLiteral("Error"))));
    cx->PutProperty(p, ESNames().message, ESValue::Name(ESNames().empty));
    cls->constructor = ESInstallConstructor(cx, cls, "Error", "Error", 1, p);
    cls->OnInstalled(cx);
}

void ESNativeError::InstallKind(ESNativeError* cls, ESContext* cx, const char* kindName)
{
    ESObject* p = cx->NewObject(cx->errorClass->prototype, cls);
    cls->prototype = p;
    cx->PutProperty(p, ESNames().name, ESValue::Name(ESInternName(QLatin1String(kindName))));
    cls->constructor = ESInstallConstructor(cx, cls, kindName, "Error", 1, p);
}

ESObject* ESNativeError::Construct(ESContext* cx, ESObject* function, int argc, ESValue* args)
{
    if (function->methodId != 0)
        ESBadConstruct(cx);
    // The class is the shared errorClass for any kind, so only the prototype tells kinds apart.
    // Without a defined argument the object gets no message of its own and inherits the empty one.
    ESObject* err = cx->NewObject(prototype, cx->errorClass);
    if (argc >= 1 && args[0].kind != ES_UNDEFINED)
        cx->PutProperty(err, ESNames().message, args[0]);
    return err;
}

void ESNativeError::Call(ESContext* cx, ESObject* function, ESObject*, int argc, ESValue* args)
{
    if (function->methodId != 0)
        ESBadCall(cx);
    args[0] = ESValue::Object(Construct(cx, function, argc, args));
}
