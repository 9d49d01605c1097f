// The source scanner on arbitrary text: the input (UTF-8, with its first
// byte choosing a language and a position) is tokenized line by line in
// that language and as disassembly, its line-start states and comment
// ranges are scanned, comments masked, and the word, expression, include
// and brace finders asked at the chosen position and at each line's start.
// Seeds are the test firmware's C sources.
#include "foundation/SourceScanner.h"

#include <QString>
#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int language = data[0] % 5;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const int position = text.isEmpty() ? 0 : int((data[0] * 131u) % unsigned(text.size() + 1));

    QList<int> states;
    ScanLineStartStates(text, states);
    int state = 0;
    int disassemblyState = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && i < 2000; ++i) {
        const QString& line = lines[i];
        QList<TokenRange> ranges;
        QList<SyntaxTokenKind> kinds;
        TokenizeSourceLine(language, data[0] & 0x1F, line, ranges, kinds, &state);
        FillRangeGaps(ranges, kinds, int(line.size()));
        ranges.clear();
        kinds.clear();
        TokenizeDisassemblyLine(line, ranges, kinds, &disassemblyState);
        FillRangeGaps(ranges, kinds, int(line.size()));
    }

    QList<TokenRange> comments;
    CollectCommentRanges(text, comments);
    QString masked = text;
    MaskCommentRanges(masked, QLatin1Char(' '));

    int start = 0;
    int length = 0;
    for (int at : {0, position, int(text.size()), int(text.size()) + 1, -1}) {
        FindWordBounds(text, at, &start, &length);
        FindQualifiedWordBounds(text, at, &start, &length);
        FindExpressionAt(text, at, &start, &length);
        (void)IsInsideOpenBracket(text, at);
        FindIncludeNameAt(text, at, &start, &length);
        (void)FindMatchingBrace(text, at);
    }
    return 0;
}
