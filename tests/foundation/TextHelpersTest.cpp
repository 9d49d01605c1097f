/*
 * Pins the results of the text helpers on small literal inputs, with expected values written out
 * in place or, for the hash, computed by a second implementation. The emphasis is on edge cases
 * such as empty text, exact limits and values that wrap. Some helpers depend on earlier calls:
 * QStringToCString hands out buffers that it reuses, and TextBetweenPositions needs the hooks
 * given to SetSrcLocTextHooks, which the test that sets them has to clear again.
 */
#include "foundation/SrcLoc.h"
#include "foundation/TextHelpers.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QVariant>

namespace {

// djb2 written out independently: signed bytes, 32-bit wrap.
U32 ReferenceDjb2(const QByteArray& bytes)
{
    // For "a" the single step is 5381 * 33 + 97 = 177670; empty input returns the start value.
    U32 h = 5381;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // The explicit signed type keeps the result the same on platforms where plain char is
        // unsigned. Byte 0xE9 becomes -23, and the cast to U32 makes the addition wrap into a
        // subtraction.
        const int c = static_cast<signed char>(bytes[i]);
        h = static_cast<U32>(h * 33u + static_cast<U32>(c));
    }
    return h;
}

} // namespace

TEST(TextHelpers, StringHashIsDjb2OverSignedBytes)
{
    const QString texts[] = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("hello"),
        QStringLiteral("main"),
        QStringLiteral("c:/work/src/main.c"),
        QStringLiteral("C:\\Program Files\\caf\u00e9.c"), // bytes above 127 count negative
        QString(300, QLatin1Char('z')),
        QStringLiteral("\u00ff\u00fe\u0080"),
    };
    for (const QString& text : texts)
        EXPECT_EQ(StringHash(text), ReferenceDjb2(text.toLatin1())) << text.toStdString();
    // Fixed values catch a mistake that both implementations might share. A null pointer hashes to
    // 0, unlike an empty text.
    EXPECT_EQ(StringHash(QStringLiteral("a")), 177670u);
    EXPECT_EQ(StringHash(QStringLiteral("hello")), 261238937u);
    EXPECT_EQ(StringHash(QString()), 5381u);
    EXPECT_EQ(StringHash("C:/Program Files/\xe9.c"), 787188325u);
    EXPECT_EQ(StringHash(static_cast<const char*>(nullptr)), 0u);
}

TEST(TextHelpers, TextRingHasSixteenSlots)
{
    // Fifteen more calls fill the other slots and the next one overwrites this text, so a returned
    // pointer is good for at most fifteen further calls.
    const char* first = QStringToCString(QStringLiteral("first"));
    for (int i = 0; i < 15; ++i)
        EXPECT_NE(QStringToCString(QString::number(i)), first);
    const char* again = QStringToCString(QStringLiteral("seventeenth"));
    EXPECT_EQ(again, first);
    EXPECT_STREQ(first, "seventeenth");

    // The second argument decides whether a null QString becomes a null pointer or an empty C
    // string.
    EXPECT_EQ(QStringToCString(QString(), true), nullptr);
    EXPECT_STREQ(QStringToCString(QString(), false), "");
    EXPECT_STREQ(QStringToCString(QStringLiteral("x\u20acy")), "x?y"); // outside Latin-1
}

TEST(TextHelpers, Quoting)
{
    EXPECT_EQ(QuoteString(QStringLiteral("abc")), QStringLiteral("\"abc\""));
    // Text already in quotes is not quoted twice.
    EXPECT_EQ(QuoteString(QStringLiteral("\"abc\"")), QStringLiteral("\"abc\""));
    EXPECT_EQ(QuoteIfNeeded(QStringLiteral("C:\\My Files")), QStringLiteral("\"C:\\My Files\""));
    EXPECT_EQ(QuoteIfNeeded(QStringLiteral("C:\\Files")), QStringLiteral("C:\\Files"));
    EXPECT_EQ(QuoteIfNeeded(QStringLiteral("\"a b\"")), QStringLiteral("\"a b\""));
    // Empty text has no space in it and so gets no quotes.
    EXPECT_EQ(QuoteIfNeeded(QString()), QString());
    // A lone quote counts as both the opening and the closing one, so nothing is left.
    EXPECT_EQ(UnquoteString(QStringLiteral("\"")), QString());
    EXPECT_EQ(UnquoteString(QStringLiteral("\"abc\"")), QStringLiteral("abc"));
    EXPECT_EQ(Parenthesize(QStringLiteral("x")), QStringLiteral("(x)"));
    EXPECT_EQ(Parenthesize(QString()), QString());
}

TEST(TextHelpers, LineEndingDetection)
{
    auto repeat = [](const char* line, int n) {
        QString text;
        for (int i = 0; i < n; ++i)
            text += QLatin1String(line);
        return text;
    };
    // A uniform ending is reported only after ten line feeds; nine are too few.
    EXPECT_EQ(DetectLineEnding(repeat("x\r\n", 9)), LINE_ENDING_UNDETERMINED);
    EXPECT_EQ(DetectLineEnding(repeat("x\r\n", 10)), LINE_ENDING_CRLF);
    EXPECT_EQ(DetectLineEnding(repeat("x\r\n", 40)), LINE_ENDING_CRLF);
    EXPECT_EQ(DetectLineEnding(repeat("x\n", 10)), LINE_ENDING_LF);
    EXPECT_EQ(DetectLineEnding(repeat("x\r\n", 5) + repeat("x\n", 5)), LINE_ENDING_MIXED);
    EXPECT_EQ(DetectLineEnding(repeat("x\r\n", 10) + repeat("x\n", 5)), LINE_ENDING_CRLF); // only ten looked at
    EXPECT_EQ(DetectLineEnding(QStringLiteral("no line feeds")), LINE_ENDING_UNDETERMINED);
    EXPECT_EQ(DetectLineEnding(QString()), LINE_ENDING_UNDETERMINED);
    // A line feed at index 0 is not seen: ten in all, nine counted.
    EXPECT_EQ(DetectLineEnding(QLatin1String("\n") + repeat("x\n", 9)), LINE_ENDING_UNDETERMINED);
    // Mixed early, then no more line feeds: undetermined wins only when the search runs dry first.
    EXPECT_EQ(DetectLineEnding(QStringLiteral("a\r\nb\n")), LINE_ENDING_MIXED);

    // Has all three kinds of break. CRLF, a lone LF and a lone CR each count as one break, and an
    // undetermined target falls back to LF.
    const QString mixed = QStringLiteral("a\r\nb\nc\rd");
    EXPECT_EQ(ConvertLineEndings(mixed, LINE_ENDING_CRLF), QStringLiteral("a\r\nb\r\nc\r\nd"));
    EXPECT_EQ(ConvertLineEndings(mixed, LINE_ENDING_LF), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(ConvertLineEndings(mixed, LINE_ENDING_UNDETERMINED), QStringLiteral("a\nb\nc\nd"));
    EXPECT_EQ(ConvertLineEndings(mixed, LINE_ENDING_MIXED), mixed);
    // Read as CR, CRLF, LF: three breaks, so three CRLF pairs.
    EXPECT_EQ(ConvertLineEndings(QStringLiteral("\r\r\n\n"), LINE_ENDING_CRLF), QStringLiteral("\r\n\r\n\r\n"));

    // Holds the index of each line feed with -1 in front, so line n starts at entry n - 1 plus
    // one. Empty text gives no entries, not even the -1.
    EXPECT_EQ(GetLineOffsets(QStringLiteral("ab\ncd\n")), (QList<int>{-1, 2, 5}));
    EXPECT_TRUE(GetLineOffsets(QString()).isEmpty());
}

TEST(TextHelpers, WrappingAtFortySix)
{
    EXPECT_TRUE(WrapTextLines(QStringLiteral("  \t ")).isEmpty());
    // A word longer than the limit is kept whole on a line of its own.
    const QString word100(100, QLatin1Char('w'));
    EXPECT_EQ(WrapTextLines(word100), QStringList{word100});

    const QString a(20, QLatin1Char('a'));
    const QString b(25, QLatin1Char('b'));
    // 20 + 1 + 25 = 46 fits exactly; one more word starts a new line.
    EXPECT_EQ(WrapTextLines(a + QLatin1Char(' ') + b), QStringList{a + QLatin1Char(' ') + b});
    // The double space shrinks to one, which brings the first line to exactly 46 and pushes c to
    // the next.
    EXPECT_EQ(WrapTextLines(a + QLatin1String("  ") + b + QLatin1String("\n c")),
              (QStringList{a + QLatin1Char(' ') + b, QStringLiteral("c")}));
    // One character more than before: 20 + 1 + 26 = 47 no longer fits.
    const QString b26(26, QLatin1Char('b'));
    EXPECT_EQ(WrapTextLines(a + QLatin1Char(' ') + b26), (QStringList{a, b26}));
    EXPECT_EQ(WrapTextLines(QStringLiteral("x ") + word100 + QStringLiteral(" y")),
              (QStringList{QStringLiteral("x"), word100, QStringLiteral("y")}));
    // The pattern puts a space after every seven letters, so each word is short enough for the
    // limit to hold on every line.
    for (const QString& line : WrapTextLines(QString(500, QLatin1Char('q')).replace(QRegularExpression("(.{7})"), "\\1 ")))
        EXPECT_LE(line.size(), WRAP_LINE_LENGTH);
}

TEST(TextHelpers, WordsTabsAndEnclosedText)
{
    EXPECT_EQ(FirstWord(QStringLiteral(" load file")), QStringLiteral("load"));
    EXPECT_EQ(FirstWord(QStringLiteral("   ")), QString());
    EXPECT_EQ(SplitWords(QStringLiteral("  a \t b\n\nc ")), (QStringList{"a", "b", "c"}));

    // Each tab becomes a fixed number of spaces, whatever column it stands in; a size of 0 removes
    // it.
    EXPECT_EQ(ExpandTabs(QStringLiteral("a\tb\t"), 3), QStringLiteral("a   b   "));
    EXPECT_EQ(ExpandTabs(QStringLiteral("a\tb"), 0), QStringLiteral("ab"));

    // With tab size 4 the first tab covers columns 0 to 3, so a is column 4 and b column 5. A
    // column past the end gives the text length, 5.
    const QString line = QStringLiteral("\tab\tc");
    EXPECT_EQ(TabColumnToIndex(line, 0, 4), 0);
    EXPECT_EQ(TabColumnToIndex(line, 2, 4), 1); // inside the tab: the index after it
    EXPECT_EQ(TabColumnToIndex(line, 4, 4), 1);
    EXPECT_EQ(TabColumnToIndex(line, 5, 4), 2);
    EXPECT_EQ(TabColumnToIndex(line, 100, 4), 5);
    EXPECT_EQ(TabColumnToIndex(QString(), 3, 4), 0);

    EXPECT_EQ(IndexOfAnyChar(QStringLiteral("a,b;c"), QStringLiteral(";,"), 0), 1);
    // The search starts at index 2, past the comma, and the result still counts from the start of
    // the text.
    EXPECT_EQ(IndexOfAnyChar(QStringLiteral("a,b;c"), QStringLiteral(";,"), 2), 3);
    EXPECT_EQ(IndexOfAnyChar(QStringLiteral("abc"), QStringLiteral(";,"), 0), -1);

    EXPECT_EQ(RemoveEnclosedText(QStringLiteral("a[1][2]"), QStringLiteral("[]")), QStringLiteral("a"));
    // Nesting is not followed: b and all four brackets go, but c stays. An opening bracket without
    // a partner leaves the text unchanged.
    EXPECT_EQ(RemoveEnclosedText(QStringLiteral("a[b[c]]"), QStringLiteral("[]")), QStringLiteral("ac"));
    EXPECT_EQ(RemoveEnclosedText(QStringLiteral("f(x) + g"), QStringLiteral("()")), QStringLiteral("f + g"));
    EXPECT_EQ(RemoveEnclosedText(QStringLiteral("open[ only"), QStringLiteral("[]")), QStringLiteral("open[ only"));

    // Tab, CR and LF are kept, while other control characters, 0x7F and anything beyond ASCII are
    // dropped.
    EXPECT_EQ(StripControlChars(QStringLiteral("a\x01\tb\x7f\u00e9\r\n")), QByteArray("a\tb\r\n"));
    EXPECT_EQ(StripNonAscii(QStringLiteral("caf\u00e9 \u20ac1")), QStringLiteral("caf 1"));
    // The byte order mark is removed and the rest decoded as UTF-8. The literal is split so that
    // "caf" is not read as more hex digits.
    EXPECT_EQ(ByteArrayToText(QByteArray("\xef\xbb\xbf" "caf\xc3\xa9")), QStringLiteral("caf\u00e9"));
}

TEST(TextHelpers, ListsBytesAndTables)
{
    QStringList list{"b", "A", "a", "B", "c"};
    SortStringListNoCase(list);
    EXPECT_EQ(list, (QStringList{"a", "A", "B", "b", "c"})); // equal keys: later item first

    // Leading blanks are ignored when matching, so the indented comment goes too, yet a line that
    // stays keeps its own blanks.
    QStringList lines{"  // note", "int x;", "#define A", " keep "};
    RemoveMatchingLines(lines, {"^//", "^#"});
    EXPECT_EQ(lines, (QStringList{"int x;", " keep "}));

    // Lines are trimmed before two spaces are put in front; empty lines stay empty.
    QStringList indented{" a ", "", "b"};
    IndentLines(indented);
    EXPECT_EQ(indented, (QStringList{"  a", "", "  b"}));

    QStringList tail{"c"};
    PrependStringList(tail, {"a", "b"});
    EXPECT_EQ(tail, (QStringList{"a", "b", "c"}));

    // Text that is no number gives 0, and -1 wraps to the largest 64-bit value.
    EXPECT_EQ(VariantListToULongLong({QVariant(5), QVariant("12"), QVariant("x"), QVariant(-1)}),
              (QList<U64>{5, 12, 0, ~0ull}));

    // The bytes form a little-endian number: FF 00 is 255, and adding 1 carries into the second
    // byte. The explicit length is needed because the data contains a zero byte.
    QByteArray bytes("\xff\x00", 2);
    AddToByteArrayValue(bytes, 1, 2);
    EXPECT_EQ(bytes, QByteArray("\x00\x01", 2));
    QByteArray shortBytes("\xff", 1);
    AddToByteArrayValue(shortBytes, 1, 4); // missing bytes read as zero
    EXPECT_EQ(shortBytes, QByteArray("\x00\x01\x00\x00", 4));
    // A width of 9 is more than a 64-bit value has, and the array is emptied.
    AddToByteArrayValue(bytes, 1, 9);
    EXPECT_TRUE(bytes.isEmpty());

    // The counters have eight bits, so 255 wraps to 0.
    QHash<U64, U8> counts{{1, 0}, {2, 255}};
    IncrementHashCounts(counts);
    EXPECT_EQ(counts.value(1), 1);
    EXPECT_EQ(counts.value(2), 0);

    const auto& table = LetterFrequencyTable();
    EXPECT_EQ(table.size(), 26);
    EXPECT_DOUBLE_EQ(table.value(QLatin1Char('e')), 12.702);
    EXPECT_DOUBLE_EQ(table.value(QLatin1Char('z')), 0.074);
    // Repeated calls return the same table object, not a new copy.
    EXPECT_EQ(&LetterFrequencyTable(), &table);
}

TEST(TextHelpers, TextBetweenPositionsUsesSourceHooks)
{
    const CSrcLoc first{7, 1, 3, 0};
    const CSrcLoc second{7, 2, 2, 0};
    EXPECT_EQ(TextBetweenPositions(first, second), QString()); // no hooks: no text

    // Static, because the hook returns its address and the lambdas use it without a capture.
    static const QString fileText = QStringLiteral("int a;\nint b;\n");
    SrcLocTextHooks hooks;
    hooks.fileText = [](const CSrcLoc& location, bool) { return location.fileId == 7 ? &fileText : nullptr; };
    hooks.textOffset = [](const CSrcLoc& location) {
        const QList<int> offsets = GetLineOffsets(fileText);
        if (location.line == 0 || static_cast<int>(location.line) >= offsets.size())
            return -1;
        return offsets.at(location.line - 1) + 1 + static_cast<int>(location.column) - 1;
    };
    SetSrcLocTextHooks(hooks);
    // Covers offsets 2 to 7; the end position itself is left out. Reversed positions, or a line
    // the hook answers with -1, give empty text.
    EXPECT_EQ(TextBetweenPositions(first, second), QStringLiteral("t a;\ni"));
    EXPECT_EQ(TextBetweenPositions(second, first), QString());
    EXPECT_EQ(TextBetweenPositions(first, CSrcLoc{7, 9, 1, 0}), QString());
    // Without this reset the hooks would stay set for later tests in the same process.
    SetSrcLocTextHooks({});
    EXPECT_TRUE(first.GetFileText(true).isEmpty());
    EXPECT_FALSE(CSrcLoc{}.IsValid());
    EXPECT_FALSE((CSrcLoc{0xFFFFFFFFu, 1, 0, 0}.IsValid()));
    EXPECT_TRUE(first.IsValid());
}
