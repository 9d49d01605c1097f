/*
 * Helpers the sampling windows build on. The frequency combo box is tied to a system variable by
 * text: SelectFrequencyItem turns the variable's value into an item, and ApplyFrequencyChoice
 * turns the item's text back into a value and sets the variable. The rest answers questions about
 * the current device, builds the offset actions and prepares a table for export.
 */
#include "views/timeline/SamplingWindowParts.h"

#include "commands/ActionRegistry.h"
#include "commands/CProject.h"
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "ui/CStatusBar.h"
#include "ui/CTableWidget.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QToolBar>

#include <cmath>

void AddSamplingOffsetCommands(QWidget* window, int offsetId, int synchronizationId, void (*setOffset)(I64))
{
    // Names the action after its catalogue row and limits its shortcut to the window and its
    // children, so that the same keys can serve another window.
    const auto add = [window](int id) {
        auto* action = new QAction(GetCommandDefinition(id).shortText, window);
        action->setObjectName(GetCommandDefinition(id).actionName);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        window->addAction(action);
        // The first window built under the name owns the row.
        if (!GetCommandAction(id))
            LinkCommandAction(id, action);
        return action;
    };
    QObject::connect(add(offsetId), &QAction::triggered, window, [offsetId, setOffset] {
        if (!CheckCommandArgumentCount(offsetId, 1))
            return;
        const QString text = GetCommandArguments(offsetId).value(0).trimmed();
        bool ok = false;
        const double nanoseconds = ParseDoubleText(text, UNIT_TABLE_TIME, &ok);
        // The limit keeps the conversion to picoseconds inside a signed 64-bit integer: 9.2e15 ns
        // become 9.2e18 ps, just below the maximum of about 9.22e18. Infinity and NaN are refused
        // before llround sees them.
        if (!ok || text.isEmpty() || !std::isfinite(nanoseconds) || std::abs(nanoseconds) > 9.2e15) {
            SetCommandError(offsetId, QString::fromLatin1(DiagMessageFormat(32)), text);
            return;
        }
        // Nanoseconds to whole picoseconds: "10 us" parses to 10,000 and is handed on as
        // 10,000,000.
        setOffset(I64(std::llround(nanoseconds * 1000.0)));
        SetCommandResult(offsetId, 0);
    });
    QObject::connect(add(synchronizationId), &QAction::triggered, window,
                     [synchronizationId] { ReportCommandNotSupported(synchronizationId); });
}

CDevice* ConnectedSamplingDevice()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected() ? device : nullptr;
}

bool SamplingTargetHalted()
{
    CDevice* device = CDevice::Current();
    // Without a device the target counts as halted, so true does not imply that there is a device
    // to talk to.
    return !device || device->IsTargetHaltedCopy();
}

U64 SamplingProgramCounter()
{
    CDevice* device = CDevice::Current();
    const I64 pc = device ? device->GetCurrentPC() : -1;
    return pc < 0 ? ~U64(0) : U64(pc);
}

QComboBox* BuildFrequencyToolBar(QFrame* frame, const QStringList& items, int variable, QToolBar** bar)
{
    auto* toolBar = new QToolBar(frame);
    toolBar->setStyleSheet(QStringLiteral("QToolBar{border: 0px}"));
    // A horizontal layout already on the frame is reused and keeps its margins; the zero margins
    // apply only to one created here.
    auto* layout = qobject_cast<QHBoxLayout*>(frame->layout());
    if (!layout) {
        layout = new QHBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(toolBar);
    auto* combo = new QComboBox(toolBar);
    combo->setObjectName(QStringLiteral("comboBoxSamplFreq"));
    combo->setMinimumWidth(0);
    combo->setFrame(false);
    combo->setEditable(false);
    combo->addItems(items);
    // Done before the combo box is returned, so the caller's own connections do not see this first
    // selection.
    SelectFrequencyItem(combo, variable, I64(SysVarValue(SysVarAt(variable))));
    auto* label = new QLabel(QStringLiteral("Sampling Freq:  "), toolBar);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    toolBar->addWidget(label);
    toolBar->addWidget(combo);
    if (bar)
        *bar = toolBar;
    return combo;
}

bool SelectFrequencyItem(QComboBox* combo, int variable, I64 value)
{
    // The match is on the exact text, case included, so the items must be spelled as the variable
    // prints its values.
    const int index = combo->findText(SysVarValueTextByIndex(variable, value), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 || index == combo->currentIndex())
        return false;
    combo->setCurrentIndex(index);
    return true;
}

bool ApplyFrequencyChoice(QComboBox* combo, int variable)
{
    SysVarEntry* entry = SysVarAt(variable);
    bool ok = false;
    const U64 value = SysVarValueFromText(entry, combo->currentText(), &ok);
    // Ends the round trip: when a changed variable has selected its own item, the choice equals
    // the value and no second command is run.
    if (!ok || value == SysVarValue(entry))
        return false;
    if (CProject* project = CProject::Instance())
        project->SaveSettingCommand(variable, value);
    SetSysVarAndRun(variable, value, true);
    return true;
}

QMenu* BuildFrequencyMenu(QWidget* parent, QComboBox* combo)
{
    return BuildComboBoxMenu(parent, QStringLiteral("Sampling Fre&quency"), combo);
}

QMenu* BuildComboBoxMenu(QWidget* parent, const QString& title, QComboBox* combo)
{
    auto* menu = new QMenu(title, parent);
    // The check marks are a snapshot of the moment of building; a later change of the combo box
    // does not reach this menu.
    for (int i = 0; i < combo->count(); ++i) {
        QAction* action = menu->addAction(combo->itemText(i));
        action->setCheckable(true);
        action->setChecked(i == combo->currentIndex());
    }
    return menu;
}

void ChooseFrequencyAction(QComboBox* combo, QObject* menu, QAction* action)
{
    auto* sender = qobject_cast<QMenu*>(menu);
    // The position in the menu stands for the item's index, so the menu must hold the combo box's
    // items in order and nothing before them. An index of -1 leaves the combo box without a
    // selection.
    combo->setCurrentIndex(sender ? int(sender->actions().indexOf(action)) : -1);
}

void ShowFrequencyQuietly(QComboBox* combo, int variable, I64 value)
{
    // Blocks the combo box's signals until the function returns, so showing a value is not
    // mistaken for a user's choice.
    const QSignalBlocker quiet(combo);
    SelectFrequencyItem(combo, variable, value);
}

QString LoadSamplingDefaultDir(const QString& window)
{
    return GetAppSetting({QStringLiteral("AppData"), window}, QStringLiteral("DefaultDir")).toString();
}

void SaveSamplingDefaultDir(const QString& window, const QString& directory)
{
    // An empty directory is stored as the home directory, so a saved setting is not empty.
    SetAppSetting({QStringLiteral("AppData"), window}, QStringLiteral("DefaultDir"),
                  directory.isEmpty() ? QDir::homePath() : directory);
}

void SetUpSamplingTable(CTableWidget* table, const QString& name, const QString& progressText,
                        const QString& exportPath)
{
    table->setObjectName(name);
    table->ui.table->horizontalHeader()->setObjectName(name);
    table->progressText = progressText;
    table->onExportBegin = [](int first, int total, const QString& text) {
        CStatusBar::ProgressStartCallback(first, total, text);
        CStatusBar::Instance()->SetCancellable(true);
    };
    table->onExportEnd = [] { CStatusBar::ProgressEndCallback(); };
    table->onExportProgress = [](int done) { CStatusBar::ProgressValueCallback(done); };
    table->exportPath = exportPath;
    // The table leaves the context menu to its parent widget.
    table->setContextMenuPolicy(Qt::NoContextMenu);
}
