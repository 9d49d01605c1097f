// The debug snapshot dialog: content flags and "Select All", the proposed
// file, the path check of both modes, the overwrite question, the user-file
// lines of its selection and the settings it keeps across runs.
#include "commands/CUserFile.h"
#include "commands/ScriptHost.h"
#include "views/wizard/CWarningsDialog.h"
#include "foundation/AppSettings.h"
#include "foundation/ConsoleHooks.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "tests/support/Screenshot.h"
#include "ui/CDialog.h"
#include "ui/CMessageBox.h"
#include "views/memory/usage/CMemMapConfigDialog.h"
#include "views/memory/registers/CRegisterSelectionDialog.h"
#include "views/timeline/CSnapshotDialog.h"
#include "target/snapshot/DebugSnapshot.h"
#include "tests/support/FoundationOverrides.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

// Tests the snapshot dialog through its widgets, with modal runs answered by a hook that presses
// buttons in place of a user. The dialog is a single instance: Dialog() creates it on demand, and
// deleting it stands for the end of a program run, at which it writes its path and flags to the
// application settings. SetUp therefore installs the snapshot host and clears settings and project
// path before a test first asks for the dialog. TearDown deletes the dialog while the host is
// still installed. Files live in a temporary folder of each test.
class SnapshotDialogTest : public ::testing::Test {
protected:
    // Changes nothing: the snapshots get the answers of ProgramSnapshotHost itself.
    class Host final : public ProgramSnapshotHost {};

    void SetUp() override
    {
        // The snapshots saved here describe the program as it stands.
        static Host host;
        // Only the address is handed over, so the host is static and outlives the fixture object,
        // which gtest creates anew for each test.
        SetSnapshotHostServices(&host);
        // Deleting the previous test's dialog stored its path and flags; left in place, they would
        // replace the defaults that the tests expect.
        ClearAppSettings();
        SetCurrentProjectFilePath(QString());
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        // The hook goes first, because several tests install one that refers to local variables of
        // a test body that has ended by now.
        SetDialogAnswerHook({});
        delete CSnapshotDialog::Existing();
        SetCurrentProjectFilePath(QString());
        SetSnapshotHostServices(nullptr);
    }
    // Ask again after deleting the dialog: the call then makes a new one, while a pointer kept
    // from before is dangling.
    CSnapshotDialog* Dialog() { return CSnapshotDialog::Instance(); }
    // Creates the file or replaces its contents. The local QFile closes on return, so the bytes
    // are on disk before the caller uses the path. The check is an EXPECT because an ASSERT cannot
    // stand in a function that returns a value.
    QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Lines are joined with CR LF and the last one gets no line end. The name is fixed, so a
    // second call in one test replaces the first file.
    QString WriteUserFile(const QStringList& lines)
    {
        return WriteFile(QStringLiteral("app.tqproj.user"), lines.join(QStringLiteral("\r\n")).toUtf8());
    }
    bool OkEnabled() { return Dialog()->ui.buttonBox->button(QDialogButtonBox::Ok)->isEnabled(); }

    // Removed with the fixture object, which is after TearDown has deleted the dialog.
    QTemporaryDir m_dir;
};

// The console receiver captures nothing and so needs a list it can reach from anywhere. The list
// lasts for the whole process; a test has to clear it before collecting.
QStringList& SnapshotConsoleLines()
{
    static QStringList lines;
    return lines;
}

// The order is that of the flag bits, from RAM at bit 0 to Console at bit 6. The tests use the
// index as the bit number, so a new box has to be added at the place of its bit.
QList<QCheckBox*> ContentBoxes(CSnapshotDialog* d)
{
    return {d->ui.checkBoxRAM,  d->ui.checkBoxRegs,     d->ui.checkBoxTrace,  d->ui.checkBoxPowerTrace,
            d->ui.checkBoxKVB,  d->ui.checkBoxTerminal, d->ui.checkBoxConsole};
}

// A snapshot file as the snapshot library writes it.
QString SaveRealSnapshot(const QString& path)
{
    // 0x7F excludes all seven kinds of content, so the file is a valid snapshot without any target
    // to read from.
    EXPECT_EQ(SaveDebugSnapshot(path, 0x7F), 0) << CopySnapshotMessage().toStdString();
    return path;
}

} // namespace

// A set bit means that the content is left out, so the flags are the inverse of the boxes: no bit
// set is everything checked. "Select All" has to follow whether a box or the flags were changed.
TEST_F(SnapshotDialogTest, ExcludeFlagsFollowTheBoxes)
{
    CSnapshotDialog* d = Dialog();
    EXPECT_EQ(d->GetExcludeFlags(), 0u);
    EXPECT_EQ(d->ui.checkBoxSelectAll->checkState(), Qt::Checked);
    d->ui.checkBoxConsole->setChecked(false);
    // Console is the seventh box: 1 << 6 is 0x40.
    EXPECT_EQ(d->GetExcludeFlags(), 0x40u);
    EXPECT_EQ(d->ui.checkBoxSelectAll->checkState(), Qt::PartiallyChecked);
    const QList<QCheckBox*> boxes = ContentBoxes(d);
    for (int bit = 0; bit < 7; ++bit) {
        // Each round also has to clear the bit of the round before, since the flags are compared
        // whole.
        d->SetExcludeFlags(1u << bit);
        EXPECT_EQ(d->GetExcludeFlags(), 1u << bit) << "bit " << bit;
        EXPECT_FALSE(boxes[bit]->isChecked()) << boxes[bit]->objectName().toStdString();
    }
    for (QCheckBox* box : boxes)
        box->setChecked(false);
    EXPECT_EQ(d->GetExcludeFlags(), 0x7Fu);
    EXPECT_EQ(d->ui.checkBoxSelectAll->checkState(), Qt::Unchecked);

    // 0x14 is 0x04 + 0x10, bits 2 and 4: Trace and KVB.
    d->SetExcludeFlags(0x14);
    EXPECT_FALSE(d->ui.checkBoxTrace->isChecked());
    EXPECT_FALSE(d->ui.checkBoxKVB->isChecked());
    for (QCheckBox* box : {d->ui.checkBoxRAM, d->ui.checkBoxRegs, d->ui.checkBoxPowerTrace, d->ui.checkBoxTerminal,
                           d->ui.checkBoxConsole})
        EXPECT_TRUE(box->isChecked()) << box->objectName().toStdString();
    EXPECT_EQ(d->ui.checkBoxSelectAll->checkState(), Qt::PartiallyChecked);
    // Bits above the seven boxes are never reported.
    d->SetExcludeFlags(0xFFFFFF80u);
    EXPECT_EQ(d->GetExcludeFlags(), 0u);
}

TEST_F(SnapshotDialogTest, SelectAllClicks)
{
    CSnapshotDialog* d = Dialog();
    QCheckBox* all = d->ui.checkBoxSelectAll;
    // Unchecked: a click checks every enabled box.
    d->SetExcludeFlags(0x7F);
    d->ui.checkBoxTerminal->setEnabled(false);
    // Six boxes become checked. The disabled Terminal box keeps its bit, 1 << 5 = 0x20, so the
    // state ends as partial and the next click clears instead of checking the rest.
    all->click();
    EXPECT_EQ(d->GetExcludeFlags(), 0x20u);
    EXPECT_EQ(all->checkState(), Qt::PartiallyChecked);
    // Partially checked: a click unchecks every box.
    all->click();
    EXPECT_EQ(d->GetExcludeFlags(), 0x7Fu);
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
    d->ui.checkBoxTerminal->setEnabled(true);
    all->click();
    EXPECT_EQ(d->GetExcludeFlags(), 0u);
    EXPECT_EQ(all->checkState(), Qt::Checked);
    // Checked: a click unchecks every box.
    all->click();
    EXPECT_EQ(d->GetExcludeFlags(), 0x7Fu);
    EXPECT_EQ(all->checkState(), Qt::Unchecked);
}

TEST_F(SnapshotDialogTest, ProposedFileNamesTheProjectAndTheDate)
{
    const QDate day(2026, 12, 12);
    // The date is written as two digits each for year, month and day. Only the last suffix is cut,
    // so "my.app" keeps its dot, and without a project the name starts with the underscore.
    EXPECT_EQ(CSnapshotDialog::DefaultFileName(QStringLiteral("/p/app.tqproj"), day), "app_261212.tqsnap");
    EXPECT_EQ(CSnapshotDialog::DefaultFileName(QStringLiteral("/p/my.app.tqproj"), day), "my.app_261212.tqsnap");
    EXPECT_EQ(CSnapshotDialog::DefaultFileName(QStringLiteral("/p/app"), day), "app_261212.tqsnap");
    EXPECT_EQ(CSnapshotDialog::DefaultFileName(QString(), day), "_261212.tqsnap");

    // Without a project: the name alone; with one: in the project's folder.
    const QString today = FormatDate(QDate::currentDate());
    EXPECT_EQ(Dialog()->GetFilePath(), "_" + today + ".tqsnap");
    // (The path of a run is kept for the next start; forget it.)
    delete CSnapshotDialog::Existing();
    // This has to follow the deletion, which writes the settings; cleared earlier, they would come
    // back and the old path would win over the new project.
    ClearAppSettings();
    SetCurrentProjectFilePath(m_dir.filePath(QStringLiteral("app.tqproj")));
    EXPECT_EQ(Dialog()->GetFilePath(), m_dir.filePath("app_" + today + ".tqsnap"));
    EXPECT_FALSE(QFile::exists(Dialog()->GetFilePath())) << "the path test leaves no file behind";
    delete CSnapshotDialog::Existing();
    ClearAppSettings();
    // A folder where nothing can be created: the name alone.
    SetCurrentProjectFilePath(m_dir.filePath(QStringLiteral("missing/app.tqproj")));
    EXPECT_EQ(Dialog()->GetFilePath(), "app_" + today + ".tqsnap");
}

TEST_F(SnapshotDialogTest, PathAndFlagsReturnAtTheNextStart)
{
    const QString path = m_dir.filePath(QStringLiteral("kept.tqsnap"));
    Dialog()->ui.editBoxFile->setText(path);
    // 0x21 is bits 0 and 5, so RAM and Terminal are left out.
    Dialog()->SetExcludeFlags(0x21);
    delete CSnapshotDialog::Existing();
    EXPECT_EQ(GetAppSetting({"AppData", "SnapshotDialog"}, "DefaultPath").toString(), path);
    EXPECT_EQ(GetAppSetting({"AppData", "SnapshotDialog"}, "Flags").toUInt(), 0x21u);
    // With a project set, a fresh dialog would propose a name in its folder; the kept path has to
    // win over that.
    SetCurrentProjectFilePath(m_dir.filePath(QStringLiteral("app.tqproj")));
    EXPECT_EQ(Dialog()->GetFilePath(), path);
    EXPECT_EQ(Dialog()->GetExcludeFlags(), 0x21u);
    EXPECT_EQ(Dialog()->ui.checkBoxSelectAll->checkState(), Qt::PartiallyChecked);
}

TEST_F(SnapshotDialogTest, LoadModeAcceptsOnlySnapshots)
{
    CSnapshotDialog* d = Dialog();
    // The suffix is right and the contents are not: the check has to look into the file rather
    // than at its name.
    const QString text = WriteFile(QStringLiteral("notes.tqsnap"), "just some text\n");
    const QString snapshot = SaveRealSnapshot(m_dir.filePath(QStringLiteral("real.tqsnap")));
    d->SetSaveMode(false);
    // A refused file's label says why on its second line.
    struct Case {
        QString path;
        bool ok;
        const char* why;
    };
    const Case cases[] = {
        {text, false, "failed to load debug snapshot: invalid compressor parameter(s) (not a debug snapshot file)"},
        {m_dir.filePath(QStringLiteral("missing.tqsnap")), false,
         "failed to open session file: could not open file (no such file)"},
        {m_dir.filePath(QStringLiteral("no/such/folder.tqsnap")), false,
         "failed to open session file: could not open file (no such file)"},
        {QString(), false, "failed to open session file: could not open file (no such file)"},
        {snapshot, true, ""},
    };
    for (const Case& c : cases) {
        d->ui.editBoxFile->setText(c.path);
        // Called directly because its return value is tested too; it has to agree with the state
        // of the OK button.
        EXPECT_EQ(d->OnFilePathInputChanged(), c.ok) << c.path.toStdString();
        EXPECT_EQ(OkEnabled(), c.ok) << c.path.toStdString();
        if (c.ok)
            EXPECT_TRUE(d->ui.label->text().contains(QStringLiteral("File size:"))) << d->ui.label->text().toStdString();
        else
            EXPECT_EQ(d->ui.label->text(), "not a valid snapshot file\n" + QString::fromLatin1(c.why))
                << c.path.toStdString();
    }
    d->ui.editBoxFile->setText(text);
    SetDialogAnswerHook([](CDialog& dialog) {
        qtest_support::saveScreenshot(&dialog, QStringLiteral("SnapshotDialog"), QStringLiteral("load-refused-file"));
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Cancel)->click();
    });
    // 0 is the result of a cancelled run, 1 that of an accepted one.
    EXPECT_EQ(d->RunInMode(false), 0);
    SetDialogAnswerHook({});
    // Checking a path for loading must not create the file.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing.tqsnap"))));

    // Save mode takes the same text file, after the overwrite question.
    d->ui.editBoxFile->setText(text);
    d->SetSaveMode(true);
    EXPECT_TRUE(d->OnFilePathInputChanged());
    QStringList asked;
    // The hook refers to this variable, so changing it between runs changes the answer without
    // installing a new hook.
    int answer = QDialogButtonBox::No;
    // One hook serves both dialogs: pressing OK in the snapshot dialog brings up the question, for
    // which the hook is called again. The message box therefore has to be told apart first.
    SetDialogAnswerHook([&](CDialog& dialog) {
        if (auto* box = qobject_cast<CMessageBox*>(&dialog)) {
            asked << box->windowTitle().trimmed() + "|" + box->ui.labelMessage->text();
            FindDialogButtonBox(box)->button(QDialogButtonBox::StandardButton(answer))->click();
            return;
        }
        // The snapshot dialog: press OK.
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(d->RunInMode(true), 0) << "No keeps the dialog open";
    // An ASSERT, since the next line reads the first entry.
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "Confirm Overwrite|notes.tqsnap already exists.\nDo you want to replace it?");
    answer = QDialogButtonBox::Yes;
    EXPECT_EQ(d->RunInMode(true), 1);
    EXPECT_EQ(asked.size(), 2);
    // A path that names no file is not asked about.
    d->ui.editBoxFile->setText(m_dir.filePath(QStringLiteral("new.tqsnap")));
    EXPECT_EQ(d->RunInMode(true), 1);
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(SnapshotDialogTest, ModesShowTheirFramesAndTitles)
{
    CSnapshotDialog* d = Dialog();
    d->ui.editBoxFile->setText(SaveRealSnapshot(m_dir.filePath(QStringLiteral("shown.tqsnap"))));
    // Planted so that the two runs below can show the difference: Cancel leaves the list alone, OK
    // empties it.
    d->warningsDialog->AddWarning(QStringLiteral("left from an earlier load"));
    SetDialogAnswerHook([](CDialog& dialog) { FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Cancel)->click(); });
    EXPECT_EQ(d->RunInMode(false), 0);
    EXPECT_EQ(d->windowTitle(), "Load Debug Snapshot");
    EXPECT_EQ(d->ui.groupBoxFile->title(), "File");
    // isHidden() tells the widget's own state. isVisible() would be false for both frames here, as
    // the dialog itself is closed after the run.
    EXPECT_TRUE(d->ui.frameSaveSnapshot->isHidden());
    EXPECT_FALSE(d->ui.groupBoxSnapshotInfo->isHidden());
    EXPECT_EQ(d->warningsDialog->ui.listBox->count(), 1) << "Cancel keeps the warnings";
    d->show();
    qtest_support::saveScreenshot(d, "SnapshotDialog", "load");
    d->hide();

    // Escape in one run does not decide the next one.
    SetDialogAnswerHook([](CDialog& dialog) { dialog.SetResult(2); });
    EXPECT_EQ(d->RunInMode(true), 2);
    SetDialogAnswerHook([](CDialog& dialog) { FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Ok)->click(); });
    // The name must be free: this hook presses OK in whatever dialog it gets, and the overwrite
    // question takes Yes or No.
    d->ui.editBoxFile->setText(m_dir.filePath(QStringLiteral("next.tqsnap")));
    EXPECT_EQ(d->RunInMode(true), 1);
    EXPECT_EQ(d->windowTitle(), "Save Debug Snapshot");
    EXPECT_EQ(d->ui.groupBoxFile->title(), "Output File");
    EXPECT_FALSE(d->ui.frameSaveSnapshot->isHidden());
    EXPECT_TRUE(d->ui.groupBoxSnapshotInfo->isHidden());
    EXPECT_EQ(d->warningsDialog->ui.listBox->count(), 0) << "OK empties the warnings";
    d->show();
    qtest_support::saveScreenshot(d, "SnapshotDialog", "save");
    d->hide();
}

TEST_F(SnapshotDialogTest, LoadWarningsNameTheFile)
{
    CSnapshotDialog* d = Dialog();
    QStringList shown;
    // An ASSERT inside the hook leaves only the hook, not the test; the comparison of the
    // collected texts then fails as well.
    SetDialogAnswerHook([&](CDialog& dialog) {
        auto* warnings = qobject_cast<CWarningsDialog*>(&dialog);
        ASSERT_NE(warnings, nullptr);
        shown << warnings->windowTitle() << warnings->ui.labelAbove->text();
        for (int i = 0; i < warnings->ui.listBox->count(); ++i)
            shown << warnings->ui.listBox->item(i)->text();
        dialog.accept();
    });
    // Without warnings no dialog opens, so the hook is never called and the list stays empty.
    d->ShowLoadWarnings(QStringLiteral("/a/b.tqsnap"));
    EXPECT_TRUE(shown.isEmpty()) << "nothing to show";
    d->AddLoadWarning(QStringLiteral("snapshot does not contain data for register R0"));
    d->ShowLoadWarnings(QStringLiteral("/a/b.tqsnap"));
    EXPECT_EQ(shown, QStringList({"Load Snapshot", "Warnings occurred during loading of debug snapshot: \n/a/b.tqsnap",
                                  "snapshot does not contain data for register R0"}));
    EXPECT_EQ(d->warningsDialog->ui.buttonBox->button(QDialogButtonBox::Open)->text(), "  Edit Project File  ");
    EXPECT_NE(d->warningsDialog->ui.buttonBox->button(QDialogButtonBox::Close), nullptr);
}

TEST_F(SnapshotDialogTest, UserFileLinesOfTheSelection)
{
    SnapshotConsoleLines().clear();
    SetConsoleWindowExists();
    SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { SnapshotConsoleLines().append(text); });
    CSnapshotDialog* d = Dialog();
    // A region that is there before the file is read, to show that the first region line replaces
    // the table instead of adding to it.
    d->memoryRegionDialog->AddRegion(QStringLiteral("FLASH0 (auto)"), 0, 0x40000);
    // Each line has its own case: a foreign key, a size that is no number, an address without 0x,
    // a missing size, a plain register, a key without a value, a duplicate, and a name without
    // quotes.
    const QStringList lines = {
        QStringLiteral("OpenWindow=Memory"),
        QStringLiteral("SnapshotMemoryRegion=\"RAM\", Address=0x20000000, Size=zz"),
        QStringLiteral("SnapshotMemoryRegion=\"Stack\", Address=2000F000, Size=0x1000"),
        QStringLiteral("SnapshotMemoryRegion=\"Cut\", Address=0x100"),
        QStringLiteral("SnapshotRegister=\"R0\""),
        QStringLiteral("SnapshotRegister"),
        QStringLiteral("SnapshotRegister=\"R0\""),
        QStringLiteral("SnapshotRegister=PC"),
    };
    const CUserFile file(WriteUserFile(lines));
    d->ConfigureUser(file);
    SetConsoleLineReceiver(nullptr);
    const QString logged = SnapshotConsoleLines().join('\n');
    // Line numbers count from zero: the bad size is in lines[1] and the key without a value in
    // lines[5].
    EXPECT_TRUE(logged.contains(QStringLiteral("Invalid argument zz at user file line 1"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("Invalid format at user file line 5"))) << logged.toStdString();

    // The first region line replaced the regions; the cut line adds none.
    EXPECT_EQ(d->memoryRegionDialog->GetRegionNames(), QStringList({"RAM", "Stack"}));
    // An unreadable size becomes 0 and the region stays. The address 2000F000 is read as
    // hexadecimal even without its prefix.
    EXPECT_EQ(d->GetMemoryRegions(), QAddrRanges({{0x20000000, 0}, {0x2000F000, 0x1000}}));
    d->memoryRegionDialog->show();
    qtest_support::saveScreenshot(d->memoryRegionDialog, "SnapshotDialog", "regions");
    d->memoryRegionDialog->hide();

    // Written back as read while the sub-dialogs were not saved to the
    // project, also after reading the file a second time.
    const QString expected = QStringList({lines[1], lines[2], lines[3], lines[4], lines[7]}).join('\n');
    EXPECT_EQ(d->GetUserConfigStr(file), expected);
    d->ConfigureUser(file);
    EXPECT_EQ(d->GetUserConfigStr(file), expected);

    // Closed with Save to Project: the regions as the table holds them.
    SetDialogAnswerHook([](CDialog& dialog) {
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Save)->click();
    });
    // The click runs the region dialog, and the hook closes it before click() returns.
    d->ui.buttonSelectMem->click();
    // 2048 is 0x800, the value of QDialogButtonBox::Save; the 0x400000 further down is Cancel.
    EXPECT_EQ(d->memoryRegionDialog->GetExitButton(), 2048);
    // The text now comes from the table, so zz has become 0x0 and the address has its prefix.
    // mid(0, 2) keeps the register lines out of the comparison.
    EXPECT_EQ(d->GetUserConfigStr(file).split('\n').mid(0, 2),
              QStringList({"SnapshotMemoryRegion=\"RAM\", Address=0x20000000, Size=0x0",
                           "SnapshotMemoryRegion=\"Stack\", Address=0x2000F000, Size=0x1000"}));
    // Cancel brings back the regions of the showing and keeps the
    // last-saved rule of the closing button only for this run.
    SetDialogAnswerHook([](CDialog& dialog) {
        auto* regions = qobject_cast<CMemMapConfigDialog*>(&dialog);
        ASSERT_NE(regions, nullptr);
        // Empties the table before cancelling, so that the regions found afterwards can only have
        // been restored.
        regions->RemoveAllRegions();
        FindDialogButtonBox(&dialog)->button(QDialogButtonBox::Cancel)->click();
    });
    d->ui.buttonSelectMem->click();
    EXPECT_EQ(d->memoryRegionDialog->GetRegionNames(), QStringList({"RAM", "Stack"}));
    EXPECT_EQ(d->memoryRegionDialog->GetExitButton(), 0x400000);
    // What the earlier showing saved to the project stays saved.
    EXPECT_EQ(d->GetUserConfigStr(file).split('\n').mid(0, 2),
              QStringList({"SnapshotMemoryRegion=\"RAM\", Address=0x20000000, Size=0x0",
                           "SnapshotMemoryRegion=\"Stack\", Address=0x2000F000, Size=0x1000"}));
}
