// The timeline window's lines in the project's user file: the panes shown,
// the time scale, the cursor and time stamps, and per pane its legend, its
// point drawing, its sample spacing and its legend position.
#include "views/timeline/CTimelineWindow.h"

#include "foundation/ColorFontTables.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "ui/AppFonts.h"
#include "views/timeline/CDataSamplingSetupModel.h"
#include "views/timeline/CDataSamplingWindow.h"
#include "views/timeline/CPowerSamplingWindow.h"
#include "target/samples/SamplingStores.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/PaneTimeAlignment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QToolBar>
#include <QToolButton>

namespace {

// Settings that belong to one pane carry it in the ten-thousands: 1xxxx for data, 2xxxx for power,
// 3xxxx for code. The last digits then mean the same setting in each pane that has it, such as 17
// for the legend shown and 33 for its position. kToolBarShown has no row in the name table below,
// so its name is resolved through CWindow.
enum TimelineSetting : int {
    kToolBarShown = 19,
    kPinCursor = 24,
    kTimePerDiv = 25,
    kTimeStampFormat = 26,
    kDataPaneShown = 27,
    kPowerPaneShown = 28,
    kCodePaneShown = 29,
    kDataLegendShown = 10017,
    kDataDrawAsPoints = 10018,
    kDataUniformSpacing = 10020,
    kDataLegendPosition = 10033,
    kPowerLegendShown = 20017,
    kPowerDrawAsPoints = 20018,
    kPowerUniformSpacing = 20020,
    kPowerAvgFilterTime = 20022,
    kPowerAvgFilterLen = 20023,
    kPowerLegendPosition = 20033,
    kCodeLegendShown = 30017,
    kCodeLegendPosition = 30033,
};

// Ties an id to its name in the user file. GetUserSetting and GetUserSettingName search the same
// table, so a name leads back to the id it was written under as long as no id or name occurs
// twice.
struct TimelineSettingName {
    int id;
    const char* name;
};

// Looked up in this order: the panes' names, then the window's.
const TimelineSettingName kTimelineSettingNames[] = {
    {kDataLegendShown, "DataGraphLegendShown"},
    {kDataDrawAsPoints, "DataGraphDrawAsPoints"},
    {kDataUniformSpacing, "DataGraphUniformSampleSpacing"},
    {kDataLegendPosition, "DataGraphLegendPosition"},
    {kPowerLegendShown, "PowerGraphLegendShown"},
    {kPowerDrawAsPoints, "PowerGraphDrawAsPoints"},
    {kPowerUniformSpacing, "PowerGraphUniformSampleSpacing"},
    {kPowerAvgFilterTime, "PowerGraphAvgFilterTime"},
    {kPowerAvgFilterLen, "PowerGraphAvgFilterLen"},
    {kPowerLegendPosition, "PowerGraphLegendPosition"},
    {kCodeLegendShown, "CodeGraphLegendShown"},
    {kCodeLegendPosition, "CodeGraphLegendPosition"},
    {kPinCursor, "PinCursor"},
    {kTimePerDiv, "TimePerDiv"},
    {kDataPaneShown, "DataPaneShown"},
    {kPowerPaneShown, "PowerPaneShown"},
    {kCodePaneShown, "CodePaneShown"},
    {kTimeStampFormat, "TimeStampFormat"},
};

// Writes digits and not words, because SetUserSetting reads the pane and tool bar flags back with
// TimelineIntegerOf, which would turn "true" into 0.
QString TimelineBoolText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The integer of a value text (0 when it is none): "true" gives 0.
int TimelineIntegerOf(const QString& text)
{
    return text.trimmed().toInt();
}

} // namespace

QList<int> CTimelineWindow::GetUserSettings()
{
    QList<int> ids = CWindow::GetUserSettings();
    // The window's own ids follow those of CWindow. A new setting needs its id here, a row in
    // kTimelineSettingNames and a case in both GetUserSettingValueStr and SetUserSetting; without
    // the case it falls through to CWindow.
    ids << kDataPaneShown << kPowerPaneShown << kCodePaneShown << kPinCursor << kTimePerDiv << kTimeStampFormat
        << kDataDrawAsPoints << kDataLegendShown << kDataUniformSpacing << kDataLegendPosition << kPowerDrawAsPoints
        << kPowerLegendShown << kPowerAvgFilterTime << kPowerAvgFilterLen << kPowerUniformSpacing
        << kPowerLegendPosition << kCodeLegendShown << kCodeLegendPosition;
    return ids;
}

int CTimelineWindow::GetUserSetting(const QString& name)
{
    for (const TimelineSettingName& s : kTimelineSettingNames) {
        // The match is exact and case-sensitive: "pincursor" does not find PinCursor and goes on
        // to CWindow.
        if (name == QLatin1String(s.name))
            return s.id;
    }
    return CWindow::GetUserSetting(name);
}

QString CTimelineWindow::GetUserSettingName(int id)
{
    for (const TimelineSettingName& s : kTimelineSettingNames) {
        if (id == s.id)
            return QLatin1String(s.name);
    }
    return CWindow::GetUserSettingName(id);
}

// Gives the legend's top-left corner relative to its parent, so a box at x 412 and y 0 becomes
// "412;0", the form ApplyLegendPosition takes apart.
QString CTimelineWindow::LegendPositionText(QWidget* legend)
{
    return QStringLiteral("%1;%2").arg(legend->x()).arg(legend->y());
}

void CTimelineWindow::ApplyLegendPosition(QWidget* legend, const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    // value() gives an empty string for a part that is not there, and toInt() gives 0 for text
    // that is no number. So "412" yields 412, 0 and an empty text yields 0, 0.
    const int x = parts.value(0).trimmed().toInt();
    const int y = parts.value(1).trimmed().toInt();
    // The box does not move yet. CDockableWidget keeps the point until its parent is shown and
    // wide enough to hold the box, then moves there with its usual snapping to the edges.
    if (auto* box = qobject_cast<CDockableWidget*>(legend))
        box->SetPendingPosition(QPoint(x, y));
}

QString CTimelineWindow::GetUserSettingValueStr(int id)
{
    switch (id) {
    case kToolBarShown:
        return TimelineBoolText(ui.toolBar->isVisible());
    case kPinCursor:
        return ui.comboBoxPinCursor->currentText();
    case kTimePerDiv:
        // The word Continuous alone would lose the scale in use, so the data pane's TimePerDiv is
        // written as a time instead. The division by 1000 gives the nanoseconds FormatTimeNs
        // takes; ApplyTimePerDiv multiplies by 1000 again.
        if (ui.comboBoxTimeScale->currentText().contains(QLatin1String("Continuous")))
            return FormatTimeNs(ViewState(PANE_DATA).TimePerDiv / 1000, -1);
        return ui.comboBoxTimeScale->currentText();
    case kTimeStampFormat:
        return ui.comboBoxTimeStamps->currentText();
    case kDataPaneShown:
        return TimelineBoolText(ui.buttonShowData->isChecked());
    case kPowerPaneShown:
        return TimelineBoolText(ui.buttonShowPower->isChecked());
    case kCodePaneShown:
        return TimelineBoolText(ui.buttonShowCode->isChecked());
    case kDataLegendShown:
        return TimelineBoolText(ui.widgetDataLegend->isVisible());
    case kDataDrawAsPoints:
        return TimelineBoolText(ui.checkBoxDrawPointsData->isChecked());
    case kDataUniformSpacing: {
        // With no current setup model there is nothing to ask, and the setting is written as "0".
        CDataSamplingSetupModel* setup = CDataSamplingSetupModel::Current();
        return TimelineBoolText(setup && setup->IsUniformSampleSpacing());
    }
    case kDataLegendPosition:
        return LegendPositionText(ui.widgetDataLegend);
    case kPowerLegendShown:
        return TimelineBoolText(ui.widgetPowerLegend->isVisible());
    case kPowerDrawAsPoints:
        return TimelineBoolText(ui.checkBoxDrawPointsPower->isChecked());
    case kPowerUniformSpacing:
        return TimelineBoolText(power_samples::UniformSpacing());
    case kPowerAvgFilterTime:
        return ui.comboBoxAvgFilterTime->currentText();
    case kPowerAvgFilterLen:
        return ui.comboBoxAvgFilterLen->currentText();
    case kPowerLegendPosition:
        return LegendPositionText(ui.widgetPowerLegend);
    case kCodeLegendShown:
        return TimelineBoolText(ui.widgetCodeLegend->isVisible());
    case kCodeLegendPosition:
        return LegendPositionText(ui.widgetCodeLegend);
    default:
        return CWindow::GetUserSettingValueStr(id);
    }
}

bool CTimelineWindow::SetUserSetting(const QString& name, const QString& text)
{
    // The lookup also returns ids that CWindow knows. That is how the kToolBarShown case is
    // reached, and an id without a case here is handed on with its name and text unchanged.
    const int id = GetUserSetting(name);
    switch (id) {
    case kDataLegendShown:
        ui.widgetDataLegend->setVisible(ParseBoolText(text));
        return true;
    case kDataDrawAsPoints:
        ui.checkBoxDrawPointsData->setChecked(ParseBoolText(text));
        return true;
    case kDataUniformSpacing:
        CDataSamplingWindow::Instance()->SetUniformSampleSpacing(ParseBoolText(text));
        return true;
    case kDataLegendPosition:
        ApplyLegendPosition(ui.widgetDataLegend, text);
        return true;
    case kPowerLegendShown:
        ui.widgetPowerLegend->setVisible(ParseBoolText(text));
        return true;
    case kPowerDrawAsPoints:
        ui.checkBoxDrawPointsPower->setChecked(ParseBoolText(text));
        return true;
    case kPowerUniformSpacing:
        power_samples::SetUniformSpacing(ParseBoolText(text));
        // The flag is kept with the power samples and not in a widget, so the sampling window has
        // to be told to draw again.
        CPowerSamplingWindow::Instance()->Repaint();
        return true;
    case kPowerAvgFilterTime:
        SelectComboBoxText(ui.comboBoxAvgFilterTime, text);
        return true;
    case kPowerAvgFilterLen:
        SelectComboBoxText(ui.comboBoxAvgFilterLen, text);
        return true;
    case kPowerLegendPosition:
        ApplyLegendPosition(ui.widgetPowerLegend, text);
        return true;
    case kCodeLegendShown:
        ui.widgetCodeLegend->setVisible(ParseBoolText(text));
        return true;
    case kCodeLegendPosition:
        ApplyLegendPosition(ui.widgetCodeLegend, text);
        return true;
    case kToolBarShown:
        // Any integer other than 0 shows the tool bar, and text that is no integer hides it. The
        // three pane buttons below follow the same rule.
        ui.toolBar->setVisible(TimelineIntegerOf(text) != 0);
        return true;
    case kPinCursor:
        SelectComboBoxText(ui.comboBoxPinCursor, text);
        return true;
    case kTimePerDiv:
        ApplyTimePerDiv(text);
        return true;
    case kTimeStampFormat:
        SelectComboBoxText(ui.comboBoxTimeStamps, text);
        return true;
    case kDataPaneShown:
        ui.buttonShowData->setChecked(TimelineIntegerOf(text) != 0);
        return true;
    case kPowerPaneShown:
        ui.buttonShowPower->setChecked(TimelineIntegerOf(text) != 0);
        return true;
    case kCodePaneShown:
        ui.buttonShowCode->setChecked(TimelineIntegerOf(text) != 0);
        return true;
    default:
        return CWindow::SetUserSetting(name, text);
    }
}

void CTimelineWindow::ApplyTimePerDiv(const QString& value)
{
    // A text that is an entry of the list selects that fixed scale. Anything else is taken as a
    // time per division and ends in the Continuous scale.
    const int index = ui.comboBoxTimeScale->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        ui.comboBoxTimeScale->setCurrentIndex(index);
        return;
    }
    const I64 t = ParseTimeText(value) * 1000;
    // A division is as wide as 18 zeros in the application font, and the lower limit of 1 keeps
    // the division below from dividing by zero. With a zero 7 pixels wide, w is 126, and a t of
    // 1,260,000 gives 10,000 per pixel.
    const I64 w = std::max(18 * GetTextWidth(FONT_APP, QStringLiteral("0")), 1);
    // The three panes get their width before the combo box changes, so whatever reacts to the new
    // selection already finds it in place.
    for (int pane = 0; pane < 3; ++pane)
        ViewState(pane).TimePerPixel = double(t / w);
    SelectComboBoxText(ui.comboBoxTimeScale, QStringLiteral("Continuous"));
}

void CTimelineWindow::ConfigureUser(CUserFile file)
{
    CWindow::ConfigureUser(file);
    // setChecked() signals only a real change, so a button that already had the saved state
    // reports nothing. This call applies the pane buttons once, whatever they were before.
    OnButtonShowPaneToggled();
}
