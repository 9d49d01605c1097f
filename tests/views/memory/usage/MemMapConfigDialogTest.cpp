// The memory region dialog: the table and its edits, removing, importing a
// memory map file, Cancel, the closing button of each showing, Save to
// Project written into a real project file, and a screenshot.
#include "views/memory/usage/CMemMapConfigDialog.h"
#include "foundation/NumberFormat.h"
#include "tests/commands/ProjectTestSupport.h"
#include "tests/support/Screenshot.h"
#include "ui/CDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>

namespace {

using namespace project_test;

class MemMapConfigDialog : public ProjectFixture {
protected:
    // Clearing the hook first keeps a lambda installed by one test from answering a dialog opened
    // by the next one.
    void TearDown() override
    {
        SetDialogAnswerHook({});
        ProjectFixture::TearDown();
    }
    static QStringList Row(const CMemMapConfigDialog& d, int row)
    {
        QStringList cells;
        for (int c = 0; c < 3; ++c)
            cells << (d.tableWidget->item(row, c) ? d.tableWidget->item(row, c)->text() : QStringLiteral("<none>"));
        return cells;
    }
    static void Edit(CMemMapConfigDialog& d, int row, int column, const QString& text)
    {
        // The row must already exist, as the item is used without a null check. setText makes the
        // table widget signal a change, which is how the dialog learns of the edit.
        d.tableWidget->item(row, column)->setText(text);
    }
};

TEST_F(MemMapConfigDialog, TableEditsReadAddressesInHexAndSizesByTheirForm)
{
    CMemMapConfigDialog d;
    d.AddRegion(QStringLiteral("RAM"), 0x20000000, 0x1000);
    EXPECT_EQ(Row(d, 0), QStringList({"RAM", FormatHexValue(0x20000000, 8, false, true, false), "0x1000"}));
    // The cases run in order on one row and build on each other, so each one lists the whole
    // region expected after its edit. "1000" is 0x1000 in the start column but decimal 1000 in the
    // size column, and "010" is octal, giving 8.
    const struct {
        int column;
        const char* text;
        U64 start;
        U64 size;
        const char* name;
    } cases[] = {
        {1, "1000", 0x1000, 0x1000, "RAM"},
        {2, "1000", 0x1000, 1000, "RAM"},
        {2, "010", 0x1000, 8, "RAM"},
        {2, "0x20", 0x1000, 0x20, "RAM"},
        {1, "0x2000_0000", 0x1000, 0x20, "RAM"},   // does not read: the stored value stays
        {2, "lots", 0x1000, 0x20, "RAM"},
        {0, "Stack", 0x1000, 0x20, "Stack"},
    };
    for (const auto& c : cases) {
        Edit(d, 0, c.column, QString::fromUtf8(c.text));
        // Fatal, because the lines below index the lists.
        ASSERT_EQ(d.GetRegions().size(), 1);
        EXPECT_EQ(d.GetRegions()[0].start, c.start) << c.text;
        EXPECT_EQ(d.GetRegions()[0].size, c.size) << c.text;
        EXPECT_EQ(d.GetRegionNames()[0], QString::fromUtf8(c.name));
    }
    // An accepted edit is written back in the table's own form: decimal 1000 comes back as 0x3E8.
    Edit(d, 0, 2, QStringLiteral("1000"));
    EXPECT_EQ(Row(d, 0), QStringList({"Stack", FormatHexValue(0x1000, 8, false, true, false), "0x3E8"}));
    // A region of size 0 or past the end of the address space is an empty row.
    d.AddRegion(QStringLiteral("Past the end"), ~U64(0) - 4, 0x10);
    // The start is 0xFFFFFFFFFFFFFFFB, so adding 0x10 would wrap past zero. The region keeps its
    // place in the list with its size set to 0, and so rows and list indexes still agree.
    EXPECT_EQ(d.GetRegions()[1].size, 0u);
    EXPECT_EQ(Row(d, 1), QStringList({"", "", ""}));
}

TEST_F(MemMapConfigDialog, RemovingRowsAndCancelRestoresTheShowing)
{
    CMemMapConfigDialog d;
    // On an empty table both -1 and 0 are out of range, and both calls must leave the list as it
    // is.
    d.RemoveRegion(-1);
    d.RemoveRegion(0);
    EXPECT_TRUE(d.GetRegions().isEmpty());
    for (int i = 0; i < 3; ++i)
        d.AddRegion(QStringLiteral("R%1").arg(i), 0x1000 * U64(i + 1), 0x100);
    // The Remove action works on the current row, so a cell of R2 has to be made current before
    // the trigger.
    d.tableWidget->setCurrentCell(2, 0);
    d.actionRemove->trigger();
    EXPECT_EQ(d.GetRegionNames(), QStringList({"R0", "R1"}));
    // Removing the last row selects the new last row.
    EXPECT_EQ(d.tableWidget->currentRow(), 1);

    // The edits run while the dialog is showing and end with no rows at all: R0, R1, New, then R1,
    // New, then nothing. Cancel therefore has to bring back the list as it was when the showing
    // began, not merely undo the last step.
    SetDialogAnswerHook([](CDialog& dialog) {
        auto& regions = static_cast<CMemMapConfigDialog&>(dialog);
        regions.AddRegion(QStringLiteral("New"), 0x9000, 0x10);
        regions.RemoveRegion(0);
        regions.actionRemoveAll->trigger();
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Cancel)->click();
    });
    d.Run();
    EXPECT_EQ(d.GetRegionNames(), QStringList({"R0", "R1"}));
    EXPECT_EQ(d.GetExitButton(), CMemMapConfigDialog::EXIT_CANCEL);
}

TEST_F(MemMapConfigDialog, EachShowingHasItsOwnClosingButton)
{
    CMemMapConfigDialog d;
    // -1 stands for "no button has closed the dialog", here because it has not been shown yet.
    EXPECT_EQ(d.GetExitButton(), -1);
    SetDialogAnswerHook([](CDialog& dialog) {
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Save)->click();
    });
    // Run only reports that the dialog was accepted; GetExitButton tells which button did it.
    EXPECT_EQ(d.Run(), 1);
    EXPECT_EQ(d.GetExitButton(), CMemMapConfigDialog::EXIT_SAVE_TO_PROJECT);
    // Escape at the next showing: not an earlier Save to Project.
    SetDialogAnswerHook([](CDialog& dialog) {
        // The key event goes straight to the dialog, so the test does not depend on keyboard
        // focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
    });
    d.Run();
    // Escape counts as no button and gives -1, whereas a click on Cancel gives EXIT_CANCEL.
    EXPECT_EQ(d.GetExitButton(), -1);
    SetDialogAnswerHook([](CDialog& dialog) {
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
    });
    d.Run();
    EXPECT_EQ(d.GetExitButton(), CMemMapConfigDialog::EXIT_OK);
}

TEST_F(MemMapConfigDialog, ImportsMemorySegmentsUntilOneIsRefused)
{
    CMemMapConfigDialog d;
    // The file mixes the accepted forms: MemorySegments and MemorySegment, attribute names in
    // either case, and numbers with and without 0x.
    const QString good = write(QStringLiteral("good.xml"),
                               "<?xml version=\"1.0\"?>\n<Map>\n"
                               "  <MemorySegments START=\"20000000\" Size=\"0x100\" NAME=\"RAM\"/>\n"
                               "  <MemorySegment start=\"-0x10\" size=\"\" name=\"\"/>\n"
                               "  <MemorySegment start=\"0x8000000\" size=\"40000\" name=\"Flash\"/>\n"
                               "</Map>\n");
    // The result is the number of segments read. The one with an empty size and an empty name
    // counts too.
    EXPECT_EQ(d.ImportTessavoMemoryMap(good), 3);
    EXPECT_EQ(d.GetRegionNames(), QStringList({"RAM", "", "Flash"}));
    EXPECT_EQ(d.GetRegions()[0].start, 0x20000000u);
    // A negative start wraps around in 64 bits: -0x10 becomes 0xFFFFFFFFFFFFFFF0, which is the
    // highest value minus 0xF.
    EXPECT_EQ(d.GetRegions()[1].start, ~U64(0) - 0xF);
    EXPECT_EQ(d.GetRegions()[1].size, 0u);
    // Without a prefix a size in the file is hexadecimal, so "40000" is 0x40000. The table's size
    // cell would read the same text as decimal.
    EXPECT_EQ(d.GetRegions()[2].size, 0x40000u);

    d.RemoveAllRegions();
    const QString bad = write(QStringLiteral("bad.xml"),
                              "<Map><MemorySegment start=\"0x0\" size=\"0x10\" name=\"First\"/>"
                              "<MemorySegment start=\"0x10\" name=\"Second\"/>"
                              "<MemorySegment start=\"0x20\" size=\"0x10\" name=\"Third\"/></Map>");
    // Segments are added as they are read. First is already in the list when Second fails for want
    // of a size, and Third is never reached, so -1 does not mean that nothing was added.
    EXPECT_EQ(d.ImportTessavoMemoryMap(bad), -1);
    EXPECT_EQ(d.GetRegionNames(), QStringList({"First"}));
    EXPECT_EQ(logged(QStringLiteral("Cannot parse segment description. 'size' attribute expected but missing.")), 1);
    // Another element name stops the import silently; a missing file adds nothing.
    d.RemoveAllRegions();
    EXPECT_EQ(d.ImportTessavoMemoryMap(write(QStringLiteral("other.xml"), "<Map><Segment start=\"0\" size=\"1\" name=\"x\"/></Map>")), -1);
    // A file that cannot be found gives 0, which keeps it apart from the -1 of a refused element.
    EXPECT_EQ(d.ImportTessavoMemoryMap(m_dir.filePath(QStringLiteral("missing.xml"))), 0);
    EXPECT_TRUE(d.GetRegions().isEmpty());
}

TEST_F(MemMapConfigDialog, SaveToProjectWritesTheSegmentCommands)
{
    // The project starts with an empty load function, so each segment command found later must
    // come from the save.
    const QString path = write(QStringLiteral("p.tqproj"), "void OnProjectLoad (void) {\r\n}\r\n");
    project()->OpenProjectFile(path);
    ASSERT_TRUE(project()->IsLoadOk());
    CMemMapConfigDialog d;
    d.AddRegion(QStringLiteral("RAM"), 0x20000000, 0x8000);
    // A size of 0 empties the row's texts, but name and start stay in the region and are written
    // out with it.
    d.AddRegion(QStringLiteral("Nothing"), 0x100, 0);
    ASSERT_TRUE(d.SaveToProject());
    // Read back from disk, so that the check covers the file itself and not the project held in
    // memory.
    const QByteArray text = ReadFileBytes(path);
    EXPECT_TRUE(text.contains("Target.AddMemorySegment (\"RAM\", 0x20000000, 0x8000);")) << text.constData();
    EXPECT_TRUE(text.contains("Target.AddMemorySegment (\"Nothing\", 0x100, 0x0);")) << text.constData();
    EXPECT_EQ(logged(QStringLiteral("Target memory map settings were written to the project file")), 1);
    // The project still reads, with the lines in its load function.
    project()->OpenProjectFile(path);
    EXPECT_TRUE(project()->IsLoadOk());
    EXPECT_TRUE(project()->OnProjectLoadContains(QStringLiteral("Target.AddMemorySegment (\"RAM\"")));
}

TEST_F(MemMapConfigDialog, Screenshot)
{
    CMemMapConfigDialog d;
    d.AddRegion(QStringLiteral("FLASH"), 0x08000000, 0x100000);
    d.AddRegion(QStringLiteral("RAM"), 0x20000000, 0x20000);
    d.AddRegion(QStringLiteral("Peripherals"), 0x40000000, 0x10000000);
    // show() returns at once, unlike a run of the dialog, so no answer hook is needed to get past
    // it.
    d.show();
    // An empty result means that no picture was saved.
    EXPECT_FALSE(qtest_support::saveScreenshot(&d, QStringLiteral("MemMapConfigDialog"), QStringLiteral("dialog")).isEmpty());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Edit Memory Regions"));
    EXPECT_EQ(d.tableWidget->horizontalHeaderItem(0)->text(), QStringLiteral("Region Name"));
    d.hide();
}

} // namespace
