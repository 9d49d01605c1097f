// The main window's services for the command handlers: the code view that
// shows a halt, the save and download questions, the download error
// report, the window title, the recent lists, the instruction-cache range
// and the lookups the views are asked for.
#include "commands/CProject.h"
#include "commands/ScriptHost.h"
#include "views/wizard/CWarningsDialog.h"
#include "debuginfo/ElfOpen.h"
#include "debuginfo/symbollayer/AddressLineQueries.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AppFolders.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "mainwindow/ActionStates.h"
#include "mainwindow/CMainWindow.h"
#include "symbols/CSymbol.h"
#include "views/data/CSymbolsDataModel.h"
#include "views/data/CSymbolsWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "target/CorePluginHost.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/CDockWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QTemporaryDir>

namespace {

class MainWindowServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        SaveAppSettings();
        CMainWindow::SetWelcomeScreenEnabled(false);
        SetActionStateInputsOverride(&inputs);
        CProject::Instance()->Close();
        ReleaseScriptInterpreter();
    }
    void TearDown() override
    {
        SetDialogAnswerHook({});
        CProject::Instance()->Close();
        ReleaseScriptInterpreter();
        CMainWindow::DeleteInstance();
        SetActionStateInputsOverride(nullptr);
        ClearAppSettings();
        SaveAppSettings();
    }
    CMainWindow* Main() { return CMainWindow::Instance(); }
    QString WriteFile(const QString& name, const QByteArray& text = "void OnProjectLoad(void)\n{\n}\n")
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    ActionStateInputs inputs;
    QTemporaryDir dir;
};

TEST_F(MainWindowServices, HaltChoosesTheCodeView)
{
    QUELT_REQUIRE_FIRMWARE(elf, "cm3_O0.elf");
    ASSERT_EQ(OpenProgramSymbols(elf, ElfReaderSettings{{2, 13, 15}}), 0);
    // In main: the first line start and an address inside a line.
    U64 lineStart = 0, insideLine = 0;
    for (U64 a = 0x80; a < 0x200 && (!lineStart || !insideLine); a += 2) {
        if (!lineStart && IsLineStartAddr(a))
            lineStart = a;
        if (!insideLine && IsSourceLineAddr(a) && !IsLineStartAddr(a))
            insideLine = a;
    }
    ASSERT_TRUE(lineStart && insideLine);

    CMainWindow* main = Main();
    CDevice device;
    CDockWindow* dock = main->disassemblyWindow->GetDock();
    // The first start shows the disassembly; closed, a halt inside a line
    // brings it back.
    dock->hide();
    struct {
        CMainWindow* main;
        bool source() const { return main->sourceWindow->IsActive(); }
        bool disassembly() const { return main->disassemblyWindow->IsActive(); }
    } views{main};

    // A line start with nobody focused in the disassembly: the source view.
    main->ActivateCodeViewForPC(lineStart);
    EXPECT_EQ(views.source(), true);
    EXPECT_EQ(views.disassembly(), false);
    EXPECT_TRUE(dock->isHidden());

    // Inside a line at an enabled breakpoint: the disassembly, shown.
    ASSERT_GE(device.BpListInsert(insideLine, BP_STATE_ON, BP_TYPE_ANY), 0);
    main->ActivateCodeViewForPC(insideLine);
    EXPECT_EQ(views.disassembly(), true);
    EXPECT_EQ(views.source(), false);
    EXPECT_FALSE(dock->isHidden());

    // A disabled breakpoint there does not count: back to the source view.
    device.BpListRemove(device.BpListFind(insideLine));
    ASSERT_GE(device.BpListInsert(insideLine, BP_STATE_OFF, BP_TYPE_ANY), 0);
    main->ActivateCodeViewForPC(insideLine);
    EXPECT_EQ(views.source(), true);

    // An address the source editor shows expanded is not a breakpoint case.
    device.BpListRemove(device.BpListFind(insideLine));
    ASSERT_GE(device.BpListInsert(insideLine, BP_STATE_ON, BP_TYPE_ANY), 0);
    // The line expansion reads the instructions through the core support.
    SetCorePluginFolder(qtest_support::binDir() + QStringLiteral("/Core"));
    SetCorePluginInteractive(false);
    if (SetupCorePlugin(0x0E0300FFu) < 0 || !IsCorePluginLoaded())
        GTEST_SKIP() << "Arm core support not built";
    Core::AnalyzeProgramSections();
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    ASSERT_NE(source, nullptr);
    const CSrcLoc at = GetSourceLocAtAddr(insideLine);
    source->Open(GetSourceFilePath(at.fileId));
    CSourceEditor* editor = source->GetTextEditor();
    editor->RequestLineExpansion(CSrcLoc{editor->GetDocumentNumber(), at.line, 0, 0});
    ASSERT_TRUE(source->IsExpandedInstAddr(insideLine));
    main->ActivateCodeViewForPC(insideLine);
    EXPECT_EQ(views.source(), true);
    DeinitCorePlugin();

    // An address without source: the disassembly.
    main->ActivateCodeViewForPC(0x10);
    EXPECT_EQ(views.disassembly(), true);

    // SetActiveCodeView takes only the two code views.
    main->SetActiveCodeView(main->sourceWindow);
    EXPECT_EQ(views.source(), true);
    EXPECT_EQ(views.disassembly(), false);
    main->SetActiveCodeView(main->callStackWindow);
    EXPECT_EQ(views.source(), true);
    main->SetActiveCodeView(main->disassemblyWindow);
    EXPECT_EQ(views.disassembly(), true);
    EXPECT_EQ(views.source(), false);
    CloseProgramSymbols();
}

TEST_F(MainWindowServices, SaveQuestionsAskOnlyForAModifiedProject)
{
    CMainWindow* main = Main();
    ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::Cancel));
    EXPECT_EQ(main->QuerySaveProject(), 0);
    EXPECT_EQ(main->QuerySaveChanges(), 0);
    EXPECT_TRUE(answerer.asked.isEmpty());

    const QString path = WriteFile("one.tqproj");
    CProject* project = CProject::Instance();
    project->OpenProjectFile(path);
    project->SetModified(true);
    EXPECT_EQ(main->QuerySaveProject(), 2);
    ASSERT_EQ(answerer.asked.size(), 1);
    EXPECT_EQ(answerer.asked[0].text, QStringLiteral("The current project was modified. Save changes?"));
    EXPECT_EQ(answerer.asked[0].icon, QStringLiteral("document-pencil-32.png"));
    EXPECT_EQ(main->QuerySaveChanges(), 2);

    // No: nothing saved, the documents are still asked about.
    answerer.Set(ui_test::Click(QDialogButtonBox::No));
    auto* source = qobject_cast<CSourceWindow*>(main->sourceWindow);
    ASSERT_NE(source, nullptr);
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
    source->Open(WriteFile("doc.c"));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    source->GetTextEditor()->OnKeyPressed(&key);
    ASSERT_TRUE(source->HasDocumentWithUnsavedChanges(false));
    const qsizetype asked = answerer.asked.size();
    EXPECT_EQ(main->QuerySaveChanges(), 0);
    ASSERT_EQ(answerer.asked.size(), asked + 2);
    EXPECT_TRUE(answerer.asked.last().text.endsWith(QStringLiteral("doc.c\n\nSave all changes before closing?")))
        << answerer.asked.last().text.toStdString();
    EXPECT_FALSE(source->HasDocumentWithUnsavedChanges(false));
    EXPECT_TRUE(project->IsModified());

    // Yes with a file: saved there, listed first and titled.
    answerer.Set(ui_test::Click(QDialogButtonBox::Yes));
    EXPECT_EQ(main->QuerySaveProject(), 1);
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(main->RecentProjects().value(0), path);
    EXPECT_EQ(main->windowTitle(), GetApplicationName(true, true) + " - " + path);
}

TEST_F(MainWindowServices, DownloadQuestionAndErrorBox)
{
    CMainWindow* main = Main();
    {
        // The wait cursor is taken away for the question and put back.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        bool cursorDuringQuestion = true;
        SetDialogAnswerHook([&](CDialog& d) {
            cursorDuringQuestion = QApplication::overrideCursor() != nullptr;
            FindDialogButtonBox(&d)->button(QDialogButtonBox::No)->click();
        });
        EXPECT_FALSE(main->QueryDownloadProgram());
        EXPECT_FALSE(cursorDuringQuestion);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QApplication::restoreOverrideCursor();
    }
    {
        ui_test::MessageBoxAnswerer answerer(ui_test::Click(QDialogButtonBox::Yes));
        EXPECT_TRUE(main->QueryDownloadProgram());
        ASSERT_EQ(answerer.asked.size(), 1);
        EXPECT_EQ(answerer.asked[0].text, QStringLiteral("Program file opened. Download to target?"));
    }

    struct Case {
        int code;
        const char* line;
    };
    const Case cases[] = {
        {0, ""},
        {-1, "Traxo reports an unspecified download error"},
        {-2, "error during compare phase"},
        {-3, "error during program/erase phase"},
        {-4, "error during verification phase"},
        {5, "Traxo reports an unspecified download error"},
        {-5, "Traxo reports an unspecified download error"},
    };
    for (const Case& c : cases) {
        QStringList lines, buttons;
        QString title, caption;
        SetDialogAnswerHook([&](CDialog& d) {
            auto& w = static_cast<CWarningsDialog&>(d);
            title = w.windowTitle();
            caption = w.ui.labelAbove->text();
            for (int i = 0; i < w.ui.listBox->count(); ++i)
                lines.append(w.ui.listBox->item(i)->text());
            for (QAbstractButton* b : w.ui.buttonBox->buttons())
                buttons.append(w.ui.buttonBox->standardButton(b) == QDialogButtonBox::Ok ? "Ok" : b->text());
            d.accept();
        });
        CMainWindow::ShowDownloadErrorBox(main, c.code);
        EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.line)}) << c.code;
        EXPECT_EQ(title, QStringLiteral("Download failed"));
        EXPECT_EQ(caption, QStringLiteral("Not all data bytes were successfully downloaded to target memory"));
        EXPECT_EQ(buttons, QStringList{"Ok"});
    }
}

TEST_F(MainWindowServices, TitleFollowsTheProject)
{
    CMainWindow* main = Main();
    const QString app = GetApplicationName(true, true);
    EXPECT_EQ(main->windowTitle(), app);

    CProject* project = CProject::Instance();
    project->LoadNewProject({});
    main->UpdateWindowTitle();
    EXPECT_EQ(main->windowTitle(), app + " - New Project");
    project->SetModified(true);
    main->UpdateWindowTitle();
    EXPECT_EQ(main->windowTitle(), app + " - *New Project");

    const QString path = WriteFile("board.v2.tqproj");
    project->OpenProjectFile(path);
    main->UpdateWindowTitle();
    EXPECT_EQ(main->windowTitle(), app + " - " + path);

    project->Close();
    ReleaseScriptInterpreter();
    main->UpdateWindowTitle();
    EXPECT_EQ(main->windowTitle(), app);
}

TEST_F(MainWindowServices, RecentListsKeepTheMostRecentExistingFiles)
{
    CMainWindow* main = Main();
    QStringList projects;
    for (int i = 0; i < 5; ++i) {
        projects.append(WriteFile(QString("p%1.tqproj").arg(i)));
        main->UpdateRecentProjectList(QString(), projects.last());
    }
    EXPECT_EQ(main->RecentProjects(), (QStringList{projects[4], projects[3], projects[2], projects[1]}));
    // Opening a listed one again moves it to the front and drops nothing.
    main->UpdateRecentProjectList(QString(), projects[2]);
    EXPECT_EQ(main->RecentProjects(), (QStringList{projects[2], projects[4], projects[3], projects[1]}));
    // Saving under a new name renames the entry in place... and lists it
    // first.
    const QString renamed = WriteFile("renamed.tqproj");
    main->UpdateRecentProjectList(projects[3], renamed);
    EXPECT_EQ(main->RecentProjects(), (QStringList{renamed, projects[2], projects[4], projects[1]}));
    // A deleted file drops out at the next update.
    QFile::remove(projects[4]);
    main->UpdateRecentProjectList(QString(), renamed);
    EXPECT_EQ(main->RecentProjects(), (QStringList{renamed, projects[2], projects[1]}));
    // A file that is no project never gets in (the full list still made
    // room for it first).
    main->UpdateRecentProjectList(QString(), projects[0]);
    main->UpdateRecentProjectList(QString(), WriteFile("notes.txt"));
    EXPECT_FALSE(main->RecentProjects().contains(dir.filePath("notes.txt")));
    EXPECT_EQ(main->RecentProjects().first(), projects[0]);
    QStringList texts;
    for (QAction* a : main->ui.menuFileRecentProjects->actions())
        texts.append(a->data().toString());
    EXPECT_EQ(texts, main->RecentProjects());
    EXPECT_TRUE(main->ui.menuFileRecentProjects->isEnabled());

    // Programs: ten at most, only program files.
    QStringList programs;
    for (int i = 0; i < 11; ++i) {
        programs.append(WriteFile(QString("prog%1.bin").arg(i), "\x01\x02"));
        main->UpdateRecentProgramList(QString(), programs.last());
    }
    ASSERT_EQ(main->RecentPrograms().size(), 10);
    EXPECT_EQ(main->RecentPrograms().first(), programs[10]);
    EXPECT_FALSE(main->RecentPrograms().contains(programs[0]));
    EXPECT_EQ(main->ui.menuFileRecentPrograms->actions().size(), 10);

    // Stored lists pass the filter but not the limit.
    QStringList stored = programs;
    stored.append(dir.filePath("gone.bin"));
    main->SetRecentProgramList(stored);
    EXPECT_EQ(main->RecentPrograms(), programs);
}

TEST_F(MainWindowServices, InstCacheRangeAndDataWindowsAndSymbols)
{
    CMainWindow* main = Main();
    ReadTargetIntoInstCache(main, 0x20000000, 0x100);
    EXPECT_EQ(main->InstCacheStart(), 0x20000000u);
    EXPECT_EQ(main->InstCacheSize(), 0x100u);
    // A range past the top of the address space keeps its start, size 0.
    ReadTargetIntoInstCache(main, ~U64(0) - 0xF, 0x20);
    EXPECT_EQ(main->InstCacheStart(), ~U64(0) - 0xF);
    EXPECT_EQ(main->InstCacheSize(), 0u);
    // A range reaching past the last address wraps; one ending there does
    // not.
    ReadTargetIntoInstCache(main, ~U64(0) - 0xF, 0x10);
    EXPECT_EQ(main->InstCacheSize(), 0u);
    ReadTargetIntoInstCache(main, ~U64(0) - 0xF, 0xF);
    EXPECT_EQ(main->InstCacheSize(), 0xFu);

    // Every window is updated; the count is the window list's.
    main->AddMemoryWindow();
    EXPECT_EQ(main->UpdateDataWindows(), main->Windows().size());

    // Symbols are looked for in the global, local and watched data windows,
    // in that order: the first that shows the serial number answers.
    const CSymbol symbol;
    const auto shown = [&](CWindow* window) {
        CSymbolsDataModel* model = qobject_cast<CSymbolsWindow*>(window)->GetSymbolsModel();
        model->SetRoots({symbol});
        return model->RootAt(0);
    };
    const CSymbol* watched = shown(main->watchWindow);
    EXPECT_EQ(main->FindSymbolById(symbol.GetSerial()), watched);
    // Each window is given the symbol before the look-up: the order of a
    // call's arguments is the compiler's.
    const CSymbol* local = shown(main->localsWindow);
    EXPECT_EQ(main->FindSymbolById(symbol.GetSerial()), local);
    const CSymbol* global = shown(main->globalsWindow);
    EXPECT_EQ(main->FindSymbolById(symbol.GetSerial()), global);
    EXPECT_EQ(main->FindSymbolById(symbol.GetSerial() + 1), nullptr);
}

} // namespace
