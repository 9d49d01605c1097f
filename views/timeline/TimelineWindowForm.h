#pragma once
// The form of the timeline window ("GraphWindow"): its actions, the tool
// strip with the pane buttons and the time-scale controls, the splitter with
// the data, power and code panes (each a painter with its floating legend
// and a vertical scroll bar), the offset prompt and the horizontal scroll
// bar. Object names are the ones the window and the input handlers look
// widgets up by, misspellings included.
#include <QString>
#include <QStringList>

class CDockableWidget;
class CGraphPainter;
class CLongRangeScrollBar;
class CTimelinePainter;
class QAbstractSlider;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QSlider;
class QSpacerItem;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;
struct PlotControls;

struct Ui_GraphWindow {
    QAction* actionGraphWindowUniformSampleSpacing = nullptr;
    QAction* actionGraphWindowSetOffsetToCode = nullptr;
    QAction* actionGraphWindowOpenSamplingWin = nullptr;
    QAction* actionGraphWindowFitWidth = nullptr;
    QAction* actionGraphWindowFitHeight = nullptr;
    QAction* actionGraphWindowGoToCursor = nullptr;
    QAction* actionGraphWindowGoToTime = nullptr;
    QAction* actionGraphWindowShowLegend = nullptr;
    QAction* actionGraphWindowShowToolbar = nullptr;
    QAction* actionGraphWindowAutoFitHeight = nullptr;
    QAction* actionGraphWindowToggleTimeRef = nullptr;
    QAction* actionGraphWindowDrawPoints = nullptr;
    QAction* actionGraphWindowSetColor = nullptr;
    QAction* actionGraphWindowShowAll = nullptr;
    QAction* actionGraphWindowHideAll = nullptr;
    QAction* actionGraphWindowResetColors = nullptr;
    QAction* actionGraphWindowShowGraph = nullptr;
    QAction* actionGraphWindowGotoFuncEnd = nullptr;
    QAction* actionGraphWindowGotoFuncStart = nullptr;
    QAction* actionGraphWindowGotoNextFunc = nullptr;
    QAction* actionGraphWindowGotoPrevFunc = nullptr;
    QAction* actionGraphWindowGotoNextExec = nullptr;
    QAction* actionGraphWindowGotoPrevExec = nullptr;
    QAction* actionGraphWindowClearTimeRefs = nullptr;
    QAction* actionGraphWindowGotoTimeRef = nullptr;
    QAction* actionGraphWindowShowData = nullptr;
    QAction* actionGraphWindowShowPower = nullptr;
    QAction* actionGraphWindowShowCode = nullptr;

    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frameToolbar = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QToolButton* buttonShowData = nullptr;
    QToolButton* buttonShowPower = nullptr;
    QToolButton* buttonShowCode = nullptr;
    QComboBox* comboBoxTimeScale = nullptr;
    QComboBox* comboBoxPinCursor = nullptr;
    QComboBox* comboBoxAvgFilterTime = nullptr;
    QComboBox* comboBoxAvgFilterLen = nullptr;
    QToolButton* buttonZoomOut = nullptr;
    QSlider* sliderTimeScale = nullptr;
    QToolButton* buttonZoomIn = nullptr;
    QSplitter* splitter = nullptr;

    QWidget* widgetData = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    CGraphPainter* graphPainterData = nullptr;
    CDockableWidget* widgetDataLegend = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QFrame* frameDataLegend = nullptr;
    QGridLayout* gridLayout = nullptr;
    QFrame* frameDataTitle = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* labelDataTitle = nullptr;
    QWidget* frameDataContents = nullptr;
    QGridLayout* gridLayout_2 = nullptr;
    QComboBox* comboBoxDataSamplingFreq = nullptr;
    QCheckBox* checkBoxDrawPointsData = nullptr;
    QLabel* labelDrawPointsData = nullptr;
    QLabel* labelDataSamplingFreq = nullptr;
    QVBoxLayout* layoutDataGraphSelection = nullptr;
    QGridLayout* layoutDataGraphNames = nullptr;
    QFrame* lineData = nullptr;
    CLongRangeScrollBar* scrollBarDataY = nullptr;

    QWidget* widgetPower = nullptr;
    QHBoxLayout* horizontalLayout_6 = nullptr;
    CGraphPainter* graphPainterPower = nullptr;
    CDockableWidget* widgetPowerLegend = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QFrame* framePowerLegend = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QFrame* framePowerTitle = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* labelPowerTitle = nullptr;
    QWidget* framePowerContents = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QComboBox* comboBoxPowerSamplingFreq = nullptr;
    QLabel* labelAveragePower = nullptr;
    QLabel* labelAveragePowerValue = nullptr;
    QCheckBox* checkBoxDrawPointsPower = nullptr;
    QLabel* labelDrawPointsPower = nullptr;
    QLabel* labePowerSamplingFreq = nullptr;
    QFrame* line_2 = nullptr;
    QGridLayout* layoutPowerGraphNames = nullptr;
    QVBoxLayout* layoutPowerGraphSelection = nullptr;
    CLongRangeScrollBar* scrollBarPowerY = nullptr;

    QWidget* widgetCode = nullptr;
    QHBoxLayout* horizontalLayout_7 = nullptr;
    CTimelinePainter* timelinePainter = nullptr;
    CDockableWidget* widgetCodeLegend = nullptr;
    QHBoxLayout* horizontalLayout_8 = nullptr;
    QFrame* frameCodeLegend = nullptr;
    QGridLayout* gridLayout_5 = nullptr;
    QFrame* frameCodeTitle = nullptr;
    QHBoxLayout* horizontalLayout_9 = nullptr;
    QLabel* labelCodeTitle = nullptr;
    QWidget* frameCodeContents = nullptr;
    QGridLayout* gridLayout_6 = nullptr;
    QLabel* labeTimeStamps = nullptr;
    QFrame* lineCode = nullptr;
    QComboBox* comboBoxTimeStamps = nullptr;
    QLabel* labelFunctionInfoText = nullptr;
    QLabel* labelFunctionInfo = nullptr;
    CLongRangeScrollBar* scrollBarCodeY = nullptr;

    QLabel* labelSetOffset = nullptr;
    CLongRangeScrollBar* scrollBarX = nullptr;
    QToolBar* toolBar = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};

// The items of the tool strip's combo boxes.
QStringList TimeScaleItems();
QStringList PinCursorItems();
QStringList TimeStampItems();
QStringList AverageTimeItems();
QStringList AverageLengthItems();
QStringList DataSamplingFrequencyItems();

// Minimum width 0, cleared, then one item per non-empty text.
void FillComboBox(QComboBox* box, const QStringList& items);
// Selects the item whose text equals text exactly; a box already on it or
// without such an item is left alone (no change signal).
void SelectComboBoxText(QComboBox* box, const QString& text);
// Fills and selects the combo boxes of the form.
void InitTimelineCombos(Ui_GraphWindow& ui);
// The four 64-bit scroll bars at full range and value 0.
void InitTimelineScrollBars(Ui_GraphWindow& ui);
void ConfigureTimeScaleSlider(QAbstractSlider* slider);
// The control records of the data and power panes; each gets its own pair
// of private Fit Height and Auto Fit Height actions owned by window.
void BuildDataPaneControls(Ui_GraphWindow& ui, PlotControls* controls, QMainWindow* window);
void BuildPowerPaneControls(Ui_GraphWindow& ui, PlotControls* controls, QMainWindow* window);
QAction* NewCheckableAction(QMainWindow* window);
