#pragma once
// What the script objects of the plug-in host share: installing an object
// with its native methods on the global object, and the argument error
// reports.
#include "scripting/engine/ESValue.h"

#include <QString>

#include <initializer_list>

struct ScriptObjectMethod {
    const char* name;
    int32_t id;
    int32_t length;
};

// A plain object stored on the global object under objectName, with the
// methods defined on it in order (full names "<objectName>.prototype.<name>"),
// cls answering their calls.
ESObject* InstallScriptObject(ESContext* cx, ESClass* cls, const char* objectName,
                              std::initializer_list<ScriptObjectMethod> methods);

// Reports through the plug-in host with the calling context.
void ReportScriptArgumentError(ESContext* cx, const QString& text);
// "invalid number of function argument(s)".
void ReportInvalidArgumentCount(ESContext* cx);
// "function argument <position> has invalid type <kind name>".
void ReportInvalidArgumentType(ESContext* cx, int position, const ESValue& value);
// "function not implemented <full name>".
void ReportMethodNotImplemented(ESContext* cx, ESObject* function);
