#include "views/timeline/SamplingWindowParts.h"

#include "commands/CProject.h"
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

CDevice* ConnectedSamplingDevice()
{
    CDevice* device = CDevice::Current();
    return device && device->IsConnected() ? device : nullptr;
}

bool SamplingTargetHalted()
{
    CDevice* device = CDevice::Current();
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
    combo->setCurrentIndex(sender ? int(sender->actions().indexOf(action)) : -1);
}

void ShowFrequencyQuietly(QComboBox* combo, int variable, I64 value)
{
    const QSignalBlocker quiet(combo);
    SelectFrequencyItem(combo, variable, value);
}

QString LoadSamplingDefaultDir(const QString& window)
{
    return GetAppSetting({QStringLiteral("AppData"), window}, QStringLiteral("DefaultDir")).toString();
}

void SaveSamplingDefaultDir(const QString& window, const QString& directory)
{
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
    };
    table->onExportEnd = [] { CStatusBar::ProgressEndCallback(); };
    table->onExportProgress = [](int done) { CStatusBar::ProgressValueCallback(done); };
    table->exportPath = exportPath;
    table->setContextMenuPolicy(Qt::NoContextMenu);
}
