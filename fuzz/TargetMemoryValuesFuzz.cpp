// Expressions evaluated against target memory the fuzzer fills, and the
// value texts the data windows show for them. The input holds an expression
// text and the bytes of the RAM image (see FuzzSections.h); the program is
// the test firmware with its globals of every shape. Next to the input's own
// expression, fixed ones view the same RAM as what a halted program's memory
// may hold at its worst: strings without a terminator, a character array
// over the whole RAM, pointers to pointers, nested structures, unions, a
// huge array and linked nodes whose links point anywhere. Each result is
// turned into its texts in every display format, with its first children.
#include "FuzzProgramSetup.h"
#include "FuzzSections.h"

#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/TypedValueText.h"
#include "symbols/CExpression.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>

namespace {

constexpr U64 kRam = 0x20000000u;
constexpr int kRamSize = 0x10000;
constexpr int kMaxExpression = 512;

const char* const kViews[] = {
    "(char*)0x20000000",
    "(char*)(*(unsigned*)0x20000000)",
    "*(char(*)[65536])0x20000000",
    "*(unsigned char(*)[40000])0x20000010",
    "**(char**)0x20000004",
    "***(int***)0x20000008",
    "*(struct state*)(*(unsigned*)0x2000000C)",
    "(*(struct state*)0x20000020).path",
    "*(union word*)0x20000030",
    "*(int(*)[100000000])0x20000000",
    "g_state_ptr->origin",
    "*g_state_ptr",
    "g_word",
    "g_flags",
    "g_array[*(int*)0x20000040]",
    "g_op",
};

void walk(CSymbol& symbol, int depth, int& budget)
{
    for (int format : {DISPLAY_FORMAT_DEFAULT, DISPLAY_FORMAT_BINARY, DISPLAY_FORMAT_CHAR, DISPLAY_FORMAT_DEC,
                       DISPLAY_FORMAT_HEX})
        symbol.FormatValue(format, true);
    symbol.GetTypeName();
    symbol.GetSizeText(true);
    symbol.GetLocationText(false);
    if (depth == 0)
        return;
    const U32 children = std::min<U32>(symbol.GetChildCount(), 8);
    for (U32 i = 0; i < children && budget > 0; ++i, --budget)
        walk(symbol.GetChild(i), depth - 1, budget);
}

void evaluate(const QString& text, const ExprMemoryImage& image)
{
    CExpression expression(text);
    expression.SetMemoryImage(image);
    if (expression.Evaluate(CSrcLoc{}) < 0) {
        expression.GetErrorText();
        return;
    }
    CSymbol result = expression.GetResult();
    int budget = 64;
    walk(result, 3, budget);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_target_memory_values";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    static const bool ready = [] {
        return fuzz_setup::OpenCortexM3Program(QStringLiteral(QUELT_FIRMWARE_DIR "/cm3_O0.elf"));
    }();
    (void)app;
    if (!ready)
        return 0;

    const std::vector<FuzzPart> parts = SplitFuzzParts(data, size, 2);
    ExprMemoryImage image;
    image.blocks = {{kRam, U64(kRamSize)}};
    image.readLimit = U64(kRamSize);
    image.buffer = QByteArray(reinterpret_cast<const char*>(parts[1].data),
                              qsizetype(std::min<size_t>(parts[1].size, size_t(kRamSize))));
    image.buffer.append(QByteArray(kRamSize - int(image.buffer.size()), '\0'));

    const size_t textSize = std::min<size_t>(parts[0].size, size_t(kMaxExpression));
    evaluate(QString::fromUtf8(reinterpret_cast<const char*>(parts[0].data), qsizetype(textSize)), image);
    for (const char* view : kViews)
        evaluate(QString::fromLatin1(view), image);
    return 0;
}
