/*
 * Builds the script objects of the plug-in host and words their argument errors. The report
 * helpers compose a text and pass it to ReportScriptArgumentError, which hands it to the script
 * manager together with the calling context.
 */
#include "scripting/plugins/ScriptObjectSupport.h"

#include "scripting/engine/ESContext.h"
#include "scripting/plugins/CJavaScriptDebugClass.h"
#include "scripting/plugins/CJavaScriptManager.h"

ESObject* InstallScriptObject(ESContext* cx, ESClass* cls, const char* objectName,
                              std::initializer_list<ScriptObjectMethod> methods)
{
    ESObject* object = cx->NewObject(cx->objectPrototype, cx->objectClass);
    cx->global->cls->Put(cx, cx->global, ESInternName(QLatin1String(objectName)), ESValue::Object(object));
    // Each method gets two names: with objectName "Threads" and method "Add", the property is
    // "Add" and the full name "Threads.prototype.Add".
    const QString prefix = QLatin1String(objectName) + QStringLiteral(".prototype.");
    for (const ScriptObjectMethod& m : methods) {
        const QString name = QLatin1String(m.name);
        const ESMethodDef def{ESInternName(name), ESInternName(prefix + name), m.length, m.id};
        cx->DefineMethod(object, def, cx->functionPrototype, cls);
    }
    return object;
}

void ReportScriptArgumentError(ESContext* cx, const QString& text)
{
    CJavaScriptManager::Instance()->ReportError(cx, text);
}

void ReportInvalidArgumentCount(ESContext* cx)
{
    ReportScriptArgumentError(cx, QStringLiteral("invalid number of function argument(s)"));
}

void ReportInvalidArgumentType(ESContext* cx, int position, const ESValue& value)
{
    ReportScriptArgumentError(cx, QStringLiteral("function argument ") + QString::number(position)
                                      + QStringLiteral(" has invalid type ") + GetValueKindName(value));
}

void ReportMethodNotImplemented(ESContext* cx, ESObject* function)
{
    // The function object's primitive value supplies the name shown in the message, so the caller
    // passes only the function.
    ReportScriptArgumentError(cx, QStringLiteral("function not implemented ") + cx->ToString(function->primitive));
}
