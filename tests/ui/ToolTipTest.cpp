// The application's one tool tip: header and body, size, placement and the
// request rules.
#include "ui/CToolTip.h"

#include "UiTestSupport.h"

#include "foundation/SysVars.h"
#include "tests/support/Screenshot.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

namespace {

void SetShowToolTips(bool on)
{
    ASSERT_EQ(SysVarSetValue(SysVarAt(PREF_SHOW_TOOLTIPS), on ? 1 : 0, false), 0);
}

// Hides the tool tip and waits until the hide has been carried out.
void HideNow(CToolTip* tip)
{
    // A reset leaves a hide pending without running it, and a cancel then
    // waits for it; a request carries it out.
    if (tip->IsHidePending()) {
        tip->RequestShow(QPoint(400, 300), 0);
        UI_WAIT_FOR(!tip->IsShowPending());
    }
    tip->Cancel();
    UI_WAIT_FOR(!tip->isVisible() && !tip->IsHidePending() && !tip->IsShowPending());
}

class ToolTip : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetShowToolTips(true);
        tip = CToolTip::Instance();
        HideNow(tip);
    }
    void TearDown() override
    {
        SetShowToolTips(true);
        HideNow(tip);
    }
    void Fill(const QString& title, const QString& text, const QStringList& names = {},
              const QStringList& values = {})
    {
        tip->Reset();
        tip->title = title;
        tip->SetText(text);
        if (!names.isEmpty())
            tip->SetRows(names, values);
    }
    CToolTip* tip = nullptr;
};

} // namespace

TEST(ToolTipRules, HeaderAndBody)
{
    struct Case {
        QString title;
        QString text;
        QString header;
        QString body;
    };
    const QString sentence18 = "Eighteen chars set"; // 18 characters
    const Case cases[] = {
        // Short title and first sentence: one header line, the rest dropped.
        {"abc", sentence18 + ". More sentences follow.", "abc - " + sentence18, ""},
        // Without a full stop the whole text is the first sentence.
        {"abc", "no full stop here", "abc - no full stop here", ""},
        // 49 characters still fit; 50 give title over body.
        {"abc", QString(43, 'x') + ".", "abc - " + QString(43, 'x'), ""},
        {"abc", QString(44, 'x') + ". Next.", "abc", QString(44, 'x') + ". Next."},
        // No text: the title alone, no body.
        {"Title", "", "Title", ""},
    };
    for (const Case& c : cases) {
        QString header;
        QString body;
        CToolTip::SplitHeader(c.title, c.text, &header, &body);
        EXPECT_EQ(header, c.header) << c.text.toStdString();
        EXPECT_EQ(body, c.body) << c.text.toStdString();
    }
}

TEST(ToolTipRules, PlacementTurnsAwayFromRightAndBottomEdges)
{
    const QRect screen(0, 0, 800, 600);
    const QSize size(100, 40);
    struct Case {
        QPoint anchor;
        QPoint expected;
    };
    const Case cases[] = {
        {{100, 100}, {112, 117}},           // below right of the pointer
        {{750, 100}, {750 - 100 - 12, 117}}, // right edge: left of the pointer
        {{100, 570}, {112, 570 - 40}},      // bottom edge: bottom row at pointer y - 1
        {{750, 570}, {638, 530}},           // both
        {{-50, -50}, {-38, -33}},           // left and top are not corrected
    };
    for (const Case& c : cases)
        EXPECT_EQ(CToolTip::Placement(c.anchor, size, screen), c.expected) << c.anchor.x() << "," << c.anchor.y();
}

TEST_F(ToolTip, SizeFollowsTheBands)
{
    const QFontMetrics metrics(tip->font());
    const int spacing = metrics.lineSpacing();
    const int gap = metrics.horizontalAdvance('W');

    // Empty: the gap plus 12 wide, one pixel high.
    Fill("", "");
    tip->title.clear();
    tip->RequestShow(QPoint(200, 200), 0);
    UI_WAIT_FOR(tip->isVisible());
    EXPECT_EQ(tip->size(), QSize(gap + 12, 1));
    HideNow(tip);

    // Header, body and two rows.
    const QString text = QString(60, 'y') + ". Second sentence here.";
    Fill("Registers", text, {"R0", "PC"}, {"0x00000001"});
    tip->RequestShow(QPoint(210, 200), 0);
    UI_WAIT_FOR(tip->isVisible());
    const int bodyLines = int(tip->Text().count('\n')) + 1;
    EXPECT_EQ(bodyLines, 2);
    EXPECT_EQ(tip->height(), 1 + (spacing + 7) + (bodyLines * spacing + 6) + (2 * spacing + 3));
    const int nameWidth = std::max(metrics.horizontalAdvance("R0"), metrics.horizontalAdvance("PC"));
    EXPECT_GE(tip->width(), 12 + gap + nameWidth + metrics.horizontalAdvance("0x00000001"));
    EXPECT_EQ(tip->pos(), QPoint(222, 217));
    EXPECT_FALSE(qtest_support::saveScreenshot(tip, "ui", "tooltip_rows").isEmpty());
}

TEST_F(ToolTip, RequestRules)
{
    // Switched off: nothing is asked for.
    SetShowToolTips(false);
    Fill("Off", "Text.");
    tip->RequestShow(QPoint(100, 100), 0);
    EXPECT_FALSE(tip->IsShowPending());
    SetShowToolTips(true);

    // A second request while one is pending keeps the first delay and takes
    // the new position.
    Fill("Pending", "Text.");
    tip->RequestShow(QPoint(100, 100), 60000);
    EXPECT_EQ(tip->ShowTimerInterval(), 60000);
    tip->RequestShow(QPoint(150, 150), 0);
    EXPECT_EQ(tip->ShowTimerInterval(), 60000);
    HideNow(tip);

    // Shown at (100, 100): moves of up to 2 pixels ask nothing, 3 do; while
    // visible the new request comes after 200 ms whatever the delay.
    Fill("Shown", "Text.");
    tip->RequestShow(QPoint(100, 100), 0);
    UI_WAIT_FOR(tip->isVisible());
    EXPECT_EQ(tip->AnchorPos(), QPoint(100, 100));
    for (const QPoint& p : {QPoint(101, 101), QPoint(102, 98), QPoint(98, 102)}) {
        tip->RequestShow(p, 0);
        EXPECT_FALSE(tip->IsShowPending()) << p.x() << "," << p.y();
    }
    tip->RequestShow(QPoint(103, 100), 0);
    EXPECT_TRUE(tip->IsShowPending());
    EXPECT_EQ(tip->ShowTimerInterval(), 200);
    UI_WAIT_FOR(tip->AnchorPos() == QPoint(103, 100));

    // After a reset the anchor is gone, so the pixel rule no longer applies.
    tip->Reset();
    tip->RequestShow(QPoint(103, 100), 0);
    EXPECT_TRUE(tip->IsShowPending());
    HideNow(tip);

    // Suppressed for a while: requests are dropped.
    tip->HideFor(60000);
    Fill("Suppressed", "Text.");
    tip->RequestShow(QPoint(300, 300), 0);
    EXPECT_FALSE(tip->IsShowPending());
    tip->HideFor(0);
    UI_WAIT_FOR(!tip->IsHidePending());
    tip->RequestShow(QPoint(300, 300), 0);
    EXPECT_TRUE(tip->IsShowPending());
}
