// Instructions per second of the plug-in script engine on five workloads
// (an arithmetic loop, string building, a sort of numbers, property access
// and recursion), beside node --jitless running the same scripts (node's
// figure is the engine's instruction count over node's time; node's start-up
// is not timed), and how many times node's time ours is.
//   bench_script_engine [iterations]
#include "scripting/engine/ESContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

class CountingScriptContext : public ESContext {
public:
    bool ShouldContinue() override
    {
        ++instructions;
        return true;
    }
    long long instructions = 0;
};

struct BenchScript {
    const char* name;
    const char* text;
};

// %1 is the number of iterations.
const BenchScript kScripts[] = {
    {"arithmetic",
     "function run(n) {\n"
     "  var t = 0;\n"
     "  for (var i = 0; i < n; i++) {\n"
     "    t = (t + i * 3) % 1000003;\n"
     "    if (t & 1) t = t + 1; else t = t ^ 5;\n"
     "  }\n"
     "  return t;\n"
     "}\n"
     "run(%1)\n"},
    // Short texts as a plug-in builds them for task rows, joined into
    // lines of about 200 characters.
    {"strings",
     "var total = 0, line = '';\n"
     "for (var i = 0; i < %1; i++) {\n"
     "  line += 'x' + (i % 10);\n"
     "  if (line.length > 200) { total += line.length; line = ''; }\n"
     "}\n"
     "total + line.length\n"},
    // A tenth as many numbers, sorted with a comparison function.
    {"sort",
     "var a = [], x = 12345, n = %1 / 10;\n"
     "for (var i = 0; i < n; i++) { x = (x * 16807) % 2147483647; a[i] = x % 100000; }\n"
     "a.sort(function (p, q) { return p - q; });\n"
     "a[0] + ',' + a[n >> 1] + ',' + a[n - 1]\n"},
    {"property",
     "var o = {a: 1, b: 2, c: 3}, arr = [1, 2, 3, 4, 5, 6, 7, 8];\n"
     "for (var i = 0; i < %1; i++) {\n"
     "  o.a = o.b + o.c;\n"
     "  o.c = o.a - arr[i & 7];\n"
     "  arr[i & 7] = o.c & 255;\n"
     "  o.b = arr[(i + 1) & 7];\n"
     "}\n"
     "o.a + o.c\n"},
    // fib(20) takes 21,891 calls; once per 100,000 iterations.
    {"recursion",
     "function fib(k) { return k < 2 ? k : fib(k - 1) + fib(k - 2); }\n"
     "var r = 0;\n"
     "for (var j = 0; j < %1 / 100000; j++) r += fib(20);\n"
     "r\n"},
};

// Seconds node --jitless takes to run the text, -1 when node is missing.
double NodeSeconds(const QString& text, QString* value)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty())
        return -1;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.js"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(text.toUtf8());
    file.close();
    static const char* const kRunner =
        "const vm = require('vm'), fs = require('fs');"
        "const src = fs.readFileSync(process.argv[1], 'utf8');"
        "const t0 = process.hrtime.bigint(); const v = vm.runInThisContext(src);"
        "const t1 = process.hrtime.bigint();"
        "console.log(String(Number(t1 - t0) / 1e9) + ' ' + String(v));";
    QProcess process;
    process.start(node, {QStringLiteral("--jitless"), QStringLiteral("-e"), QLatin1String(kRunner), path});
    if (!process.waitForFinished(600000))
        return -1;
    const QStringList out = QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (out.size() < 2)
        return -1;
    *value = out[1];
    return out[0].toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
    std::printf("%-11s %14s %10s %16s %12s %16s %8s\n", "script", "instructions", "seconds", "instr/s", "node s",
                "node instr/s", "ratio");
    for (const BenchScript& script : kScripts) {
        const QString text = QString::fromLatin1(script.text).arg(iterations);
        CountingScriptContext cx;
        ESEvalResult result;
        QElapsedTimer timer;
        timer.start();
        cx.Evaluate(result, QString::fromLatin1(script.name), text);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const QString ours = result.status == ES_NORMAL ? cx.ToString(result.value) : cx.ErrorText(result.value);
        QString nodeValue;
        const double nodeSeconds = NodeSeconds(text, &nodeValue);
        std::printf("%-11s %14lld %10.3f %16.0f", script.name, cx.instructions, seconds,
                    double(cx.instructions) / seconds);
        if (nodeSeconds > 0)
            std::printf(" %12.3f %16.0f %7.1fx", nodeSeconds, double(cx.instructions) / nodeSeconds,
                        seconds / nodeSeconds);
        else
            std::printf(" %12s %16s %8s", "-", "-", "-");
        std::printf("   value %s%s\n", qPrintable(ours),
                    nodeSeconds > 0 && nodeValue != ours ? qPrintable(QStringLiteral(" (node: %1)").arg(nodeValue))
                                                         : "");
    }
    return 0;
}
