// The built-in objects: where they agree with the standard (checked against
// node), the dialect's own results, and their guards.
#include "tests/scripting/engine/ScriptEngineTestSupport.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>

namespace {

// Each row pairs a whole script with the text expected for its last expression. A script that ends
// in an error is expected to give the error message as that text, so both kinds of outcome fit in
// the same two fields.
struct BuiltinCase {
    const char* source;
    const char* value;
};

// A row belongs here only if the engine and node give the same text, because the test compares the
// engine's result with both the written value and node's. The default sort compares elements as
// texts, so 10 comes before 2 and 33 before 4 in the first row, while the second row's comparison
// function restores numeric order.
const BuiltinCase kBuiltinAgreement[] = {
    {"[5, 1, 4, 10, 2, 33, 7].sort().join()", "1,10,2,33,4,5,7"},
    {"[5, 1, 4, 10, 2, 33, 7].sort(function (a, b) { return a - b; }).join()", "1,2,4,5,7,10,33"},
    {"[91, -3, 17, 0, 42, 17, -80, 5, 64, 23, 11, 8].sort(function (a, b) { return b - a; }).join()", "91,64,42,23,17,17,11,8,5,0,-3,-80"},
    {"[3, 1, 2].sort().join('-')", "1-2-3"},
    {"['b', 'a', 'C', 'c'].sort().join()", "C,a,b,c"},
    {"[1, 2, 3].join()", "1,2,3"},
    {"[1, 2, 3].join(' + ')", "1 + 2 + 3"},
    {"[].join()", ""},
    {"[1, 2].concat([3, 4], 5).join()", "1,2,3,4,5"},
    {"[1, 2].concat([3]).length", "3"},
    {"var a = [1, 2]; a.push(3, 4) + ':' + a.join()", "4:1,2,3,4"},
    {"var a = [1, 2, 3]; a.pop() + ':' + a.join() + ':' + a.length", "3:1,2:2"},
    {"var a = [1, 2, 3]; a.shift() + ':' + a.join() + ':' + a.length", "1:2,3:2"},
    {"[1, 2, 3].reverse().join()", "3,2,1"},
    {"[1, 2, 3, 4, 5].slice(1, 3).join()", "2,3"},
    {"[1, 2, 3, 4, 5].slice(-2).join()", "4,5"},
    {"[1, 2, 3].slice(-2, -1).join()", "2"},
    {"[1, 2, 3].toString()", "1,2,3"},
    {"Array(3).length", "3"},
    {"Array(1, 2).join()", "1,2"},
    {"'abc'.charAt(1)", "b"},
    {"'abc'.charCodeAt(2)", "99"},
    {"'abcb'.indexOf('b', 2)", "3"},
    {"'abcb'.lastIndexOf('b')", "3"},
    {"'abcdef'.slice(2, -1)", "cde"},
    {"'abcdef'.substring(4, 2)", "cd"},
    {"String.fromCharCode(72, 105)", "Hi"},
    {"'MiXeD'.toLowerCase() + 'MiXeD'.toUpperCase()", "mixedMIXED"},
    {"'a,b,,d'.split(',').length", "4"},
    {"'a,b,,d'.split(',')[1]", "b"},
    {"'abc'.length", "3"},
    {"'ab'.concat('cd', 1)", "abcd1"},
    {"Math.max(1.5, 1.7)", "1.7"},
    {"Math.min(4, 2, 8)", "2"},
    {"Math.max()", "-Infinity"},
    {"Math.abs(-3.5)", "3.5"},
    {"Math.floor(-2.5)", "-3"},
    {"Math.ceil(2.1)", "3"},
    {"Math.max(1, NaN, 3)", "NaN"},
    {"(255).toString(16)", "ff"},
    {"(255).toString(2)", "11111111"},
    {"(0).toString(7)", "0"},
    {"(123456789).toString(36)", "21i3v9"},
    {"(4294967295).toString(16)", "ffffffff"},
    {"Number('0x10')", "16"},
    {"Number('12')", "12"},
    {"parseInt('0x1F')", "31"},
    {"isNaN('abc')", "true"},
    {"isFinite('12')", "true"},
    {"isFinite(1 / 0)", "false"},
    {"({}).toString()", "[object Object]"},
    {"({a: 1}).hasOwnProperty('a')", "true"},
    {"({a: 1}).hasOwnProperty('toString')", "false"},
    {"typeof Function('a', 'b', 'return a + b')", "function"},
    {"Function('a', 'b', 'return a + b')(1, 2)", "3"},
    {"Boolean('')", "false"},
    {"var b = new Boolean(); b.valueOf()", "false"},
    {"var e = new RangeError('x'); e.name", "RangeError"},
    {"var e = new Error('boom'); e.message", "boom"},
};

// These rows are not sent to node, so the written value is the sole reference. Some follow from
// integer widths: -255 in base 16 is the 64-bit two's complement, 2^64 - 255 = ffffffffffffff01,
// and character code 65 + 65536 keeps its low 16 bits, 65, which is "A". Rows starting with
// "test.js:1:" expect a script error, including its file name and line.
const BuiltinCase kBuiltinDialect[] = {
    // Plain-text string methods: no regular expressions.
    {"'banana'.replace('a', 'x')", "bxnxnx"},
    // An empty search text stands before every character and at the end.
    {"'abc'.replace('', 'x')", "xaxbxcx"},
    {"''.replace('', 'x')", "x"},
    {"typeof 'banana'.match('a')", "undefined"},
    {"'banana'.search('na')", "2"},
    {"'a.b.c'.split('.').length", "3"},
    {"'abc'.split().length + ':' + 'abc'.split()[0]", "1:abc"},
    {"'  a   b '.trim()", "a b"},
    // Global functions.
    {"parseInt('12px')", "undefined"},
    {"parseInt('010')", "8"},
    {"parseInt('ff', 16)", "undefined"},
    {"parseFloat('abc')", "undefined"},
    {"eval(new String('1 + 1'))", "2"},
    // Number texts.
    {"(255.5).toString(16)", "255.5"},
    {"(-255).toString(16)", "ffffffffffffff01"},
    {"(2).toFixed()", "2"},
    {"(3.14159).toFixed(2.9)", "3.14"},
    {"(1e21).toFixed(0)", "1000000000000000000000"},
    {"Boolean.prototype.t = Number.prototype.toFixed; true.t(1)", "1.0"},
    // Lengths: the String class keeps no other "length".
    {"String.length + ',' + 'x'.charAt.length", "6,23"},
    {"String() + ',' + String.fromCharCode(65 + 65536)", "undefined,A"},
    // Arrays.
    {"[1, undefined, null, 3].toString() + '|' + [1, undefined, null, 3].join()", "1,undefined,,3|1,3"},
    {"[null, 2].join() + '|' + [1, undefined, 2].concat([3]).length", ",2|3"},
    {"var a = [2, undefined, 1]; a.sort(); a.join() + ':' + a.length + ':' + a.hasOwnProperty('2')", "1,2:3:false"},
    {"[10, 9, 1].sort().join()", "1,10,9"},
    {"[null, 5].sort().toString()", "5,"},
    {"var o = {length: 0, push: Array.prototype.push}; o.push(1, 2) + ':' + o.length + ':' + o[1]", "2:0:2"},
    {"var a = [1, 2, 3, 4, 5]; a.length = 2; a[4]", "5"},
    {"var a = []; a['05'] = 1; a.length", "0"},
    // Objects and functions.
    {"Math.toString()", "[object Object]"},
    {"var e = new Error('x'); e.toString()", "[object Error]"},
    {"Math.abs.toString() + (function () {}).toString()", "<<function>><<function>>"},
    {"Function('', 'x', 'return x * 2')(21)", "42"},
    {"Function()()", "undefined"},
    {"var e = new Error(5); typeof e.message", "number"},
    {"var e = new Error(); e.hasOwnProperty('message')", "false"},
    {"Error.prototype.message = 'dflt'; var e = new TypeError(); e.message", "dflt"},
    {"var t = TypeError('m'); t.name + t.message", "TypeErrorm"},
    // Errors of the built-ins.
    {"(5).toString(1)", "test.js:1: radix should be 2 through 36"},
    {"(5).toString(37)", "test.js:1: radix should be 2 through 36"},
    {"(5).toFixed(21)", "test.js:1: fraction digits should 0 through 20"},
    {"[1].sort(5)", "test.js:1: Array.prototype.sort argument is not a function"},
    {"Array(3.5)", "test.js:1: bad length in array constructor"},
    {"var o = {t: Array.prototype.toString}; o.t()", "test.js:1: Array.prototype.toString requires an array"},
    {"var o = {t: String.prototype.toString}; o.t()",
     "test.js:1: String.prototype.toString called on non-String object"},
    {"var o = {t: Boolean.prototype.valueOf}; o.t()",
     "test.js:1: Boolean.prototype.toString called on non-Boolean object"},
    // Native methods have no construct closure: new stops at the opcode.
    {"var p = parseInt; var x = new p(1)", "test.js:1: new must be given a constructor object"},
};

} // namespace

// The written values are checked even where node gives no usable answer; node is a second opinion
// on the same table. A new row therefore needs a value that is right by itself.
TEST(ScriptBuiltins, AgreeWithNodeWhereTheDialectDoes)
{
    QStringList sources;
    // Sources are collected in table order, because the loop below uses one index for the script,
    // its table row and node's answer.
    for (const BuiltinCase& c : kBuiltinAgreement)
        sources << QString::fromUtf8(c.source);
    // One call gets node's values for the whole list, before the engine evaluates anything.
    const QStringList node = script_test::NodeValues(sources);
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        const QString ours = script_test::EvaluateFresh(sources[i]);
        // The left side is a std::string, so this compares characters and not the address stored
        // in the table.
        EXPECT_EQ(ours.toStdString(), kBuiltinAgreement[i].value);
        // Equal sizes mean that node answered every source. The check also protects node[i], which
        // would be out of range for a shorter list.
        if (node.size() == sources.size()) {
            EXPECT_EQ(ours.toStdString(), node[i].toStdString());
        }
    }
}

// Some rows change shared prototypes, for example Error.prototype.message and Boolean.prototype.t,
// so each goes through EvaluateFresh instead of a context shared by the loop.
TEST(ScriptBuiltins, DialectResults)
{
    for (const BuiltinCase& c : kBuiltinDialect) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(script_test::EvaluateFresh(QString::fromUtf8(c.source)).toStdString(), c.value);
    }
}

// Each round adds two scripts over the same array, giving 60 in total: even positions use the
// default text order, odd positions a numeric comparison. The checks below tell them apart by that
// parity alone.
TEST(ScriptBuiltins, SortMatchesNodeOnRandomIntegerArrays)
{
    // The fixed seed gives the same arrays in each run, so a failure can be repeated.
    QRandomGenerator random(63);
    QStringList sources;
    for (int round = 0; round < 30; ++round) {
        QStringList items;
        // The upper bound is exclusive: 0 to 39 elements, which includes the empty array, with
        // values from -1000 to 999.
        const int n = int(random.bounded(0, 40));
        for (int i = 0; i < n; ++i)
            items << QString::number(random.bounded(-1000, 1000));
        const QString array = QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
        // The default sort must be added before the numeric one, since i % 2 selects the order to
        // verify.
        sources << array + QStringLiteral(".sort().join()");
        sources << array + QStringLiteral(".sort(function (a, b) { return a - b; }).join()");
    }
    const QStringList node = script_test::NodeValues(sources);
    for (int i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(sources[i].toStdString());
        const QString ours = script_test::EvaluateFresh(sources[i]);
        if (node.size() == sources.size()) {
            EXPECT_EQ(ours, node[i]);
        }
        // Also without node: in the order asked for, nothing lost.
        const QStringList parts = ours.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Cuts the script before the first closing bracket, leaving the literal's opening bracket
        // and elements. "[3,1,2" has two commas, so three elements; an empty array leaves "["
        // alone, whose size of 1 adds nothing, so zero parts are expected.
        const QString array = sources[i].left(sources[i].indexOf(QLatin1Char(']')));
        EXPECT_EQ(parts.size(), array.count(QLatin1Char(',')) + (array.size() > 1 ? 1 : 0));
        for (int k = 1; k < parts.size(); ++k) {
            // Odd scripts must ascend as numbers, even ones as texts, where "-5" precedes "10" and
            // "10" precedes "9". Equal neighbours are allowed because the random values can
            // repeat.
            if (i % 2)
                EXPECT_LE(parts[k - 1].toInt(), parts[k].toInt());
            else
                EXPECT_LE(parts[k - 1], parts[k]);
        }
    }
}

TEST(ScriptBuiltins, ToFixedEqualsPrintf)
{
    // Python's "%.*f" is the same exact, correctly rounded expansion as the
    // C library's.
    QRandomGenerator random(64);
    // One context serves the 300 rounds: the scripts are single expressions that define nothing
    // for a later round to see.
    ESContext cx;
    for (int round = 0; round < 300; ++round) {
        // The exponent runs from -6 to 20, and the next line scales a number from [-1, 1) by that
        // power of ten, so both tiny fractions and integer parts of about 20 digits occur.
        const double magnitude = std::pow(10.0, double(random.bounded(-6, 21)));
        const double x = (random.generateDouble() * 2 - 1) * magnitude;
        // 0 to 20 is the range toFixed accepts; 21 is an error, as a row of the dialect table
        // shows.
        const int k = int(random.bounded(0, 21));
        // The longest text needs a sign, 21 integer digits, a point and 20 decimals, 43 characters
        // in all, well within the buffer.
        char expected[512];
        // snprintf takes its decimal point from the C locale in force, so this comparison relies
        // on LC_NUMERIC using a point.
        std::snprintf(expected, sizeof expected, "%.*f", k, x);
        // Seventeen significant digits let the script read back exactly the same double. The
        // parentheses matter for negative numbers: without them the minus would apply to the
        // result of toFixed and turn its text into a number.
        const QString source = QStringLiteral("(%1).toFixed(%2)").arg(QString::number(x, 'g', 17)).arg(k);
        SCOPED_TRACE(source.toStdString());
        EXPECT_EQ(script_test::Evaluate(cx, source).toStdString(), expected);
    }
}

TEST(ScriptBuiltins, NumberTextsDoNotFollowTheProcessLocale)
{
    const char* const locales[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"};
    const char* set = nullptr;
    // setlocale returns null and changes nothing when a name is not installed, so the loop stops
    // at the first locale that took effect, or leaves set null.
    for (const char* name : locales)
        if ((set = std::setlocale(LC_ALL, name)))
            break;
    // A default-constructed QLocale copies the current default, so it has to be taken before the
    // next line replaces that.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ESContext cx;
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("1.5 * 2")), QStringLiteral("3"));
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("3 / 2")), QStringLiteral("1.5"));
    // Covers reading a literal, formatting with toFixed, converting a text with unary plus, and
    // parseFloat; a decimal comma in one of them would change the result.
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("(1.25).toFixed(2) + ' ' + (+'2.5') + ' ' + parseFloat('0.5')")),
              QStringLiteral("1.25 2.5 0.5"));
    // The expectations above do not end the test on failure, so both locales are reset either way.
    // Later tests depend on this, snprintf comparisons among them.
    QLocale::setDefault(saved);
    std::setlocale(LC_ALL, "C");
    if (!set)
        std::printf("no German or French C locale installed: checked with the Qt default locale only\n");
}

TEST(ScriptBuiltins, RandomIsUnseededFifteenBits)
{
    ESContext first;
    // Multiplying by 32768 turns a 15-bit draw k / 32768 back into k exactly, because the divisor
    // is a power of two.
    const QString draw = QStringLiteral("var s = ''; for (var i = 0; i < 50; i++) s += Math.random() * 32768 + ','; s");
    const QString a = script_test::Evaluate(first, draw);
    for (const QString& v : a.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        // toInt rejects a text with a fraction, so a draw finer than 1/32768 fails here as well as
        // one out of range.
        const int n = v.toInt(&ok);
        EXPECT_TRUE(ok && n >= 0 && n < 32768) << v.toStdString();
    }
    // The same sequence in every process: the first draw of a fresh one.
    const QString fresh = qtest_support::runTool(QStringLiteral("%1/../bench/quelt_script").arg(qtest_support::testBinDir()),
                                                 {QStringLiteral("-e"), QStringLiteral("Math.random() * 32768")});
    // Without output from the tool the check is skipped, not failed.
    if (!fresh.isEmpty()) {
        EXPECT_EQ(fresh.trimmed(), QStringLiteral("41"));
    }
}

TEST(ScriptBuiltins, LoadRunsFilesAtTheTopLevel)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("lib.js"));
    const QString bad = dir.filePath(QStringLiteral("bad.js"));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("function twice(x) {\n  return x * 2;\n}\nvar loaded = 1;\n");
    // Closing flushes the text to disk before the engine opens the file by name.
    f.close();
    QFile g(bad);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("var ok = 1;\nnull.x;\n");
    g.close();
    // The context is shared on purpose: a function and a variable defined by a loaded file must be
    // visible to the calling script.
    ESContext cx;
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("load('%1')").arg(dir.filePath(QStringLiteral("none.js")))),
              QStringLiteral("false"));
    // Operands are evaluated from left to right, so load has already defined twice and loaded when
    // they are looked up.
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("load('%1') + ':' + twice(21) + ':' + loaded").arg(good)),
              QStringLiteral("true:42:1"));
    EXPECT_EQ(script_test::Evaluate(cx, QStringLiteral("load('%1'); 5").arg(bad)),
              bad + QStringLiteral(":2: can't convert null to an object"));
}

TEST(ScriptBuiltins, NativeLoopsOverScriptLengthsAreInterruptible)
{
    // Stands in for a host that stops a script: ShouldContinue agrees 49 times and refuses from
    // the 50th call on. A native loop that did not ask would go through billions of indexes.
    class StoppingContext : public ESContext {
    public:
        bool ShouldContinue() override { return ++checks < 50; }
        long long checks = 0;
    } cx;
    // Setting length creates no elements, so these arrays cost nothing to build and the work lies
    // in the native method's walk over the indexes.
    const char* const loops[] = {
        "var a = []; a.length = 4000000000; a.join()",
        "var a = []; a.length = 4000000000; a.toString()",
        "var a = []; a.length = 4000000000; a.reverse()",
        "var a = []; a.length = 4000000000; a.slice(0)",
        "var a = []; a.length = 4000000000; a.shift()",
        "var a = []; a.length = 2000000000; a.sort()",
        "var a = []; a.length = 4000000000; [].concat(a)",
    };
    for (const char* source : loops) {
        SCOPED_TRACE(source);
        // Without the reset the count would still be at its limit, and the next script could be
        // stopped before reaching its native method.
        cx.checks = 0;
        EXPECT_EQ(script_test::Evaluate(cx, QString::fromUtf8(source)), QStringLiteral("test.js:1: script interrupted"));
    }
}
