// How the plug-in script engine keeps to its limits: for each native that
// walks a long text or a large array, the time from the start of the call
// to its end under a time limit (and that time over the limit), and for an
// evaluation that drops objects by the hundred thousand, the most memory
// the engine counted beside what it keeps.
//   bench_script_limits [limit ms]
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

class LimitedScriptContext : public ESContext {
public:
    bool ShouldContinue() override { return limitMs == 0 || clock.elapsed() <= limitMs; }
    qint64 limitMs = 0;
    QElapsedTimer clock;
};

const char* const kSetup = "var s = 'ab'; while (s.length < 16777216) s += s;\n"
                           "var a = []; a.length = 100000000;\n"
                           "var statements = s.substring(0, 8000000).replace('ab', 'x;');\n";

const char* const kCalls[] = {
    "s.split('')",          "s.split('b')",         "s.replace('a', 'aa')", "s.replace('', '-')",
    "s.indexOf('c')",       "s.lastIndexOf('c')",   "s.indexOf(s.substring(0, 100000) + 'c')",
    "s.toUpperCase() + s",  "a.join()",             "a.sort()",             "a.reverse()",
    "a.slice(0)",           "a.concat([])",         "a.shift()",            "Function(statements)",
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qint64 limit = argc > 1 ? QByteArray(argv[1]).toLongLong() : 200;
    LimitedScriptContext cx;
    ESEvalResult result;
    cx.Evaluate(result, QStringLiteral("setup"), QString::fromLatin1(kSetup));
    std::printf("time limit %lld ms\n%-44s %10s %8s  %s\n", static_cast<long long>(limit), "call", "ms", "/limit",
                "result");
    for (const char* call : kCalls) {
        cx.limitMs = limit;
        cx.clock.start();
        cx.Evaluate(result, QStringLiteral("call"), QString::fromLatin1(call));
        const qint64 ms = cx.clock.elapsed();
        cx.limitMs = 0;
        const QString text = result.status == ES_NORMAL ? QStringLiteral("(ended normally)") : cx.ErrorText(result.value);
        std::printf("%-44s %10lld %8.2f  %s\n", call, static_cast<long long>(ms), double(ms) / double(limit),
                    qPrintable(text));
    }

    // Objects dropped during one evaluation: the engine's counted memory at
    // its peak beside what stays after it.
    const char* const drops[] = {
        "var keep = []; for (var i = 0; i < 1000000; i++) { var x = {a: i, b: [i]}; if (i % 1000 == 0) keep.push(x); }",
        "var fs = []; for (var i = 0; i < 1000000; i++) { var f = function () { return i; }; if (i % 1000 == 0) fs.push(f); }",
    };
    std::printf("\n%-12s %12s %12s %10s\n", "dropped", "peak MiB", "kept MiB", "seconds");
    const char* const names[] = {"{a, b: []}", "closures"};
    for (int i = 0; i < 2; ++i) {
        LimitedScriptContext fresh;
        ESContext::CollectGarbage(true);
        const int64_t base = ESMemoryInUse();
        ESResetMemoryPeak();
        QElapsedTimer t;
        t.start();
        fresh.Evaluate(result, QStringLiteral("drop"), QString::fromLatin1(drops[i]));
        const double seconds = t.elapsed() / 1000.0;
        const int64_t peak = ESMemoryPeak() - base;
        ESContext::CollectGarbage(true);
        const int64_t kept = ESMemoryInUse() - base;
        std::printf("%-12s %12.1f %12.1f %10.2f\n", names[i], peak / 1048576.0, kept / 1048576.0, seconds);
    }
    return 0;
}
