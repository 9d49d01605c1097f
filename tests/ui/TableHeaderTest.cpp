// The table header: the state line and its round trip, refusals, widths,
// new columns, the column alias, visible positions and the restored column
// order for any number of columns.
#include "ModelViewTestSupport.h"

#include "foundation/AppSettings.h"
#include "ui/CTableHeader.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace mv_test;

namespace {

// A window whose model holds a single row repeating the column names, plus the header taken from
// that window. The name is the key a state line must carry in TableHeader and the settings group
// for the stored column names, so tests with names of their own keep their settings apart.
struct HeaderFixture {
    explicit HeaderFixture(const QString& name = QStringLiteral("Symbols"),
                           QStringList headers = {"Name", "Value", "Type", "Location", "Size"})
        : window(nullptr, name, headers)
    {
        // The row is put straight into the tree, so the model has to be reset afterwards for its
        // views to learn of it.
        window.treeModel->root.Add(headers);
        window.treeModel->Reset();
        window.resize(600, 200);
        header = qobject_cast<CTableHeader*>(window.GetHeader());
        // A stretched last section would be widened to fill the 600 pixels, and the exact widths
        // checked below would not hold.
        header->setStretchLastSection(false);
    }
    // Walks the positions from left to right and returns the logical indexes found there, leaving
    // out hidden sections. With section 4 moved to the front and section 2 hidden, the result is
    // 4, 0, 1, 3.
    QList<int> VisibleOrder() const
    {
        QList<int> order;
        for (int v = 0; v < header->count(); ++v) {
            if (!header->isSectionHidden(header->logicalIndex(v)))
                order.append(header->logicalIndex(v));
        }
        return order;
    }
    TestWindow window;
    CTableHeader* header = nullptr;
};

} // namespace

// Arranges one header by hand, takes its state line, and feeds that line to a second, untouched
// header, which must end up alike and write the same line again.
TEST(TableHeader, StateLineRoundTrip)
{
    // Column names stored by an earlier test decide which columns count as new, so they have to go
    // first.
    ClearAppSettings();
    HeaderFixture f;
    ASSERT_NE(f.header, nullptr);
    f.header->HideSection(2, true);
    // The section at logical index 4 goes to the front, giving the positions 4, 0, 1, 2, 3 with 2
    // hidden.
    f.header->moveSection(f.header->visualIndex(4), 0);
    // Widths are set by logical index here but are written in visible order, so 120, 55, 80 and 90
    // for sections 0, 4, 1 and 3 become 55;120;80;90 in the line.
    f.header->resizeSection(0, 120);
    f.header->resizeSection(4, 55);
    f.header->resizeSection(1, 80);
    f.header->resizeSection(3, 90);
    f.header->setSortIndicator(3, Qt::DescendingOrder);
    const QString line = f.header->GetStateStr();
    EXPECT_EQ(line.left(line.indexOf(QLatin1String(", VisibleCols"))),
              QStringLiteral("TableHeader=\"Symbols\", SortCol=\"Location\", SortOrder=\"DESCENDING\""));
    EXPECT_TRUE(line.contains(QLatin1String("VisibleCols=[\"Size\";\"Name\";\"Value\";\"Location\"], ColWidths=[55;120;80;90]")))
        << line.toStdString();
    // Writing the line also stores the names of the columns, including the hidden Type. A later
    // layout needs them to tell a hidden column from a newly added one.
    EXPECT_EQ(GetAppSetting({"AppData", "Symbols"}, "ColNames").toStringList(),
              QStringList({"Name", "Value", "Type", "Location", "Size"}));

    HeaderFixture g;
    QSignalSpy visibility(g.header, &CTableHeader::SectionVisibilityChanged);
    ASSERT_TRUE(g.header->SetStateStr(line));
    // The line has to be taken in first: the layout applied here is the one SetStateStr kept.
    g.header->ApplyColumnLayout();
    EXPECT_EQ(g.VisibleOrder(), QList<int>({4, 0, 1, 3}));
    EXPECT_TRUE(g.header->isSectionHidden(2));
    EXPECT_EQ(g.header->sectionSize(4), 55);
    EXPECT_EQ(g.header->sectionSize(0), 120);
    EXPECT_EQ(g.header->sortIndicatorSection(), 3);
    EXPECT_EQ(g.header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Type is signalled once, for hiding, and the other four twice, for hiding and showing again:
    // 1 + 4 * 2 = 9.
    EXPECT_EQ(visibility.count(), 5 + 4); // all hidden, then the four shown
    EXPECT_EQ(g.header->GetStateStr(), line);
}

// Moving one section shifts the positions of others, so a full reversal shows whether the restore
// looks positions up afresh. For three columns the line lists C2, C1, C0 and the visible order
// must be 2, 1, 0.
TEST(TableHeader, ReversedColumnsRestoreWhateverTheirNumber)
{
    for (int n : {3, 5, 8}) {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names.append(QStringLiteral("C%1").arg(i));
        QStringList reversed;
        for (int i = n - 1; i >= 0; --i)
            reversed.append(QLatin1Char('"') + names[i] + QLatin1Char('"'));
        HeaderFixture f(QStringLiteral("Reverse"), names);
        const QString line = QStringLiteral("TableHeader=\"Reverse\", SortCol=\"C0\", SortOrder=\"ASCENDING\", "
                                            "VisibleCols=[%1], ColWidths=[]")
                                 .arg(reversed.join(QLatin1Char(';')));
        ASSERT_TRUE(f.header->SetStateStr(line)) << n;
        f.header->ApplyColumnLayout();
        QList<int> expected;
        for (int i = n - 1; i >= 0; --i)
            expected.append(i);
        EXPECT_EQ(f.VisibleOrder(), expected) << n;
        // The empty ColWidths list is accepted, and a column without a stored width gets 100.
        EXPECT_EQ(f.header->sectionSize(0), 100) << "no width stored";
    }
}

TEST(TableHeader, HiddenSectionsKeepTheirPlaces)
{
    HeaderFixture f(QStringLiteral("Gaps"));
    // Stored: Size, Type hidden in between, Name. Hidden sections stay.
    ASSERT_TRUE(f.header->SetStateStr(QStringLiteral(
        "TableHeader=\"Gaps\", SortCol=\"None\", SortOrder=\"ASCENDING\", VisibleCols=[\"Size\";\"Value\";\"Name\"]")));
    f.header->ApplyColumnLayout();
    EXPECT_EQ(f.VisibleOrder(), QList<int>({4, 1, 0}));
    // Size and Name have changed places around the hidden pair, so the positions now hold 4, 1, 2,
    // 3, 0.
    EXPECT_EQ(f.header->visualIndex(2), 2);
    EXPECT_EQ(f.header->visualIndex(3), 3);
    // Positions among the visible sections, and back.
    EXPECT_EQ(f.header->GetVisiblePosition(4), 0);
    EXPECT_EQ(f.header->GetVisiblePosition(0), 2);
    // Sections 4 and 1 stand in front of section 3, and the answer is the position of the nearer
    // one, 1, rather than their number, 2.
    EXPECT_EQ(f.header->GetVisiblePosition(3), 1); // hidden: the visible ones in front
    EXPECT_EQ(f.header->GetLogicalIndexOfVisible(0), 4);
    EXPECT_EQ(f.header->GetLogicalIndexOfVisible(2), 0);
    // The answer is a logical index: section 0 now stands at the last position.
    EXPECT_EQ(f.window.GetLastVisibleColumn(), 0);
    EXPECT_EQ(f.window.GetVisibleColumnCount(), 3);
}

TEST(TableHeader, StateLinesRefusedOrTrimmed)
{
    HeaderFixture f;
    struct Case {
        const char* line;
        bool accepted;
    };
    // TableHeader must come first and name this window, and VisibleCols must hold at least one
    // known column. Text after // or $$ is cut off, so the empty list there does no harm; unknown
    // keys and unknown names beside a known one are skipped.
    const Case cases[] = {
        {"SortCol=\"Name\", TableHeader=\"Symbols\", VisibleCols=[\"Name\"]", false},
        {"TableHeader=\"Watch\", VisibleCols=[\"Name\"]", false},
        {"TableHeader=\"Symbols\", VisibleCols=[]", false},
        {"TableHeader=\"Symbols\", VisibleCols=[\"Nope\";\"Gone\"]", false},
        {"TableHeader=\"Symbols\", VisibleCols=[\"Name\"]", true},
        {"TableHeader=\"Symbols\", VisibleCols=[\"Name\"] // , VisibleCols=[]", true},
        {"TableHeader=\"Symbols\", VisibleCols=[\"Name\"] $$ VisibleCols=[]", true},
        {"TableHeader=\"Symbols\", Unknown=1, VisibleCols=[\"Nope\";\"Type\"]", true},
    };
    // One header takes the lines in turn, so a case starts from whatever state the previous one
    // left.
    for (const Case& c : cases)
        EXPECT_EQ(f.header->SetStateStr(QString::fromLatin1(c.line)), c.accepted) << c.line;
    // A refused line for another window leaves the layout as it was; a
    // refused invalid line clears it.
    ASSERT_TRUE(f.header->SetStateStr(QStringLiteral("TableHeader=\"Symbols\", VisibleCols=[\"Type\"]")));
    EXPECT_FALSE(f.header->SetStateStr(QStringLiteral("TableHeader=\"Watch\", VisibleCols=[\"Name\"]")));
    EXPECT_TRUE(f.header->IsStateValid());
    EXPECT_FALSE(f.header->SetStateStr(QStringLiteral("TableHeader=\"Symbols\", VisibleCols=[]")));
    EXPECT_FALSE(f.header->IsStateValid());

    // The window name is compared by hash: "Ez" and "FY" hash alike.
    HeaderFixture ez(QStringLiteral("Ez"));
    EXPECT_TRUE(ez.header->SetStateStr(QStringLiteral("TableHeader=\"FY\", VisibleCols=[\"Name\"]")));
}

TEST(TableHeader, WidthsAndNewColumns)
{
    ClearAppSettings();
    HeaderFixture f(QStringLiteral("Widths"));
    ASSERT_TRUE(f.header->SetStateStr(
        QStringLiteral("TableHeader=\"Widths\", VisibleCols=[\"Name\";\"Value\";\"Type\"], ColWidths=[10;300;x]")));
    f.header->ApplyColumnLayout();
    // The stored 10 is below the smallest width and is raised to 27.
    EXPECT_EQ(f.header->sectionSize(0), 27);
    EXPECT_EQ(f.header->sectionSize(1), 300);
    // The x is not a number, so Type gets the same 100 as a column with no entry.
    EXPECT_EQ(f.header->sectionSize(2), 100); // fewer widths than columns

    // A column added after the names were stored shows up in addition to
    // the stored ones; once stored again it follows the layout.
    SetAppSetting({"AppData", "Widths"}, "ColNames", QStringList({"Name", "Value", "Type", "Location"}));
    // Size is missing from the stored names, so it is new and goes in front. Location is among
    // them but not in the line, so it stays hidden.
    f.header->ApplyColumnLayout();
    EXPECT_EQ(f.VisibleOrder(), QList<int>({4, 0, 1, 2}));
    // Called for its side effect: it stores the current names, Size included, after which Size is
    // just a column the line leaves out.
    f.header->GetStateStr();
    f.header->ApplyColumnLayout();
    EXPECT_EQ(f.VisibleOrder(), QList<int>({0, 1, 2}));

    // Without stored names, a column named "Auto" counts as new.
    ClearAppSettings();
    HeaderFixture a(QStringLiteral("AutoCols"), {"Name", "Auto", "Value"});
    ASSERT_TRUE(a.header->SetStateStr(QStringLiteral("TableHeader=\"AutoCols\", VisibleCols=[\"Value\"]")));
    a.header->ApplyColumnLayout();
    // Name is missing from the line and stays hidden; Auto is missing too but is shown.
    EXPECT_EQ(a.VisibleOrder(), QList<int>({1, 2}));
}

TEST(TableHeader, CodeProfileAliasAndPluginLayout)
{
    HeaderFixture f(QStringLiteral("Code Profile"), {"Function", "Count"});
    // The model's header text is Function. For this window the header uses the longer name, both
    // when writing a line and when reading one back.
    EXPECT_EQ(f.header->GetColumnName(0), QStringLiteral("File / Function"));
    EXPECT_TRUE(f.header->GetStateStr().contains(QLatin1String("\"File / Function\"")));
    EXPECT_TRUE(f.header->SetStateStr(QStringLiteral("TableHeader=\"Code Profile\", VisibleCols=[\"File / Function\"]")));

    // With restoring switched off, every section is listed in logical order.
    HeaderFixture p(QStringLiteral("Plugin"));
    p.header->restoreVisibleColumns = false;
    p.header->HideSection(1, true);
    EXPECT_TRUE(p.header->GetStateStr().contains(
        QLatin1String("VisibleCols=[\"Name\";\"Value\";\"Type\";\"Location\";\"Size\"]")));
    ASSERT_TRUE(p.header->SetStateStr(QStringLiteral("TableHeader=\"Plugin\", VisibleCols=[\"Size\"]")));
    p.header->ApplyColumnLayout();
    // The line names Size alone and section 1 was hidden by hand, yet the five sections are shown
    // in logical order.
    EXPECT_EQ(p.VisibleOrder(), QList<int>({0, 1, 2, 3, 4}));

    // A header keyed by its own object name.
    CTableHeader own(nullptr);
    own.setObjectName(QStringLiteral("Vector Catch"));
    // This header has no window to take a name from, so its object name becomes the key; without a
    // sort column the line says None.
    own.keyFromObjectName = true;
    EXPECT_EQ(own.GetStateKey(), QStringLiteral("Vector Catch"));
    EXPECT_TRUE(own.GetStateStr().startsWith(QLatin1String("TableHeader=\"Vector Catch\", SortCol=\"None\"")));
}
