// The texts the sampling windows share: exported times stay ASCII and exact
// for any 64-bit time, table times carry the minus sign, the proposed export
// path falls back to the bare name, and the per-user lines of sampled
// expressions come back whole whatever the expression holds.
#include "commands/SamplingTexts.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <climits>

TEST(SamplingTexts, ExportedTimesAreAsciiSecondsWithSixDecimals)
{
    struct Case {
        I64 picoseconds;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.000000"},
        {1000000000, "0.001000"},
        {-1000000000, "-0.001000"},
        {999999, "0.000000"},            // below a microsecond
        {-1500000000000, "-1.500000"},
        {INT64_MAX, "9223372.036854"},   // a double would round the last digits
        {INT64_MIN, "-9223372.036854"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExportSecondsFromPicoseconds(c.picoseconds), QLatin1String(c.text)) << c.picoseconds;
    EXPECT_EQ(ExportSecondsFromMicroseconds(-100), QStringLiteral("-0.000100"));
    EXPECT_EQ(ExportSecondsFromMicroseconds(12345678), QStringLiteral("12.345678"));
    for (const Case& c : cases)
        EXPECT_FALSE(ExportSecondsFromPicoseconds(c.picoseconds).contains(QChar(0x2212)));
}

TEST(SamplingTexts, TableTimesCarryTheMinusSign)
{
    const QString positive = DisplayTimeFromPicoseconds(2000000000);
    const QString negative = DisplayTimeFromPicoseconds(-2000000000);
    EXPECT_EQ(negative, QString(QChar(0x2212)) + positive);
    EXPECT_FALSE(positive.startsWith(QChar(0x2212)));
    EXPECT_TRUE(positive.endsWith(QLatin1String(" s"))) << positive.toStdString();
}

TEST(SamplingTexts, ExportPathFallsBackToTheBareName)
{
    const QDate date(2026, 12, 15);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(DefaultSamplingExportPath(QStringLiteral("Quelt_DataSampling_"), dir.path(), date),
              dir.path() + QStringLiteral("/Quelt_DataSampling_261215.csv"));
    // The probe file is gone again.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/Quelt_DataSampling_261215.csv")));
    EXPECT_EQ(DefaultSamplingExportPath(QStringLiteral("Quelt_PowerSampling_"),
                                        dir.path() + QStringLiteral("/missing/deeper"), date),
              QStringLiteral("Quelt_PowerSampling_261215.csv"));
}

TEST(SamplingTexts, GraphedExpressionLinesSurviveTheirOwnSyntax)
{
    struct Case {
        GraphedExpressionLine line;
        const char* text;
    };
    const Case cases[] = {
        {{QStringLiteral("g_counter"), 0, {}}, "GraphedExpression=\"g_counter\""},
        {{QStringLiteral("a == 1"), 16, {}}, "GraphedExpression=\"a == 1\", DisplayFormat=DISPLAY_FORMAT_HEX"},
        {{QStringLiteral("f(a, b)"), 10, QStringLiteral("RAM")},
         "GraphedExpression=\"f(a, b)\", DisplayFormat=DISPLAY_FORMAT_DEC, MemoryZone=\"RAM\""},
        {{QStringLiteral("x[i=2]"), 2, {}}, "GraphedExpression=\"x[i=2]\", DisplayFormat=DISPLAY_FORMAT_BINARY"},
        // A format without a constant is not written.
        {{QStringLiteral("y"), 7, {}}, "GraphedExpression=\"y\""},
    };
    for (const Case& c : cases) {
        const QString text = FormatGraphedExpressionLine(c.line);
        EXPECT_EQ(text, QLatin1String(c.text));
        GraphedExpressionLine back;
        ASSERT_TRUE(ParseGraphedExpressionLine(text, &back)) << c.text;
        EXPECT_EQ(back.expression, c.line.expression) << c.text;
        EXPECT_EQ(back.memoryZone, c.line.memoryZone) << c.text;
        const int written = (c.line.displayFormat == 7) ? 0 : c.line.displayFormat;
        EXPECT_EQ(back.displayFormat, written) << c.text;
    }
}

TEST(SamplingTexts, GraphedExpressionLinesWrittenByHand)
{
    GraphedExpressionLine line;
    // Unquoted fields, a number for the format, unknown keys ignored.
    ASSERT_TRUE(ParseGraphedExpressionLine(QStringLiteral("GraphedExpression=level , DisplayFormat=16, Colour=red"),
                                           &line));
    EXPECT_EQ(line.expression, QStringLiteral("level"));
    EXPECT_EQ(line.displayFormat, 16);
    // An unquoted comma still ends the value.
    ASSERT_TRUE(ParseGraphedExpressionLine(QStringLiteral("GraphedExpression=f(a, b)"), &line));
    EXPECT_EQ(line.expression, QStringLiteral("f(a"));
    EXPECT_FALSE(ParseGraphedExpressionLine(QStringLiteral("WatchedExpression=\"a\""), &line));
}
