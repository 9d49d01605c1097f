// The interactive side of the timeline window: graph lists and legends,
// context menus and their sub-menus, the dispatch of the form actions to the
// focused pane, fit width, the jump to a time, the offset prompt, time
// references, zoom and pane buttons and the sampling and averaging controls.
#include "views/timeline/CTimelineWindow.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "foundation/SysVars.h"
#include "ui/CInputDialog.h"
#include "ui/CPopupMenu.h"
#include "ui/WidgetHelpers.h"
#include "views/timeline/CDataSamplingModel.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingModel.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "target/samples/SamplingStores.h"
#include "views/timeline/SamplingWindowParts.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CGraphPainter.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CTimelinePainter.h"
#include "views/timeline/plot/PaneTimeAlignment.h"
#include "target/samples/KvbSampleStore.h"
#include "target/trace/InstTraceStore.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHoverEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace {

// The side is raised to at least 1 because a pixmap with no area is null, and the icon would then
// show nothing.
QIcon ColorSwatch(const QColor& colour, int size)
{
    QPixmap pixmap(std::max(size, 1), std::max(size, 1));
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The model's first two columns are not channels, so channel 0 has its name in the header of
// column 2. Other code here subtracts the same 2 from columnCount() to get the number of channels.
// Without a model the name is a null string.
QString PowerChannelName(CPowerSamplingModel* model, int channel)
{
    return model ? model->headerData(channel + 2, Qt::Horizontal).toString() : QString();
}

void ClearLayout(QLayout* layout)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so both have to be deleted; the widget goes first because it is reached
    // through the item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

} // namespace

// Turns a combo box index into milliseconds, so index 4 gives 10. Index 0 and anything outside the
// table, such as the -1 of a combo with no selection, give 0, which RefreshPowerAverage takes as
// "no average shown".
int CTimelineWindow::AverageTimeMs(int index)
{
    static const int times[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
    return index >= 0 && index < int(std::size(times)) ? times[index] : 0;
}

// Turns a combo box index into a number of samples, so index 2 gives 100. An index outside the
// table gives 0, the same as the first entry.
int CTimelineWindow::AverageLength(int index)
{
    static const int lengths[] = {0, 10, 100, 1000};
    return index >= 0 && index < int(std::size(lengths)) ? lengths[index] : 0;
}

bool CTimelineWindow::ParseGoToTime(const QString& text, I64* picoseconds)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (ok) {
        *picoseconds = I64(seconds * 1e12);
        return true;
    }
    *picoseconds = ParseTimeText(text) * 1000;
    return true;
}

// ---- Graphs and legends

CTimelineWindow::LegendParts CTimelineWindow::Legend(int pane) const
{
    // Power has its own set of widgets and every other pane value gets the data set, so callers
    // pass only PANE_DATA or PANE_POWER.
    if (pane == PANE_POWER)
        return {ui.graphPainterPower,       ui.layoutPowerGraphNames, ui.layoutPowerGraphSelection,
                ui.framePowerContents,      ui.framePowerLegend,      ui.widgetPowerLegend};
    return {ui.graphPainterData,       ui.layoutDataGraphNames, ui.layoutDataGraphSelection,
            ui.frameDataContents,      ui.frameDataLegend,      ui.widgetDataLegend};
}

// Replaces the pane's graph list while keeping what the user set on it. Colours and check states
// are saved under names, the list is refilled, and the saved values are put back by name. The
// types vector must have an entry for each name, since it is indexed without a check.
void CTimelineWindow::RebuildGraphs(int pane, const QStringList& names,
                                    const std::vector<std::pair<int, int>>& types, const QString& unit)
{
    const LegendParts parts = Legend(pane);
    CGraphPainter* painter = parts.painter;
    // Colours and shown states stay with the names the positions have now.
    std::map<QString, QColor> colours;
    // The key is the new name at the old position. If graph 0 was blue and graph 1 red, and the
    // new names are "a" and "c", then "a" becomes blue and "c" red. value() is used instead of []
    // because the old list may be longer than the new one.
    for (int i = 0; i < painter->GetGraphCount(); ++i)
        colours[names.value(i)] = painter->GetGraphColor(i);
    std::map<QString, bool> shown;
    // The shown state is taken from the legend's check boxes, so this has to happen before
    // RebuildLegend deletes them. Box n belongs to graph n.
    for (int n = 0; n < parts.selection->count(); ++n) {
        if (auto* box = qobject_cast<QCheckBox*>(parts.selection->itemAt(n)->widget()))
            shown[names.value(n)] = box->isChecked();
    }
    // GetGraphCount returns a reference, and writing 0 through it empties the list before the new
    // graphs are added.
    painter->GetGraphCount() = 0;
    for (int i = 0; i < names.size(); ++i)
        painter->AddGraph(names[i], types[size_t(i)].first, types[size_t(i)].second, unit);
    for (int i = 0; i < painter->GetGraphCount(); ++i) {
        // When a name occurs twice, the map holds the value of its last position, and both graphs
        // receive that one.
        if (auto it = colours.find(names[i]); it != colours.end()) {
            painter->GetGraph(i).Color = it->second;
            painter->update();
        }
        if (auto it = shown.find(names[i]); it != shown.end()) {
            painter->GetGraph(i).Shown = it->second;
            painter->update();
        }
    }
    // The legend comes last because it reads names, colours and shown states back from the
    // painter.
    RebuildLegend(pane);
}

// Each expression of the current setup becomes one graph, in setup order, so the graph index is
// also the expression index that LegendRowName uses. With no setup the count is 0 and the pane
// ends up with no graphs.
void CTimelineWindow::RebuildDataGraphs()
{
    CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
    QStringList names;
    std::vector<std::pair<int, int>> types;
    const int count = setup ? setup->GetExpressionCount() : 0;
    for (int i = 0; i < count; ++i) {
        names << setup->GetExpressionText(i);
        const CSymbol value = setup->GetExpressionSymbol(i);
        // The pair is the byte size and the base type code of the expression's value, in the order
        // in which RebuildGraphs hands them to AddGraph.
        types.emplace_back(int(value.GetByteSize()), int(value.TypeDesc().GetBaseTypeCode()));
    }
    RebuildGraphs(PANE_DATA, names, types, QString());
}

void CTimelineWindow::RebuildPowerGraphs()
{
    CPowerSamplingModel* model = CPowerSamplingWindow::Instance()->GetModel();
    QStringList names;
    std::vector<std::pair<int, int>> types;
    // With fewer than two columns the count is negative; the loop then does not run and the power
    // graphs are cleared, as they are when there is no model.
    const int channels = model ? model->columnCount() - 2 : 0;
    for (int j = 0; j < channels; ++j) {
        names << PowerChannelName(model, j);
        types.emplace_back(0, 11);
    }
    RebuildGraphs(PANE_POWER, names, types, QStringLiteral("mA"));
}

// Builds the legend afresh from the painter. Graph i gets a colour button and a name in grid row
// i, and a check box at position i of the selection layout. The click, toggle and menu handlers
// find their graph through these positions, so the order must stay the same in both layouts.
void CTimelineWindow::RebuildLegend(int pane)
{
    const LegendParts parts = Legend(pane);
    ClearLayout(parts.names);
    ClearLayout(parts.selection);
    // The swatch is one pixel smaller than the line height of the font, and it serves as both icon
    // size and fixed button size, so the buttons follow the font.
    const int swatch = QFontMetrics(font()).height() - 1;
    const int rows = parts.painter->GetGraphCount();
    for (int i = 0; i < rows; ++i) {
        auto* button = new QToolButton(parts.contents);
        button->setIcon(ColorSwatch(parts.painter->GetGraphColor(i), swatch));
        button->setIconSize(QSize(swatch, swatch));
        button->setContentsMargins(0, 0, 0, 0);
        button->setFixedSize(swatch, swatch);
        // Without a focus policy, a click on the legend leaves the keyboard focus where it was.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(true);
        if (pane == PANE_DATA)
            button->setLayoutDirection(Qt::RightToLeft);
        parts.names->addWidget(button, i, 0);
        auto* label = new QLabel(parts.painter->GetGraph(i).Name, parts.contents);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        parts.names->addWidget(label, i, 1);
        auto* box = new QCheckBox(parts.contents);
        box->setFocusPolicy(Qt::NoFocus);
        // The state is set before toggled is connected, so filling the legend does not run the
        // selection handlers.
        box->setChecked(parts.painter->GetGraph(i).Shown);
        parts.selection->addWidget(box);
        if (pane == PANE_DATA) {
            connect(button, &QToolButton::clicked, this, &CTimelineWindow::OnDataLegendColorButtonClicked);
            connect(box, &QCheckBox::toggled, this, &CTimelineWindow::OnDataLegendSelectionChanged);
        } else {
            connect(button, &QToolButton::clicked, this, &CTimelineWindow::OnPowerLegendColorButtonClicked);
            connect(box, &QCheckBox::toggled, this, &CTimelineWindow::OnPowerLegendSelectionChanged);
        }
    }
    // Cached layout sizes are dropped first. The resizing then goes from the inside out, contents,
    // frame, legend, because the size hint of each container depends on what it holds.
    parts.names->invalidate();
    parts.selection->invalidate();
    parts.contents->resize(parts.contents->sizeHint());
    parts.frame->resize(parts.frame->sizeHint());
    parts.legend->resize(parts.legend->sizeHint());
}

// Converts a screen position to a legend row by proportion, assuming rows of equal height. With a
// top margin of 4, spacing 2, a names area 60 high and 3 rows, y = 30 gives dy = 24 and 24 * 3 /
// 60 = row 1. A point below the names gives a row past the end (y = 70 gives 3), so callers must
// check the upper bound.
int CTimelineWindow::LegendRowAt(int pane, const QPoint& global) const
{
    const LegendParts parts = Legend(pane);
    const int y = parts.contents->mapFromGlobal(global).y();
    const QLayout* frameLayout = parts.contents->layout();
    const int height = parts.names->geometry().height();
    // A names area with no height would cause a division by zero below; row 0 is returned instead.
    if (height == 0)
        return 0;
    // QLayout reports -1 when no uniform spacing applies, hence the lower limit of 0.
    const int spacing = frameLayout ? std::max(frameLayout->spacing(), 0) : 0;
    const int top = frameLayout ? frameLayout->contentsMargins().top() : 0;
    const int dy = y - spacing - top;
    const int row = dy * parts.names->rowCount() / height;
    // The sign of dy is tested on its own because integer division rounds towards zero: dy = -5
    // with 3 rows over 60 pixels would come out as row 0, not as a point above the list.
    return dy < 0 ? -1 : row;
}

// Looks the name up in the data setup or power model, not in the painter. A row outside the list
// gives a null string, and BuildLegendMenu then leaves the name out of its menu text.
QString CTimelineWindow::LegendRowName(int pane, int row) const
{
    if (row < 0)
        return QString();
    if (pane == PANE_DATA) {
        CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
        return setup && row < setup->GetExpressionCount() ? setup->GetExpressionText(row) : QString();
    }
    CPowerSamplingModel* model = CPowerSamplingWindow::Instance()->GetModel();
    return model && row < model->columnCount() - 2 ? PowerChannelName(model, row) : QString();
}

// Carries out a legend menu action by operating the legend's own controls. Changing a check box
// emits toggled, and LegendSelectionChanged passes the state on to the painter, so no graph is
// written here directly.
void CTimelineWindow::LegendCommand(int pane, QAction* action)
{
    const LegendParts parts = Legend(pane);
    QList<QCheckBox*> boxes;
    for (int n = 0; n < parts.selection->count(); ++n) {
        if (auto* box = qobject_cast<QCheckBox*>(parts.selection->itemAt(n)->widget()))
            boxes << box;
    }
    // The row comes from the position saved when the menu was opened; by now the mouse has moved
    // onto the menu entry.
    const int row = LegendRowAt(pane, m_ContextMenuPos);
    if (action == ui.actionGraphWindowShowGraph) {
        for (QCheckBox* box : boxes)
            box->setChecked(false);
        if (row >= 0 && row < boxes.size())
            boxes[row]->setChecked(true);
    } else if (action == ui.actionGraphWindowShowAll || action == ui.actionGraphWindowHideAll) {
        for (QCheckBox* box : boxes)
            box->setChecked(action == ui.actionGraphWindowShowAll);
    } else if (action == ui.actionGraphWindowSetColor) {
        // Clicking the button in code makes it the sender(), which LegendColorButtonClicked needs
        // to find its row. itemAtPosition returns null for a row past the end, and then nothing
        // happens.
        QLayoutItem* item = row >= 0 ? parts.names->itemAtPosition(row, 0) : nullptr;
        if (auto* button = item ? qobject_cast<QToolButton*>(item->widget()) : nullptr)
            button->click();
    } else if (action == ui.actionGraphWindowResetColors) {
        parts.painter->ResetGraphColors();
        // The swatches are pixmaps painted when the legend was built, so they have to be made
        // again after the painter's colours change.
        RebuildLegend(pane);
    }
}

// Must run as a slot of a legend button, since the row is found by comparing sender() with the
// button in column 0. Called from elsewhere, it finds no row and returns.
void CTimelineWindow::LegendColorButtonClicked(int pane)
{
    const LegendParts parts = Legend(pane);
    int row = -1;
    for (int i = 0; i < parts.names->rowCount(); ++i) {
        QLayoutItem* item = parts.names->itemAtPosition(i, 0);
        // A grid cell can be empty, in which case itemAtPosition returns null.
        if (item && item->widget() == sender())
            row = i;
    }
    if (row < 0)
        return;
    QColorDialog dialog(parts.painter->GetGraphColor(row), GetMainWindowWidget());
    dialog.adjustSize();
    CenterWidgetOnParent(&dialog);
    // Cancelling leaves an invalid colour, and the method returns without changing button or
    // graph.
    const QColor colour = dialog.exec() == QDialog::Accepted ? dialog.selectedColor() : QColor();
    if (!colour.isValid())
        return;
    if (auto* button = qobject_cast<QToolButton*>(sender()))
        button->setIcon(ColorSwatch(colour, button->iconSize().width()));
    // exec() ran its own event loop while the dialog was open, so the row is compared with the
    // graph count before the graph is written.
    if (row < parts.painter->GetGraphCount())
        parts.painter->GetGraph(row).Color = colour;
    parts.painter->update();
}

// Copies the state of the one check box that sent the signal to the graph at the same position.
// When several boxes change, as with Show All, it runs once for each box that really changes.
void CTimelineWindow::LegendSelectionChanged(int pane)
{
    const LegendParts parts = Legend(pane);
    for (int n = 0; n < parts.selection->count(); ++n) {
        auto* box = qobject_cast<QCheckBox*>(parts.selection->itemAt(n)->widget());
        if (box && box == sender() && n < parts.painter->GetGraphCount())
            parts.painter->GetGraph(n).Shown = box->isChecked();
    }
    parts.painter->update();
}

// The button's signal carries no pane, so each pane has a slot of its own that adds it. The
// selection and menu slots below are split for the same reason.
void CTimelineWindow::OnDataLegendColorButtonClicked()
{
    LegendColorButtonClicked(PANE_DATA);
}

void CTimelineWindow::OnPowerLegendColorButtonClicked()
{
    LegendColorButtonClicked(PANE_POWER);
}

void CTimelineWindow::OnDataLegendSelectionChanged()
{
    LegendSelectionChanged(PANE_DATA);
}

void CTimelineWindow::OnPowerLegendSelectionChanged()
{
    LegendSelectionChanged(PANE_POWER);
}

void CTimelineWindow::OnDataLegendMenuActionTriggered(QAction* action)
{
    LegendCommand(PANE_DATA, action);
}

void CTimelineWindow::OnPowerLegendMenuActionTriggered(QAction* action)
{
    LegendCommand(PANE_POWER, action);
}

void CTimelineWindow::OnCodeLegendMenuActionTriggered(QAction*) {}

// ---- Context menus

bool CTimelineWindow::LegendVisibleAt(QWidget* legend, const QPoint& global) const
{
    // A hidden widget still has a rectangle that can contain the point, so visibility must be
    // tested as well.
    return legend->isVisible() && legend->rect().contains(legend->mapFromGlobal(global));
}

// The slot is a SLOT() string, so it is resolved by name at run time: a misspelt name compiles but
// is never called. The handler later receives the sub-menu as its sender().
QMenu* CTimelineWindow::AddComboMenu(QMenu* menu, const QString& title, QComboBox* combo, const char* slot)
{
    QMenu* sub = BuildComboBoxMenu(menu, title, combo);
    menu->addMenu(sub);
    connect(sub, SIGNAL(triggered(QAction*)), this, slot);
    return sub;
}

// sender() is still the sub-menu here, because the slots call this method directly. It serves
// combo boxes without frequencies too, such as cursor and time scale.
void CTimelineWindow::ComboMenuChosen(QComboBox* combo, QAction* action)
{
    ChooseFrequencyAction(combo, sender(), action);
}

// The menu is new each time, but its entries are the form's shared actions. Their check marks,
// texts and visibility therefore have to be set from the current state before the menu opens.
// setChecked emits toggled but not triggered.
QMenu* CTimelineWindow::BuildPaneMenu(int pane)
{
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    const PlotViewState& state = ViewState(pane);
    ui.actionGraphWindowDrawPoints->setChecked(state.DrawPoints);
    // The action has the opposite sense of the stored flag: auto fit is on while the height is not
    // fixed.
    ui.actionGraphWindowAutoFitHeight->setChecked(!state.HeightFixed);
    if (pane == PANE_DATA) {
        CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
        ui.actionGraphWindowUniformSampleSpacing->setChecked(setup && setup->IsUniformSampleSpacing());
    } else if (pane == PANE_POWER) {
        ui.actionGraphWindowUniformSampleSpacing->setChecked(power_samples::UniformSpacing());
    }
    // This array is indexed by pane, so its order has to match the PANE_ constants: data, power,
    // code.
    QWidget* legends[3] = {ui.widgetDataLegend, ui.widgetPowerLegend, ui.widgetCodeLegend};
    ui.actionGraphWindowShowLegend->setChecked(legends[pane]->isVisible());
    ui.actionGraphWindowShowToolbar->setChecked(ui.toolBar->isVisible());
    ui.actionGraphWindowShowData->setChecked(ui.buttonShowData->isChecked());
    ui.actionGraphWindowShowPower->setChecked(ui.buttonShowPower->isChecked());
    ui.actionGraphWindowShowCode->setChecked(ui.buttonShowCode->isChecked());
    const QString open = pane == PANE_CODE ? QStringLiteral("Open Instruction Trace &Window")
                                           : QStringLiteral("Open Sampling &Window");
    const QString openTip =
        pane == PANE_CODE ? QStringLiteral("Open Instruction Trace Window") : QStringLiteral("Open Sampling Window");
    ui.actionGraphWindowOpenSamplingWin->setText(open);
    ui.actionGraphWindowOpenSamplingWin->setToolTip(openTip);
    ui.actionGraphWindowOpenSamplingWin->setStatusTip(openTip);
    // Both actions are added to the menu in any case; with no time reference set they are
    // invisible and take up no room.
    const bool references = TimeMarkerCount() > 0;
    ui.actionGraphWindowClearTimeRefs->setVisible(references);
    ui.actionGraphWindowGotoTimeRef->setVisible(references);

    menu->addAction(ui.actionGraphWindowFitWidth);
    menu->addAction(ui.actionGraphWindowFitHeight);
    menu->addSeparator();
    menu->addAction(ui.actionGraphWindowGoToCursor);
    menu->addAction(ui.actionGraphWindowGotoTimeRef);
    menu->addAction(ui.actionGraphWindowGoToTime);
    if (pane == PANE_CODE) {
        for (QAction* a : {ui.actionGraphWindowGotoFuncStart, ui.actionGraphWindowGotoFuncEnd,
                           ui.actionGraphWindowGotoPrevExec, ui.actionGraphWindowGotoNextExec,
                           ui.actionGraphWindowGotoPrevFunc, ui.actionGraphWindowGotoNextFunc})
            menu->addAction(a);
    }
    menu->addSeparator();
    AddComboMenu(menu, QStringLiteral("&Cursor"), ui.comboBoxPinCursor, SLOT(OnCursorMenuActionTriggered(QAction*)));
    // Only the data and power panes have a sampling rate to choose. Their two sub-menus share one
    // slot, which uses the focused pane to tell them apart.
    if (pane != PANE_CODE)
        AddComboMenu(menu, QStringLiteral("Sampling Fre&quency"),
                     pane == PANE_DATA ? ui.comboBoxDataSamplingFreq : ui.comboBoxPowerSamplingFreq,
                     SLOT(OnSamplingFreqMenuActionTriggered(QAction*)));
    AddComboMenu(menu, QStringLiteral("Ti&me Scale"), ui.comboBoxTimeScale,
                 SLOT(OnTimeScaleMenuActionTriggered(QAction*)));
    if (pane == PANE_POWER) {
        AddComboMenu(menu, QStringLiteral("Show &Average"), ui.comboBoxAvgFilterLen,
                     SLOT(OnAvgFilterLenMenuActionTriggered(QAction*)));
        AddComboMenu(menu, QStringLiteral("Show Time A&verage"), ui.comboBoxAvgFilterTime,
                     SLOT(OnAvgFilterTimeMenuActionTriggered(QAction*)));
    }
    if (pane == PANE_CODE)
        AddComboMenu(menu, QStringLiteral("Timestam&ps"), ui.comboBoxTimeStamps,
                     SLOT(OnTimeStampMenuActionTriggered(QAction*)));
    menu->addSeparator();
    menu->addAction(ui.actionGraphWindowToggleTimeRef);
    menu->addAction(ui.actionGraphWindowClearTimeRefs);
    if (pane != PANE_CODE)
        menu->addAction(ui.actionGraphWindowSetOffsetToCode);
    menu->addAction(ui.actionGraphWindowOpenSamplingWin);
    menu->addSeparator();
    menu->addAction(ui.actionGraphWindowAutoFitHeight);
    if (pane != PANE_CODE) {
        menu->addAction(ui.actionGraphWindowDrawPoints);
        menu->addAction(ui.actionGraphWindowUniformSampleSpacing);
    }
    menu->addSeparator();
    for (QAction* a : {ui.actionGraphWindowShowData, ui.actionGraphWindowShowPower, ui.actionGraphWindowShowCode,
                       ui.actionGraphWindowShowLegend, ui.actionGraphWindowShowToolbar})
        menu->addAction(a);
    return menu;
}

QMenu* CTimelineWindow::BuildLegendMenu(int pane)
{
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    // The name in the menu is taken from the row under the mouse as the menu is built, while
    // LegendCommand later uses the saved position. OnContextMenuRequested reads the cursor just
    // before calling this.
    const QString name = LegendRowName(pane, LegendRowAt(pane, QCursor::pos()));
    ui.actionGraphWindowShowGraph->setText(name.isEmpty() ? QStringLiteral("Show Only")
                                                          : QStringLiteral("Show Only \"%1\"").arg(name));
    menu->addAction(ui.actionGraphWindowShowGraph);
    menu->addAction(ui.actionGraphWindowShowAll);
    menu->addAction(ui.actionGraphWindowHideAll);
    menu->addSeparator();
    menu->addAction(ui.actionGraphWindowSetColor);
    menu->addAction(ui.actionGraphWindowResetColors);
    return menu;
}

// Opens the menu for what lies under the mouse. A visible legend is tested before the focused
// pane, so over a legend its own menu appears. A negative FocusedPane() means there is no pane and
// no menu.
void CTimelineWindow::OnContextMenuRequested(QPoint pos)
{
    // Saved first because the legend tests below use it, and so do OnMenuActionTriggered and
    // LegendCommand once an entry has been chosen.
    m_ContextMenuPos = QCursor::pos();
    QMenu* menu = nullptr;
    if (LegendVisibleAt(ui.widgetDataLegend, m_ContextMenuPos))
        menu = BuildLegendMenu(PANE_DATA);
    else if (LegendVisibleAt(ui.widgetPowerLegend, m_ContextMenuPos))
        menu = BuildLegendMenu(PANE_POWER);
    else if (const int pane = FocusedPane(); pane >= 0)
        menu = BuildPaneMenu(pane);
    if (menu) {
        // exec() returns only when the menu has closed, so it can be deleted straight away. The
        // form's actions are not owned by the menu and survive it.
        menu->exec(mapToGlobal(pos));
        delete menu;
    }
    // The hover event is sent whether or not a menu was shown, and it carries the position of the
    // request, not the place where the mouse is now.
    QHoverEvent hover(QEvent::HoverMove, QPointF(pos), QPointF(mapToGlobal(pos)), QPointF(pos));
    QCoreApplication::sendEvent(this, &hover);
}

void CTimelineWindow::OnTimeScaleMenuActionTriggered(QAction* action)
{
    ComboMenuChosen(ui.comboBoxTimeScale, action);
}

void CTimelineWindow::OnTimeStampMenuActionTriggered(QAction* action)
{
    ComboMenuChosen(ui.comboBoxTimeStamps, action);
}

void CTimelineWindow::OnAvgFilterTimeMenuActionTriggered(QAction* action)
{
    ComboMenuChosen(ui.comboBoxAvgFilterTime, action);
}

void CTimelineWindow::OnAvgFilterLenMenuActionTriggered(QAction* action)
{
    ComboMenuChosen(ui.comboBoxAvgFilterLen, action);
}

void CTimelineWindow::OnCursorMenuActionTriggered(QAction* action)
{
    ComboMenuChosen(ui.comboBoxPinCursor, action);
}

void CTimelineWindow::OnSamplingFreqMenuActionTriggered(QAction* action)
{
    // With the code pane or no pane focused the choice is ignored.
    const int pane = FocusedPane();
    if (pane == PANE_DATA)
        ComboMenuChosen(ui.comboBoxDataSamplingFreq, action);
    else if (pane == PANE_POWER)
        ComboMenuChosen(ui.comboBoxPowerSamplingFreq, action);
}

// ---- Actions

void CTimelineWindow::OnMenuActionTriggered()
{
    // Sorts an action in three stages: actions for the whole window first, then a legend if the
    // saved menu position lies on one, and finally the focused pane. A new window-wide action
    // needs its test before the legend check, or a legend would receive it.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    if (action == ui.actionGraphWindowShowToolbar) {
        ui.toolBar->setVisible(action->isChecked());
    } else if (action == ui.actionGraphWindowShowData) {
        // The buttons hold the shown state that OnButtonShowPaneToggled reads, so the action flips
        // the button and does not touch the pane itself.
        ui.buttonShowData->toggle();
    } else if (action == ui.actionGraphWindowShowPower) {
        ui.buttonShowPower->toggle();
    } else if (action == ui.actionGraphWindowShowCode) {
        ui.buttonShowCode->toggle();
    } else if (action == ui.actionGraphWindowToggleTimeRef) {
        // The second argument is the time covered by five pixels, so it shrinks as the user zooms
        // in: at 2000 time units per pixel it is 10000.
        ToggleTimeMarker(ViewState(PANE_CODE).CursorTime, I64(5 * ViewState(PANE_CODE).TimePerPixel));
        emit TimeReferencesChanged();
    } else if (action == ui.actionGraphWindowClearTimeRefs) {
        ClearTimeMarkers();
        emit TimeReferencesChanged();
    } else if (action == ui.actionGraphWindowGotoTimeRef) {
        JumpToReference();
    } else if (action == ui.actionGraphWindowSetOffsetToCode) {
        ShowOffsetPrompt();
    } else if (action == ui.actionGraphWindowGoToTime) {
        // No jump happens here. The answer is left in the action's data, either a picosecond count
        // or an invalid QVariant if no time was given.
        action->setData(AskGoToTime());
    } else if (LegendVisibleAt(ui.widgetDataLegend, m_ContextMenuPos)) {
        OnDataLegendMenuActionTriggered(action);
    } else if (LegendVisibleAt(ui.widgetPowerLegend, m_ContextMenuPos)) {
        OnPowerLegendMenuActionTriggered(action);
    } else {
        switch (FocusedPane()) {
        case PANE_DATA:
            OnDataMenuActionTriggered(action);
            break;
        case PANE_POWER:
            OnPowerMenuActionTriggered(action);
            break;
        case PANE_CODE:
            OnCodeMenuActionTriggered(action);
            break;
        default:
            break;
        }
    }
}

void CTimelineWindow::OnDataMenuActionTriggered(QAction* action)
{
    PaneCommand(PANE_DATA, action);
}

void CTimelineWindow::OnPowerMenuActionTriggered(QAction* action)
{
    PaneCommand(PANE_POWER, action);
}

void CTimelineWindow::OnCodeMenuActionTriggered(QAction* action)
{
    PaneCommand(PANE_CODE, action);
}

void CTimelineWindow::PaneCommand(int pane, QAction* action)
{
    PlotControls& controls = m_controls[pane];
    if (action == ui.actionGraphWindowDrawPoints) {
        // The check box is the master: OnCheckBoxDrawPointsToggled copies its state into the view
        // state. The code pane has no such box.
        if (pane != PANE_CODE)
            (pane == PANE_DATA ? ui.checkBoxDrawPointsData : ui.checkBoxDrawPointsPower)->setChecked(action->isChecked());
    } else if (action == ui.actionGraphWindowUniformSampleSpacing) {
        if (pane != PANE_CODE)
            UniformSampleSpacing(pane, action->isChecked());
    } else if (action == ui.actionGraphWindowFitWidth) {
        FitWidth(pane);
    } else if (action == ui.actionGraphWindowFitHeight) {
        controls.fitHeight->trigger();
    } else if (action == ui.actionGraphWindowAutoFitHeight) {
        // Triggering toggles: the pane's handler then sees the form's state.
        controls.autoFitHeight->setChecked(!action->isChecked());
        controls.autoFitHeight->trigger();
    } else if (action == ui.actionGraphWindowOpenSamplingWin) {
        // The sampling windows supply their own names for the command; the fixed name is for the
        // code pane.
        QString name = QStringLiteral("Instruction Trace");
        if (pane == PANE_DATA)
            name = CDataSamplingWindow::Instance()->GetName();
        else if (pane == PANE_POWER)
            name = CPowerSamplingWindow::Instance()->GetName();
        ExecuteCommand(CommandId::WindowShow, name);
    } else if (action == ui.actionGraphWindowShowLegend) {
        QWidget* legends[3] = {ui.widgetDataLegend, ui.widgetPowerLegend, ui.widgetCodeLegend};
        legends[pane]->setVisible(action->isChecked());
    }
}

// Switches between uniform and recorded spacing. Points already plotted belong to the old mode, so
// both branches discard them and arrange for the samples to be read again.
void CTimelineWindow::UniformSampleSpacing(int pane, bool on)
{
    if (pane == PANE_DATA) {
        m_dataBatch.reset();
        ui.graphPainterData->ResetGraphData();
        CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
        // The comparison needs the mode still in force, so it comes before the window is given the
        // new one. If the mode does not change, the records are not marked as unread.
        if (setup && on != setup->IsUniformSampleSpacing())
            MarkKvbRecordsUnread();
        CDataSamplingWindow::Instance()->SetUniformSampleSpacing(on);
        CDataSamplingWindow::Instance()->Repaint();
        return;
    }
    power_samples::SetUniformSpacing(on);
    CPowerSamplingWindow::Instance()->Repaint();
    ui.graphPainterPower->ResetGraphData();
    // The offset to the code pane goes back to 0, and clearing the consumed count makes the power
    // samples count as not yet plotted.
    ViewState(PANE_POWER).CodeOffset = 0;
    m_power.consumed = 0;
}

// Requests a zoom to the whole data range of one pane. With DataStart 100, TimeShift 20 and
// DataEnd 1000 the range starts at 120 and spans 880. A span other than 0 means a zoom request is
// already pending, and that one is kept.
void CTimelineWindow::FitWidth(int pane)
{
    const PlotViewState& p = ViewState(pane);
    if (p.ZoomRectSpan != 0)
        return;
    const I64 start = p.DataStart + p.TimeShift;
    const I64 span = p.DataEnd - start;
    // All three panes get the same range so that they stay aligned in time. Start and span were
    // copied out beforehand because p refers to one of the states written here.
    for (int q : {PANE_CODE, PANE_POWER, PANE_DATA}) {
        ViewState(q).ZoomRectStart = start;
        ViewState(q).ZoomRectSpan = span;
    }
}

QVariant CTimelineWindow::AskGoToTime()
{
    auto* dialog = new CInputDialog(this);
    dialog->SetTitle(QStringLiteral("Go To Time"));
    dialog->ui.groupBox->setTitle(QStringLiteral("Time:"));
    dialog->ui.textEdit->setReadOnly(true);
    dialog->ui.textEdit->setPlainText(QStringLiteral("e.g:    100s,      200.5ms,     105us,..."));
    dialog->setWindowIcon(ui.actionGraphWindowGoToTime->icon());
    const QString text = dialog->GetText();
    delete dialog;
    I64 picoseconds = 0;
    // A null text is kept apart from an empty one: only null counts as no answer here.
    if (text.isNull() || !ParseGoToTime(text, &picoseconds))
        return QVariant();
    return QVariant::fromValue<qlonglong>(picoseconds);
}

// Only displays the instruction; the offset itself is not changed here.
void CTimelineWindow::ShowOffsetPrompt()
{
    const int pane = FocusedPane();
    if (pane == PANE_DATA)
        ui.labelSetOffset->setText(
            QStringLiteral("Set data to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
    else if (pane == PANE_POWER)
        ui.labelSetOffset->setText(
            QStringLiteral("Set power to code offset and press Enter.  Press Del to reset offset.  Press Esc to cancel."));
    ui.labelSetOffset->show();
}

// Scrolls to the nearest time reference at or before the hover time. With hover at 500 and
// references at 100, 450 and 600, the differences are 400, 50 and -100, so 450 is chosen. If all
// references lie later, the view stays where it is.
void CTimelineWindow::JumpToReference()
{
    const I64 hover = ViewState(PANE_CODE).HoverTime;
    bool found = false;
    I64 best = 0;
    I64 bestDifference = 0;
    for (int i = 0; i < TimeMarkerCount(); ++i) {
        const I64 r = TimeMarkerAt(i);
        const I64 difference = hover - r;
        if (difference >= 0 && (!found || difference < bestDifference)) {
            found = true;
            best = r;
            bestDifference = difference;
        }
    }
    if (!found)
        return;
    const PlotViewState& data = ViewState(PANE_DATA);
    // Half the view span is subtracted so that the reference lands in the middle. The scroll bar
    // counts from ScrollOrigin in scaled units: reference 450, span 200, origin 50 and scale 0.5
    // give 300 and then position 150.
    const I64 left = best - ViewState(PANE_CODE).ViewSpan / 2 - data.ScrollOrigin;
    ui.scrollBarX->SetValue64(U64(I64(double(left) * data.ScrollScale)));
}

void CTimelineWindow::OnButtonZoomInClicked()
{
    // In continuous mode the scale comes from the slider, so the button moves that by one step.
    // Otherwise it selects the previous combo entry and stops at the first.
    if (ui.comboBoxTimeScale->currentText().contains(QLatin1String("Continuous"))) {
        ui.sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    }
    ui.comboBoxTimeScale->setCurrentIndex(std::max(ui.comboBoxTimeScale->currentIndex() - 1, 0));
}

void CTimelineWindow::OnButtonZoomOutClicked()
{
    if (ui.comboBoxTimeScale->currentText().contains(QLatin1String("Continuous"))) {
        ui.sliderTimeScale->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    }
    // The limit of count - 3 keeps the button from stepping into the last two entries: with 20
    // entries it stops at index 17.
    ui.comboBoxTimeScale->setCurrentIndex(
        std::min(ui.comboBoxTimeScale->currentIndex() + 1, ui.comboBoxTimeScale->count() - 3));
}

void CTimelineWindow::OnButtonShowPaneToggled()
{
    const bool data = ui.buttonShowData->isChecked();
    const bool power = ui.buttonShowPower->isChecked();
    const bool code = ui.buttonShowCode->isChecked();
    ui.widgetData->setVisible(data);
    ui.widgetPower->setVisible(power);
    ui.widgetCode->setVisible(code);
    // The flags treat the panes as stacked in the order data, power, code. The time scale is left
    // to the lowest visible pane and the top marks to the highest. With data and power shown,
    // power has the scale and data the top marks.
    ViewState(PANE_DATA).TimeScaleHidden = power || code;
    ViewState(PANE_DATA).TopMarksHidden = false;
    ViewState(PANE_POWER).TimeScaleHidden = code;
    ViewState(PANE_POWER).TopMarksHidden = data;
    ViewState(PANE_CODE).TimeScaleHidden = false;
    ViewState(PANE_CODE).TopMarksHidden = data || power;
    QWidget* panes[3] = {ui.widgetData, ui.widgetPower, ui.widgetCode};
    for (int pane = 0; pane < 3; ++pane) {
        CPlotPainter* painter = Painter(pane);
        // The painter must have the new state before its time scale rectangle is read, since the
        // minimum height includes that rectangle only for the pane with the scale.
        painter->SetViewState(&ViewState(pane));
        const bool scale = !ViewState(pane).TimeScaleHidden;
        panes[pane]->setMinimumHeight(30 + (scale ? painter->GetTimeScaleRect().height() : 0));
    }
}

// The sender decides which pane is meant, so a direct call changes nothing. The painter is handed
// the view state again after the change.
void CTimelineWindow::OnCheckBoxDrawPointsToggled()
{
    if (sender() == ui.checkBoxDrawPointsData) {
        ViewState(PANE_DATA).DrawPoints = ui.checkBoxDrawPointsData->isChecked();
        ui.graphPainterData->SetViewState(&ViewState(PANE_DATA));
    } else if (sender() == ui.checkBoxDrawPointsPower) {
        ViewState(PANE_POWER).DrawPoints = ui.checkBoxDrawPointsPower->isChecked();
        ui.graphPainterPower->SetViewState(&ViewState(PANE_POWER));
    }
}

void CTimelineWindow::OnComboBoxTimeStampsIdxChanged()
{
    // The index is stored as it is, so the order of the combo's entries defines the format
    // numbers.
    ViewState(PANE_CODE).TimestampFormat = ui.comboBoxTimeStamps->currentIndex();
}

void CTimelineWindow::OnComboBoxSamplingFreqIdxChanged()
{
    // Each combo is tied to its own system variable, chosen by sender().
    if (sender() == ui.comboBoxDataSamplingFreq)
        ApplyFrequencyChoice(ui.comboBoxDataSamplingFreq, VAR_KVB_SPEED);
    else if (sender() == ui.comboBoxPowerSamplingFreq)
        ApplyFrequencyChoice(ui.comboBoxPowerSamplingFreq, VAR_POWER_SAMPLING_SPEED);
}

// Nothing has to be stored here, because RefreshPowerAverage reads the combo's index each time it
// runs.
void CTimelineWindow::OnComboBoxAvgFilterTimeIdxChanged() {}

void CTimelineWindow::OnComboBoxAvgFilterLenIdxChanged()
{
    const int n = AverageLength(ui.comboBoxAvgFilterLen->currentIndex());
    CPowerSamplingWindow* power = CPowerSamplingWindow::Instance();
    CPowerSamplingModel* model = power->GetModel();
    // The length goes to the model if there is one, and otherwise to the sample_time setting.
    if (model)
        model->SetAverageLength(n);
    else
        sample_time::SetPowerAverageFilterLength(n);
    power->Repaint();
    // Empties the list of power graphs; RebuildPowerGraphs is what fills it again.
    ui.graphPainterPower->GetGraphCount() = 0;
}

// Updates the legend's average over the chosen time. The window of time ends at the hover time
// while sampling is not running, and at the end of the data otherwise.
void CTimelineWindow::RefreshPowerAverage()
{
    const int a = AverageTimeMs(ui.comboBoxAvgFilterTime->currentIndex());
    const bool shown = a > 0;
    if (ui.labelAveragePower->isVisible() != shown || ui.labelAveragePowerValue->isVisible() != shown) {
        ui.labelAveragePower->setVisible(shown);
        ui.labelAveragePowerValue->setVisible(shown);
        // The pending layout events have to be handled before sizeHint() reflects the labels just
        // shown or hidden. User input is held back so that no click is processed in the middle of
        // the update.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 100);
        ui.widgetPowerLegend->resize(ui.widgetPowerLegend->sizeHint());
    }
    if (!shown)
        return;
    const PlotViewState& power = ViewState(PANE_POWER);
    const bool running = ConnectedSamplingDevice() && !SamplingTargetHalted();
    const I64 r = !running && power.HoverTime > 0 ? power.HoverTime : power.DataEnd;
    // Times in the view state are picoseconds; dividing by 1000000 gives microseconds since the
    // start of the data, the unit RowAtUs takes.
    const I64 u = (r - power.DataStart - power.TimeShift) / 1000000;
    const U64 e = power_samples::RowAtUs(U64(std::max<I64>(u, 0)));
    // The start lies a milliseconds, or 1000 * a microseconds, earlier. With a = 10 and u = 25000
    // it is 15000; if the rows found are 2500 and 1500, the average covers 1000 samples. Near the
    // beginning the start is held at 0 and the window is shorter.
    const U64 f = power_samples::RowAtUs(U64(std::max<I64>(u - 1000 * I64(a), 0)));
    // All bits set means that no row was found. The value shown last then stays in place.
    if (e != ~U64(0) && f != ~U64(0) && e >= f)
        ui.labelAveragePowerValue->setText(GetPowerSampleValueText(e, int(e - f)));
    ui.labelAveragePower->setText(FormatTimeNs(I64(a) * 1000000, -1) + QStringLiteral(" Average"));
}

// Reverses the direction of a vertical bar, so that a step which would raise the value lowers it.
// Qt sends actionTriggered before the new position becomes the value, so value() is still the old
// one and the position set here wins. With value 40 and step 5, a step add ends at 35 instead of
// 45.
void CTimelineWindow::OnVerticalScrollBarActionTriggered(int action)
{
    auto* bar = qobject_cast<QAbstractSlider*>(sender());
    if (!bar)
        return;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        bar->setSliderPosition(bar->value() - bar->singleStep());
        break;
    case QAbstractSlider::SliderSingleStepSub:
        bar->setSliderPosition(bar->value() + bar->singleStep());
        break;
    case QAbstractSlider::SliderPageStepAdd:
        bar->setSliderPosition(bar->value() - bar->pageStep());
        break;
    case QAbstractSlider::SliderPageStepSub:
        bar->setSliderPosition(bar->value() + bar->pageStep());
        break;
    // The two ends are swapped in the same way. Dragging the slider reaches the default case and
    // is not reversed.
    case QAbstractSlider::SliderToMinimum:
        bar->setSliderPosition(bar->maximum());
        break;
    case QAbstractSlider::SliderToMaximum:
        bar->setSliderPosition(bar->minimum());
        break;
    default:
        break;
    }
}
