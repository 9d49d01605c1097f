// Feeds arbitrary text to the plug-in script engine: compiles and runs it in
// a context whose continue check ends the run after a budget of
// instructions, then runs a call text in the same context, as the plug-in
// host does after loading a script.
#include "scripting/engine/ESContext.h"

#include <cstddef>
#include <cstdint>

namespace {

class FuzzScriptContext : public ESContext {
public:
    bool ShouldContinue() override { return ++steps < 200000; }
    long steps = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    FuzzScriptContext cx;
    ESEvalResult result;
    cx.Evaluate(result, QStringLiteral("fuzz.js"), text);
    cx.ErrorText(result.value); // the value's or the error's text, converted as the runner does
    cx.steps = 0;
    cx.Evaluate(result, QStringLiteral("call"), QStringLiteral("update(1, 'a')"));
    cx.ErrorText(result.value);
    return 0;
}
