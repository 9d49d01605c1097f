/*
 * Builds the timeline window's form by hand and gives its controls their first state. setupUi
 * creates the actions, the tool strip, the data, power and code panes with their legends, and the
 * bars below them, then sets the texts and connects slots by object name. InitTimelineCombos,
 * InitTimelineScrollBars and the two pane control builders work on the members that setupUi fills,
 * so they must run after it. The helpers at the top create one kind of widget each and give it the
 * object name that style, lookup and slot connection rely on.
 */
#include "views/timeline/TimelineWindowForm.h"

#include "foundation/SysVars.h"
#include "views/timeline/SamplingWindowParts.h"
#include "views/timeline/plot/CDockableWidget.h"
#include "views/timeline/plot/CGraphPainter.h"
#include "views/timeline/plot/CLongRangeScrollBar.h"
#include "views/timeline/plot/CPlotInputHandler.h"
#include "views/timeline/plot/CTimelinePainter.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QSlider>
#include <QSpacerItem>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

// Looks the text up in the translation context "GraphWindow"; without a translation the English
// source text comes back. Every text of the form goes through here, while the combo box lists
// further down are plain literals.
QString GraphText(const char* text)
{
    return QCoreApplication::translate("GraphWindow", text);
}

// Registers one image for the normal, unchecked state; Qt derives the disabled and other looks
// from it. The name is a file name below the icon folder of the program's resources.
QIcon FormIcon(const char* name)
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/Resources/Icons/") + QLatin1String(name), QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// The window becomes the parent and so deletes the action, but the action is not added to the
// window's action list. Its shortcut and its place in a context menu take effect only once it is
// added to a widget or menu.
QAction* FormAction(QMainWindow* window, const char* name)
{
    auto* action = new QAction(window);
    action->setObjectName(QLatin1String(name));
    return action;
}

// Changes two roles in a copy of the widget's palette and leaves the others as they were. All
// three colour groups are set, since otherwise the colours would change when the window loses
// focus or the widget is disabled.
void SetPaletteColours(QWidget* widget, const QColor& base, const QColor& background)
{
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::Window, background);
    }
    widget->setPalette(palette);
}

// White panel that holds a legend's title and contents. The automatic fill is needed for the
// palette's window colour to be painted, as a child widget otherwise lets its parent show through.
QFrame* LegendFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    SetPaletteColours(frame, Qt::white, Qt::white);
    frame->setAutoFillBackground(true);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

// The vertical policy Maximum makes the size hint the upper limit, so spare height in the legend
// goes to the contents and not to the grey title strip.
QFrame* TitleFrame(QWidget* parent, const char* name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    SetPaletteColours(frame, Qt::white, QColor(218, 218, 218));
    frame->setAutoFillBackground(true);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Plain);
    return frame;
}

// With expanding set, the label takes all the space of the title strip; the data and power titles
// use this, the code title keeps the default policy.
QLabel* TitleLabel(QWidget* parent, const char* name, bool expanding)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    if (expanding)
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    label->setAutoFillBackground(true);
    label->setMargin(2);
    label->setIndent(5);
    return label;
}

QLabel* RightLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QFrame* VerticalLine(QWidget* parent, const char* name)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// Takes no focus by click or Tab, so using the box does not move the keyboard away from the pane
// in which the user works.
QComboBox* NoFocusCombo(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

// Creates a layout without gaps or margins and installs it on the parent at once. A widget can
// hold only one layout, so call this once per parent and before adding widgets to it.
template <class Layout>
Layout* TightLayout(QWidget* parent, const char* name)
{
    auto* layout = new Layout(parent);
    layout->setObjectName(QLatin1String(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// Creates the legend as a child that floats over the painter and is in none of the painter's
// layouts, which is why it gets a fixed start position and size. The painter must already carry
// its object name, since the left edge depends on it.
CDockableWidget* LegendBox(QWidget* painter, const char* name, int height)
{
    auto* legend = new CDockableWidget(painter);
    legend->setObjectName(QLatin1String(name));
    // The code pane's legend starts at x = 80, the other two at x = 70, each 20 below the top edge
    // and 240 wide. Renaming the code painter would move its legend without any error.
    legend->setGeometry(QRect(painter->objectName() == QLatin1String("timelinePainter") ? 80 : 70, 20, 240, height));
    legend->setFocusPolicy(Qt::ClickFocus);
    legend->setAutoFillBackground(false);
    return legend;
}

CLongRangeScrollBar* PaneScrollBar(QWidget* parent, const char* name)
{
    auto* bar = new CLongRangeScrollBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setOrientation(Qt::Vertical);
    // Puts the minimum at the bottom, so the value grows upwards, as on a graph's vertical axis.
    bar->setInvertedAppearance(true);
    return bar;
}

// The splitter as parent takes the pane in at once, so the order in which panes are created is
// their order from top to bottom. As the splitter does not collapse its children, 30 pixels is the
// least height a pane can be dragged to.
QWidget* PaneWidget(QSplitter* splitter, const char* name)
{
    auto* pane = new QWidget(splitter);
    pane->setObjectName(QLatin1String(name));
    pane->setMinimumSize(QSize(0, 30));
    return pane;
}

// The name is set here, right after construction, because LegendBox reads it. The focus policy
// lets the painter take the keyboard by Tab, click or mouse wheel.
template <class Painter>
Painter* PanePainter(QWidget* pane, const char* name)
{
    auto* painter = new Painter(pane);
    painter->setObjectName(QLatin1String(name));
    painter->setFocusPolicy(Qt::WheelFocus);
    return painter;
}

// The buttons start out checked, before any slot is connected, so this first state raises no
// signal that the window would handle.
QToolButton* PaneButton(QWidget* parent, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(true);
    button->setChecked(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    return button;
}

QToolButton* ZoomButton(QWidget* parent, const char* name, const char* icon)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(FormIcon(icon));
    // Holding the button down repeats its click, so the zoom goes on until it is released.
    button->setAutoRepeat(true);
    button->setAutoRaise(true);
    return button;
}

// The contents of a legend below its title: a grid with the legend's
// spacings and margins (bottom margin given).
QGridLayout* ContentsGrid(QWidget* contents, const char* name, int bottom)
{
    auto* grid = new QGridLayout(contents);
    grid->setObjectName(QLatin1String(name));
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->setContentsMargins(6, 6, 6, bottom);
    return grid;
}

// The grid of colour buttons and names, one row per graph.
QGridLayout* GraphNamesGrid(const char* name)
{
    // Created without a parent: the contents grid takes ownership when the layout is added to it.
    // Until then nothing would delete it.
    auto* grid = new QGridLayout();
    grid->setObjectName(QLatin1String(name));
    // A fixed size makes the layout follow its size hint and not stretch, so the rows stay close
    // together.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    return grid;
}

// The column of shown check boxes beside the names.
QVBoxLayout* GraphSelectionBox(const char* name)
{
    // Also without a parent until it is added to the contents grid. Its spacing of 4 equals the
    // vertical spacing of the names grid, which helps to keep each check box level with its name.
    auto* box = new QVBoxLayout();
    box->setObjectName(QLatin1String(name));
    box->setSpacing(4);
    box->setSizeConstraint(QLayout::SetFixedSize);
    return box;
}

QWidget* ContentsWidget(QWidget* parent, const char* name)
{
    auto* contents = new QWidget(parent);
    contents->setObjectName(QLatin1String(name));
    return contents;
}

QCheckBox* DrawPointsBox(QWidget* parent, const char* name)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

// Empties the box and inserts a single, ordinary item, which becomes the current one. Any list
// filled in before is lost, so the real lists must come after this.
void SetComboPlaceholder(QComboBox* box, const char* text)
{
    box->clear();
    box->insertItems(0, QStringList{GraphText(text)});
}

// Collects what one pane's plot works with. The cursor, time scale, horizontal scroll bar and most
// actions are the same objects for both panes that use it; only the check box, the vertical scroll
// bar and the two height actions differ. It copies pointers out of the form, so they must exist
// already, and the form keeps its widgets.
void FillPaneControls(Ui_GraphWindow& ui, PlotControls* c, QMainWindow* window, QCheckBox* drawPoints,
                      CLongRangeScrollBar* vertical)
{
    *c = PlotControls();
    c->timeScale = ui.comboBoxTimeScale;
    c->timeStamps = ui.comboBoxTimeStamps;
    c->pinCursor = ui.comboBoxPinCursor;
    c->drawPoints = drawPoints;
    c->zoomSlider = ui.sliderTimeScale;
    c->scrollX = ui.scrollBarX;
    c->scrollY = vertical;
    c->splitter = ui.splitter;
    c->fitWidth = ui.actionGraphWindowFitWidth;
    // Each pane gets its own action here and for the automatic fit below, and not the form's
    // shared ones, so the height of one pane can be fitted without touching the other.
    c->fitHeight = NewCheckableAction(window);
    c->goToCursor = ui.actionGraphWindowGoToCursor;
    c->goToTime = ui.actionGraphWindowGoToTime;
    c->autoFitHeight = NewCheckableAction(window);
    c->setOffset = ui.actionGraphWindowSetOffsetToCode;
    // Runs for each pane, so the slider is configured again with the same values. That also puts
    // it back to 0 and hides it, so build the controls before the slider is in use.
    ConfigureTimeScaleSlider(ui.sliderTimeScale);
}

} // namespace

// Creates everything in a fixed order: actions first, then the central widget from top to bottom,
// then the tool bar. Texts and slot connections come last, as they need all the objects. It is
// meant for a window without a central widget, once per form.
void Ui_GraphWindow::setupUi(QMainWindow* window)
{
    // A name the window already has is kept.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("GraphWindow"));
    window->resize(766, 561);
    // A right click on the window shows the actions that have been added to it, not all those
    // created below.
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    window->setDockOptions(QMainWindow::AllowNestedDocks);

    actionGraphWindowUniformSampleSpacing = FormAction(window, "actionGraphWindowUniformSampleSpacing");
    actionGraphWindowUniformSampleSpacing->setCheckable(true);
    // The shortcut works while the window or one of its children has the focus, so docked windows
    // can use the same keys side by side.
    actionGraphWindowUniformSampleSpacing->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actionGraphWindowSetOffsetToCode = FormAction(window, "actionGraphWindowSetOffsetToCode");
    actionGraphWindowOpenSamplingWin = FormAction(window, "actionGraphWindowOpenSamplingWin");
    actionGraphWindowFitWidth = FormAction(window, "actionGraphWindowFitWidth");
    actionGraphWindowFitHeight = FormAction(window, "actionGraphWindowFitHeight");
    actionGraphWindowGoToCursor = FormAction(window, "actionGraphWindowGoToCursor");
    actionGraphWindowGoToTime = FormAction(window, "actionGraphWindowGoToTime");
    actionGraphWindowGoToTime->setIcon(FormIcon("clock-frame.png"));
    actionGraphWindowGoToTime->setIconVisibleInMenu(false);
    actionGraphWindowShowLegend = FormAction(window, "actionGraphWindowShowLegend");
    actionGraphWindowShowLegend->setCheckable(true);
    actionGraphWindowShowLegend->setChecked(true);
    actionGraphWindowShowToolbar = FormAction(window, "actionGraphWindowShowToolbar");
    actionGraphWindowShowToolbar->setCheckable(true);
    actionGraphWindowShowToolbar->setChecked(true);
    actionGraphWindowAutoFitHeight = FormAction(window, "actionGraphWindowAutoFitHeight");
    actionGraphWindowAutoFitHeight->setCheckable(true);
    actionGraphWindowAutoFitHeight->setChecked(true);
    actionGraphWindowToggleTimeRef = FormAction(window, "actionGraphWindowToggleTimeRef");
    actionGraphWindowDrawPoints = FormAction(window, "actionGraphWindowDrawPoints");
    actionGraphWindowDrawPoints->setCheckable(true);
    struct WindowWideAction {
        // Address of the form's member, so that the loop below can store the new action in it.
        QAction** action;
        const char* name;
        const char* icon;
    };
    // These actions differ only in name and icon and all get the shortcut context of the window
    // with its children. A new one needs a member in the form, a row here and a row with its text
    // in retranslateUi.
    const WindowWideAction wide[] = {
        {&actionGraphWindowSetColor, "actionGraphWindowSetColor", "paint-brush.png"},
        {&actionGraphWindowShowAll, "actionGraphWindowShowAll", nullptr},
        {&actionGraphWindowHideAll, "actionGraphWindowHideAll", nullptr},
        {&actionGraphWindowResetColors, "actionGraphWindowResetColors", "colors-reset.png"},
        {&actionGraphWindowShowGraph, "actionGraphWindowShowGraph", nullptr},
        {&actionGraphWindowGotoFuncEnd, "actionGraphWindowGotoFuncEnd", "arrow-right-small.png"},
        {&actionGraphWindowGotoFuncStart, "actionGraphWindowGotoFuncStart", "arrow-left-small.png"},
        {&actionGraphWindowGotoNextFunc, "actionGraphWindowGotoNextFunc", "arrow-right-small.png"},
        {&actionGraphWindowGotoPrevFunc, "actionGraphWindowGotoPrevFunc", "arrow-left-small.png"},
        {&actionGraphWindowGotoNextExec, "actionGraphWindowGotoNextExec", "arrow-right-small.png"},
        {&actionGraphWindowGotoPrevExec, "actionGraphWindowGotoPrevExec", "arrow-left-small.png"},
        {&actionGraphWindowClearTimeRefs, "actionGraphWindowClearTimeRefs", nullptr},
        {&actionGraphWindowGotoTimeRef, "actionGraphWindowGotoTimeRef", nullptr},
    };
    for (const WindowWideAction& w : wide) {
        *w.action = FormAction(window, w.name);
        // Rows without an icon hold a null pointer, which must not reach FormIcon.
        if (w.icon)
            (*w.action)->setIcon(FormIcon(w.icon));
        (*w.action)->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    actionGraphWindowShowData = FormAction(window, "actionGraphWindowShowData");
    actionGraphWindowShowData->setCheckable(true);
    actionGraphWindowShowPower = FormAction(window, "actionGraphWindowShowPower");
    actionGraphWindowShowPower->setCheckable(true);
    actionGraphWindowShowCode = FormAction(window, "actionGraphWindowShowCode");
    actionGraphWindowShowCode->setCheckable(true);

    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    // Stacks the central widget's parts in the order they are added: tool strip, panes, offset
    // prompt, horizontal scroll bar.
    verticalLayout = TightLayout<QVBoxLayout>(centralwidget, "verticalLayout");

    // The tool strip; the window moves it into the tool bar.
    frameToolbar = new QFrame(centralwidget);
    frameToolbar->setObjectName(QStringLiteral("frameToolbar"));
    frameToolbar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    frameToolbar->setFrameShape(QFrame::NoFrame);
    frameToolbar->setFrameShadow(QFrame::Raised);
    horizontalLayout = new QHBoxLayout(frameToolbar);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    // The expanding spacer comes first and takes the spare width, which pushes the controls to the
    // right end of the strip.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    buttonShowData = PaneButton(frameToolbar, "buttonShowData");
    horizontalLayout->addWidget(buttonShowData);
    buttonShowPower = PaneButton(frameToolbar, "buttonShowPower");
    horizontalLayout->addWidget(buttonShowPower);
    buttonShowCode = PaneButton(frameToolbar, "buttonShowCode");
    horizontalLayout->addWidget(buttonShowCode);
    // Each pair holds the address of a member and its object name. The order of the pairs is the
    // order on the strip, between the pane buttons and the zoom controls.
    for (auto [box, name] : {std::pair{&comboBoxTimeScale, "comboBoxTimeScale"},
                             std::pair{&comboBoxPinCursor, "comboBoxPinCursor"},
                             std::pair{&comboBoxAvgFilterTime, "comboBoxAvgFilterTime"},
                             std::pair{&comboBoxAvgFilterLen, "comboBoxAvgFilterLen"}}) {
        *box = NoFocusCombo(frameToolbar, name);
        (*box)->setFrame(false);
        horizontalLayout->addWidget(*box);
    }
    buttonZoomOut = ZoomButton(frameToolbar, "buttonZoomOut", "minus-white.png");
    horizontalLayout->addWidget(buttonZoomOut);
    sliderTimeScale = new QSlider(frameToolbar);
    sliderTimeScale->setObjectName(QStringLiteral("sliderTimeScale"));
    sliderTimeScale->setOrientation(Qt::Horizontal);
    sliderTimeScale->setFocusPolicy(Qt::NoFocus);
    horizontalLayout->addWidget(sliderTimeScale);
    buttonZoomIn = ZoomButton(frameToolbar, "buttonZoomIn", "plus-white.png");
    horizontalLayout->addWidget(buttonZoomIn);
    verticalLayout->addWidget(frameToolbar);

    splitter = new QSplitter(centralwidget);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setOrientation(Qt::Vertical);
    splitter->setHandleWidth(1);
    // Keeps a drag of the handle from shrinking a pane to nothing; a pane disappears only when it
    // is hidden.
    splitter->setChildrenCollapsible(false);
    splitter->setLineWidth(0);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle\n{\n    background-color: rgb(100, 100, 100);\n}"));

    // Data pane. The legend is the painter's first child: the painter finds
    // its legend that way.
    widgetData = PaneWidget(splitter, "widgetData");
    horizontalLayout_5 = TightLayout<QHBoxLayout>(widgetData, "horizontalLayout_5");
    graphPainterData = PanePainter<CGraphPainter>(widgetData, "graphPainterData");
    widgetDataLegend = LegendBox(graphPainterData, "widgetDataLegend", 160);
    verticalLayout_2 = TightLayout<QVBoxLayout>(widgetDataLegend, "verticalLayout_2");
    // Ties the legend's smallest and largest size to its layout, so the box grows and shrinks with
    // its contents, for example when rows for graphs are added. The frame's own grid needs the
    // same setting to pass the change up.
    verticalLayout_2->setSizeConstraint(QLayout::SetMinAndMaxSize);
    frameDataLegend = LegendFrame(widgetDataLegend, "frameDataLegend");
    gridLayout = TightLayout<QGridLayout>(frameDataLegend, "gridLayout");
    gridLayout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    frameDataTitle = TitleFrame(frameDataLegend, "frameDataTitle");
    horizontalLayout_2 = TightLayout<QHBoxLayout>(frameDataTitle, "horizontalLayout_2");
    labelDataTitle = TitleLabel(frameDataTitle, "labelDataTitle", true);
    horizontalLayout_2->addWidget(labelDataTitle);
    gridLayout->addWidget(frameDataTitle, 0, 0, 1, 2);
    frameDataContents = ContentsWidget(frameDataLegend, "frameDataContents");
    // The contents grid has three columns: names and labels on the left, a dividing line, and
    // check boxes or values on the right. The names grid and the selection box share a row, so a
    // graph's name and its check box lie side by side.
    gridLayout_2 = ContentsGrid(frameDataContents, "gridLayout_2", 4);
    layoutDataGraphNames = GraphNamesGrid("layoutDataGraphNames");
    gridLayout_2->addLayout(layoutDataGraphNames, 1, 0, 1, 1);
    lineData = VerticalLine(frameDataContents, "lineData");
    // Spans the three rows 1 to 3: graphs, sampling frequency and draw points. A further row needs
    // a larger span, or the line ends above it.
    gridLayout_2->addWidget(lineData, 1, 1, 3, 1);
    layoutDataGraphSelection = GraphSelectionBox("layoutDataGraphSelection");
    gridLayout_2->addLayout(layoutDataGraphSelection, 1, 2, 1, 1);
    labelDataSamplingFreq = RightLabel(frameDataContents, "labelDataSamplingFreq");
    gridLayout_2->addWidget(labelDataSamplingFreq, 2, 0, 1, 1);
    comboBoxDataSamplingFreq = NoFocusCombo(frameDataContents, "comboBoxDataSamplingFreq");
    gridLayout_2->addWidget(comboBoxDataSamplingFreq, 2, 2, 1, 1);
    labelDrawPointsData = RightLabel(frameDataContents, "labelDrawPointsData");
    gridLayout_2->addWidget(labelDrawPointsData, 3, 0, 1, 1);
    checkBoxDrawPointsData = DrawPointsBox(frameDataContents, "checkBoxDrawPointsData");
    gridLayout_2->addWidget(checkBoxDrawPointsData, 3, 2, 1, 1);
    // Only the left column stretches, so the controls on the right stay at their own width.
    gridLayout_2->setColumnStretch(0, 10);
    gridLayout->addWidget(frameDataContents, 1, 0, 1, 2);
    verticalLayout_2->addWidget(frameDataLegend);
    horizontalLayout_5->addWidget(graphPainterData);
    scrollBarDataY = PaneScrollBar(widgetData, "scrollBarDataY");
    horizontalLayout_5->addWidget(scrollBarDataY);
    // The pane is already a child of the splitter; adding it again puts it at the end, which keeps
    // the order data, power, code.
    splitter->addWidget(widgetData);

    // Power pane.
    widgetPower = PaneWidget(splitter, "widgetPower");
    horizontalLayout_6 = TightLayout<QHBoxLayout>(widgetPower, "horizontalLayout_6");
    graphPainterPower = PanePainter<CGraphPainter>(widgetPower, "graphPainterPower");
    widgetPowerLegend = LegendBox(graphPainterPower, "widgetPowerLegend", 160);
    horizontalLayout_4 = TightLayout<QHBoxLayout>(widgetPowerLegend, "horizontalLayout_4");
    horizontalLayout_4->setSizeConstraint(QLayout::SetMinAndMaxSize);
    framePowerLegend = LegendFrame(widgetPowerLegend, "framePowerLegend");
    gridLayout_3 = TightLayout<QGridLayout>(framePowerLegend, "gridLayout_3");
    gridLayout_3->setSizeConstraint(QLayout::SetMinAndMaxSize);
    framePowerTitle = TitleFrame(framePowerLegend, "framePowerTitle");
    horizontalLayout_3 = TightLayout<QHBoxLayout>(framePowerTitle, "horizontalLayout_3");
    labelPowerTitle = TitleLabel(framePowerTitle, "labelPowerTitle", true);
    horizontalLayout_3->addWidget(labelPowerTitle);
    gridLayout_3->addWidget(framePowerTitle, 0, 0, 1, 2);
    framePowerContents = ContentsWidget(framePowerLegend, "framePowerContents");
    gridLayout_4 = ContentsGrid(framePowerContents, "gridLayout_4", 4);
    layoutPowerGraphNames = GraphNamesGrid("layoutPowerGraphNames");
    // Here the graphs start at row 0 and take two rows, so the labels below begin at row 2.
    gridLayout_4->addLayout(layoutPowerGraphNames, 0, 0, 2, 1);
    line_2 = VerticalLine(framePowerContents, "line_2");
    // Covers rows 0 to 4: two for the graphs and one each for average, frequency and draw points.
    gridLayout_4->addWidget(line_2, 0, 1, 5, 1);
    layoutPowerGraphSelection = GraphSelectionBox("layoutPowerGraphSelection");
    gridLayout_4->addLayout(layoutPowerGraphSelection, 0, 2, 2, 1);
    labelAveragePower = RightLabel(framePowerContents, "labelAveragePower");
    gridLayout_4->addWidget(labelAveragePower, 2, 0, 1, 1);
    labelAveragePowerValue = new QLabel(framePowerContents);
    labelAveragePowerValue->setObjectName(QStringLiteral("labelAveragePowerValue"));
    labelAveragePowerValue->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // In a fixed-pitch font the figures keep their width, so the value does not jitter sideways as
    // it changes.
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSize(10);
    labelAveragePowerValue->setFont(courier);
    gridLayout_4->addWidget(labelAveragePowerValue, 2, 2, 1, 1);
    labePowerSamplingFreq = RightLabel(framePowerContents, "labePowerSamplingFreq");
    gridLayout_4->addWidget(labePowerSamplingFreq, 3, 0, 1, 1);
    comboBoxPowerSamplingFreq = NoFocusCombo(framePowerContents, "comboBoxPowerSamplingFreq");
    gridLayout_4->addWidget(comboBoxPowerSamplingFreq, 3, 2, 1, 1);
    labelDrawPointsPower = RightLabel(framePowerContents, "labelDrawPointsPower");
    labelDrawPointsPower->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    gridLayout_4->addWidget(labelDrawPointsPower, 4, 0, 1, 1);
    checkBoxDrawPointsPower = DrawPointsBox(framePowerContents, "checkBoxDrawPointsPower");
    gridLayout_4->addWidget(checkBoxDrawPointsPower, 4, 2, 1, 1);
    gridLayout_4->setColumnStretch(0, 10);
    gridLayout_3->addWidget(framePowerContents, 1, 0, 1, 2);
    horizontalLayout_4->addWidget(framePowerLegend);
    horizontalLayout_6->addWidget(graphPainterPower);
    scrollBarPowerY = PaneScrollBar(widgetPower, "scrollBarPowerY");
    horizontalLayout_6->addWidget(scrollBarPowerY);
    splitter->addWidget(widgetPower);

    // Code pane.
    widgetCode = PaneWidget(splitter, "widgetCode");
    horizontalLayout_7 = TightLayout<QHBoxLayout>(widgetCode, "horizontalLayout_7");
    // LegendBox compares this very name to choose the legend's left edge, so both places must
    // change together.
    timelinePainter = PanePainter<CTimelinePainter>(widgetCode, "timelinePainter");
    widgetCodeLegend = LegendBox(timelinePainter, "widgetCodeLegend", 90);
    horizontalLayout_8 = TightLayout<QHBoxLayout>(widgetCodeLegend, "horizontalLayout_8");
    horizontalLayout_8->setSizeConstraint(QLayout::SetMinAndMaxSize);
    frameCodeLegend = LegendFrame(widgetCodeLegend, "frameCodeLegend");
    gridLayout_5 = TightLayout<QGridLayout>(frameCodeLegend, "gridLayout_5");
    gridLayout_5->setSizeConstraint(QLayout::SetMinAndMaxSize);
    frameCodeTitle = TitleFrame(frameCodeLegend, "frameCodeTitle");
    horizontalLayout_9 = TightLayout<QHBoxLayout>(frameCodeTitle, "horizontalLayout_9");
    labelCodeTitle = TitleLabel(frameCodeTitle, "labelCodeTitle", false);
    horizontalLayout_9->addWidget(labelCodeTitle);
    gridLayout_5->addWidget(frameCodeTitle, 0, 0, 1, 2);
    frameCodeContents = ContentsWidget(frameCodeLegend, "frameCodeContents");
    // Bottom margin 2, where the other two legends have 4. This legend lists no graphs, so its
    // grid has just two rows.
    gridLayout_6 = ContentsGrid(frameCodeContents, "gridLayout_6", 2);
    labeTimeStamps = RightLabel(frameCodeContents, "labeTimeStamps");
    gridLayout_6->addWidget(labeTimeStamps, 0, 0, 1, 1);
    lineCode = VerticalLine(frameCodeContents, "lineCode");
    gridLayout_6->addWidget(lineCode, 0, 1, 2, 1);
    comboBoxTimeStamps = NoFocusCombo(frameCodeContents, "comboBoxTimeStamps");
    gridLayout_6->addWidget(comboBoxTimeStamps, 0, 2, 1, 1);
    labelFunctionInfoText = RightLabel(frameCodeContents, "labelFunctionInfoText");
    labelFunctionInfoText->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    labelFunctionInfoText->setWordWrap(false);
    gridLayout_6->addWidget(labelFunctionInfoText, 1, 0, 1, 1);
    labelFunctionInfo = new QLabel(frameCodeContents);
    labelFunctionInfo->setObjectName(QStringLiteral("labelFunctionInfo"));
    labelFunctionInfo->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    gridLayout_6->addWidget(labelFunctionInfo, 1, 2, 1, 1);
    // The value column stretches here, unlike in the other legends where the first column does, so
    // the function information gets the spare width.
    gridLayout_6->setColumnStretch(2, 10);
    gridLayout_5->addWidget(frameCodeContents, 1, 0, 1, 2);
    horizontalLayout_8->addWidget(frameCodeLegend);
    horizontalLayout_7->addWidget(timelinePainter);
    scrollBarCodeY = PaneScrollBar(widgetCode, "scrollBarCodeY");
    horizontalLayout_7->addWidget(scrollBarCodeY);
    splitter->addWidget(widgetCode);
    verticalLayout->addWidget(splitter);

    // The prompt for setting the offset lies between the panes and the horizontal scroll bar. It
    // is part of the layout and takes up height as long as it is shown.
    labelSetOffset = new QLabel(centralwidget);
    labelSetOffset->setObjectName(QStringLiteral("labelSetOffset"));
    labelSetOffset->setMinimumSize(QSize(10, 0));
    SetPaletteColours(labelSetOffset, Qt::white, QColor(255, 248, 226));
    QFont promptFont = labelSetOffset->font();
    promptFont.setPointSize(9);
    labelSetOffset->setFont(promptFont);
    labelSetOffset->setAutoFillBackground(true);
    labelSetOffset->setAlignment(Qt::AlignCenter);
    labelSetOffset->setMargin(7);
    verticalLayout->addWidget(labelSetOffset);

    // Added to the central layout and not to a pane, so one bar serves the time axis of all three
    // panes.
    scrollBarX = new CLongRangeScrollBar(centralwidget);
    scrollBarX->setObjectName(QStringLiteral("scrollBarX"));
    scrollBarX->setOrientation(Qt::Horizontal);
    verticalLayout->addWidget(scrollBarX);
    window->setCentralWidget(centralwidget);

    toolBar = new QToolBar(window);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    // The width is Qt's largest widget size, so only the height is limited, to 24 pixels.
    toolBar->setMaximumSize(QSize(16777215, 24));
    toolBar->setAutoFillBackground(false);
    toolBar->setStyleSheet(QStringLiteral("QToolBar{spacing:5px;}"));
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setIconSize(QSize(16, 16));
    window->addToolBar(Qt::TopToolBarArea, toolBar);

    // Reads every action, button and label of the form, so it must come after the last of them is
    // created.
    retranslateUi(window);
    // Looks among the window's children for objects whose names fit slots of the form
    // on_name_signal. It finds only objects that exist and are named by now, and renaming one
    // breaks its connection without a compile error.
    QMetaObject::connectSlotsByName(window);
}

// Sets all texts anew and can be called again after a language change. Such a call also resets
// four combo boxes to a single placeholder item, so their lists and selections have to be restored
// afterwards.
void Ui_GraphWindow::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(GraphText("GraphWindow"));
    struct ActionTexts {
        QAction* action;
        const char* text;
        const char* tip;
        const char* shortcut;
    };
    // One row per action: text, tool tip and shortcut, with a null pointer where there is none.
    // The table copies the action pointers, so it is built on each call and not kept static. An
    // ampersand marks the letter that follows it as the menu's access key.
    const ActionTexts texts[] = {
        {actionGraphWindowUniformSampleSpacing, "&Uniform Sample Spacing", nullptr, nullptr},
        {actionGraphWindowSetOffsetToCode, "Set &Offset To Code", nullptr, nullptr},
        {actionGraphWindowOpenSamplingWin, "Open Sampling &Window", "Open Sampling Window", nullptr},
        {actionGraphWindowFitWidth, "Fit W&idth", nullptr, "Ctrl+I"},
        {actionGraphWindowFitHeight, "Fit &Height", "Fit Height", "Ctrl+E"},
        {actionGraphWindowGoToCursor, "Go To C&ursor", "Go To Cursor", "Ctrl+C"},
        {actionGraphWindowGoToTime, "Go To &Time...", "Go To Time", "Ctrl+G"},
        {actionGraphWindowShowLegend, "&Legend", "Toggle Legend", nullptr},
        {actionGraphWindowShowToolbar, "&Toolbar", "Toggle Toolbar", nullptr},
        {actionGraphWindowAutoFitHeight, "&Auto Fit Height", "Auto Fit Height", "Ctrl+A"},
        {actionGraphWindowToggleTimeRef, "Toggle &Reference", "Toggle Reference", "R"},
        {actionGraphWindowDrawPoints, "Draw Poi&nts", "Draw Points", nullptr},
        {actionGraphWindowSetColor, "Set &Color...", "Set Graph Color", nullptr},
        {actionGraphWindowShowAll, "&Show All", "Show all Graphs", "Shift+L"},
        {actionGraphWindowHideAll, "&Hide All", "Hide all Graphs", "Shift+L"},
        {actionGraphWindowResetColors, "&Reset Colors", "Resets the Graph Colors", "Shift+L"},
        {actionGraphWindowShowGraph, "S&how", "Show Selected Graph Only", "Shift+L"},
        {actionGraphWindowGotoFuncEnd, "Go To End of", "Scrolls to the last instruction of the current function",
         "Ctrl+Right"},
        {actionGraphWindowGotoFuncStart, "Go To Start of", "Scrolls to the first instruction of the current function",
         "Ctrl+Left"},
        {actionGraphWindowGotoNextFunc, "Go To &Next function on level", "Scrolls to the next function", "Ctrl+End"},
        {actionGraphWindowGotoPrevFunc, "Go To Pre&vious function on level", "Scrolls to the previous function",
         "Ctrl+Home"},
        {actionGraphWindowGotoNextExec, "Go to &next execution",
         "Scrolls to the next execution of the selected function", "Ctrl+Shift+Right"},
        {actionGraphWindowGotoPrevExec, "Go To Pre&vious execution",
         "Scrolls to the previous execution of the selected function", "Ctrl+Shift+Left"},
        {actionGraphWindowClearTimeRefs, "Clear &All References", "Clear all Time References", nullptr},
        {actionGraphWindowGotoTimeRef, "&Go To Reference", "Go To Time Reference", nullptr},
        {actionGraphWindowShowData, "&Data", "Show Data Pane", nullptr},
        {actionGraphWindowShowPower, "&Power", "Show Power Pane", nullptr},
        {actionGraphWindowShowCode, "C&ode", "ShowCode Pane", nullptr},
    };
    for (const ActionTexts& t : texts) {
        t.action->setText(GraphText(t.text));
        // Without a tool tip of its own the action shows one that Qt derives from its text.
        if (t.tip)
            t.action->setToolTip(GraphText(t.tip));
        // Skipping a null shortcut leaves one that was set elsewhere untouched.
        if (t.shortcut)
            t.action->setShortcut(QKeySequence(GraphText(t.shortcut)));
    }
    buttonShowData->setText(GraphText("Data"));
    buttonShowPower->setText(GraphText("Power"));
    buttonShowCode->setText(GraphText("Code"));
    // Sample texts that stand in the boxes until InitTimelineCombos replaces them with the full
    // lists.
    SetComboPlaceholder(comboBoxTimeScale, "100 us / Div");
    SetComboPlaceholder(comboBoxPinCursor, "Cursor at 10 %");
    SetComboPlaceholder(comboBoxAvgFilterTime, "10 ms");
    SetComboPlaceholder(comboBoxAvgFilterLen, "10 Samples");
    // The zoom buttons keep Qt's icon-only style and have an icon, so this text is not drawn.
    buttonZoomOut->setText(GraphText("..."));
    buttonZoomOut->setShortcut(QKeySequence(GraphText("-")));
    buttonZoomIn->setText(GraphText("..."));
    buttonZoomIn->setShortcut(QKeySequence(GraphText("+")));
    labelDataTitle->setText(GraphText("Data"));
    labelDataSamplingFreq->setText(GraphText("Sampl. Freq"));
    labelDrawPointsData->setText(GraphText("Draw Points"));
    // The box has no text of its own because the label in the same row names it.
    checkBoxDrawPointsData->setText(QString());
    labelPowerTitle->setText(GraphText("Power"));
    // This and the next value are sample texts of the form, not measurements.
    labelAveragePower->setText(GraphText("10 ms Average"));
    labelAveragePowerValue->setText(GraphText("10.5 mA"));
    labePowerSamplingFreq->setText(GraphText("Sampl. Freq"));
    labelDrawPointsPower->setText(GraphText("Draw Points"));
    checkBoxDrawPointsPower->setText(QString());
    labelCodeTitle->setText(GraphText("Code"));
    labeTimeStamps->setText(GraphText("Timestamps"));
    labelFunctionInfoText->setText(GraphText("Function Info"));
    labelFunctionInfo->setText(GraphText("100 Insts"));
    labelSetOffset->setText(GraphText("Set offset to code and press enter. Press Esc to cancel."));
    toolBar->setWindowTitle(GraphText("toolBar"));
}

// The scales rise in steps of 1, 2 and 5 from 1 ns to 10 s, then go on with 100, 200 and 500 s, so
// a scale cannot be computed from its index over the whole list. The last two items are modes and
// not times. The texts are not translated, so they can be searched for as they stand.
QStringList TimeScaleItems()
{
    return {QStringLiteral("1 ns / Div"),   QStringLiteral("2 ns / Div"),   QStringLiteral("5 ns / Div"),
            QStringLiteral("10 ns / Div"),  QStringLiteral("20 ns / Div"),  QStringLiteral("50 ns / Div"),
            QStringLiteral("100 ns / Div"), QStringLiteral("200 ns / Div"), QStringLiteral("500 ns / Div"),
            QStringLiteral("1 us / Div"),   QStringLiteral("2 us / Div"),   QStringLiteral("5 us / Div"),
            QStringLiteral("10 us / Div"),  QStringLiteral("20 us / Div"),  QStringLiteral("50 us / Div"),
            QStringLiteral("100 us / Div"), QStringLiteral("200 us / Div"), QStringLiteral("500 us / Div"),
            QStringLiteral("1 ms / Div"),   QStringLiteral("2 ms / Div"),   QStringLiteral("5 ms / Div"),
            QStringLiteral("10 ms / Div"),  QStringLiteral("20 ms / Div"),  QStringLiteral("50 ms / Div"),
            QStringLiteral("100 ms / Div"), QStringLiteral("200 ms / Div"), QStringLiteral("500 ms / Div"),
            QStringLiteral("1 s / Div"),    QStringLiteral("2 s / Div"),    QStringLiteral("5 s / Div"),
            QStringLiteral("10 s / Div"),   QStringLiteral("100 s / Div"),  QStringLiteral("200 s / Div"),
            QStringLiteral("500 s / Div"),  QStringLiteral("Fit Width"),    QStringLiteral("Continuous")};
}

// From index 2 on, an item stands for (index - 1) * 10 percent: index 2 is 10 %, index 10 is 90 %.
// Index 6, the 50 % position, reads "Cursor at center", so its text holds no number to parse.
QStringList PinCursorItems()
{
    return {QStringLiteral("Cursor Movable"), QStringLiteral("Cursor Left"),      QStringLiteral("Cursor at 10 %"),
            QStringLiteral("Cursor at 20 %"), QStringLiteral("Cursor at 30 %"),   QStringLiteral("Cursor at 40 %"),
            QStringLiteral("Cursor at center"), QStringLiteral("Cursor at 60 %"), QStringLiteral("Cursor at 70 %"),
            QStringLiteral("Cursor at 80 %"), QStringLiteral("Cursor at 90 %")};
}

QStringList TimeStampItems()
{
    return {QStringLiteral("Time"), QStringLiteral("Cycles")};
}

// "Off" comes first and is therefore current after filling; the times follow in steps of 1, 2 and
// 5 up to 1 s.
QStringList AverageTimeItems()
{
    return {QStringLiteral("Off"),   QStringLiteral("1 ms"),   QStringLiteral("2 ms"),   QStringLiteral("5 ms"),
            QStringLiteral("10 ms"), QStringLiteral("20 ms"),  QStringLiteral("50 ms"),  QStringLiteral("100 ms"),
            QStringLiteral("200 ms"), QStringLiteral("500 ms"), QStringLiteral("1 s")};
}

// Each length is ten times the one before, after "Off" as the first item.
QStringList AverageLengthItems()
{
    return {QStringLiteral("Off"), QStringLiteral("10 Samples"), QStringLiteral("100 Samples"),
            QStringLiteral("1000 Samples")};
}

// The spelling matters: SelectFrequencyItem looks for the text that the system variable gives for
// its value, upper and lower case included. An item spelled differently would not be found, and
// the selection would stay where it was.
QStringList DataSamplingFrequencyItems()
{
    return {QStringLiteral("Off"),   QStringLiteral("100 Hz"), QStringLiteral("200 Hz"),
            QStringLiteral("500 Hz"), QStringLiteral("1 kHz"), QStringLiteral("2 kHz"),
            QStringLiteral("5 kHz"), QStringLiteral("10 kHz"), QStringLiteral("max")};
}

// Replaces the whole list and skips empty texts, so after a gap in the list an item's index in the
// box is lower than in the list. Qt makes the first item current, so select the wanted one after
// this call.
void FillComboBox(QComboBox* box, const QStringList& items)
{
    box->setMinimumWidth(0);
    box->clear();
    for (const QString& item : items) {
        if (!item.isEmpty())
            box->addItem(item, QVariant());
    }
}

// A text that is not in the list leaves the selection alone. The search needs an exact match, so
// "1 ms" does not find "1 ms / Div".
void SelectComboBoxText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0 && index != box->currentIndex())
        box->setCurrentIndex(index);
}

// Replaces the placeholders that setupUi left with the real lists, so it must run after it. The
// two frequency boxes then show their variables' present values. Call it before connecting the
// boxes if filling them is not to look like a choice.
void InitTimelineCombos(Ui_GraphWindow& ui)
{
    FillComboBox(ui.comboBoxTimeScale, TimeScaleItems());
    FillComboBox(ui.comboBoxPinCursor, PinCursorItems());
    FillComboBox(ui.comboBoxTimeStamps, TimeStampItems());
    FillComboBox(ui.comboBoxAvgFilterTime, AverageTimeItems());
    FillComboBox(ui.comboBoxAvgFilterLen, AverageLengthItems());
    FillComboBox(ui.comboBoxDataSamplingFreq, DataSamplingFrequencyItems());
    // The power frequencies come from the variable's own value list, so they match its texts by
    // construction, while the data frequencies come from the fixed list above.
    FillComboBox(ui.comboBoxPowerSamplingFreq, SysVarValueListItems(SysVarAt(VAR_POWER_SAMPLING_SPEED)));
    SelectFrequencyItem(ui.comboBoxPowerSamplingFreq, VAR_POWER_SAMPLING_SPEED,
                        I64(SysVarValue(SysVarAt(VAR_POWER_SAMPLING_SPEED))));
    // If the variable's text is not among the items, the first one, "Off", stays current.
    SelectFrequencyItem(ui.comboBoxDataSamplingFreq, VAR_KVB_SPEED, I64(SysVarValue(SysVarAt(VAR_KVB_SPEED))));
    // Hidden but filled, so code that reads or sets these three boxes still works on full lists.
    ui.comboBoxPinCursor->hide();
    ui.comboBoxAvgFilterTime->hide();
    ui.comboBoxAvgFilterLen->hide();
    ui.comboBoxTimeScale->setFrame(false);
    ui.comboBoxPinCursor->setFrame(false);
}

// Gives all four bars the widest range and puts them at the start. Qt's own range is a plain int,
// so the 64-bit position is kept beside it in the bar's own members.
void InitTimelineScrollBars(Ui_GraphWindow& ui)
{
    // The largest signed value and not the largest unsigned one, so a position can be converted to
    // I64 without turning negative.
    constexpr U64 kMax = U64(std::numeric_limits<I64>::max());
    CLongRangeScrollBar* bars[] = {ui.scrollBarX, ui.scrollBarDataY, ui.scrollBarPowerY, ui.scrollBarCodeY};
    for (CLongRangeScrollBar* bar : bars) {
        bar->setRange(0, std::numeric_limits<int>::max());
        bar->maximum64 = kMax;
        bar->SetMaximum64(kMax);
    }
    // A loop of its own, so every bar has its full range before any value is set.
    for (CLongRangeScrollBar* bar : bars)
        bar->SetValue64(0);
    // Mouse events that a bar does not handle stop there and do not reach the window behind it.
    for (CLongRangeScrollBar* bar : bars)
        bar->setAttribute(Qt::WA_NoMousePropagation);
}

// Sets up the slider for the time scale. With the inverted appearance the lowest value lies at the
// right end. The range is symmetric around 0, so the start value is the exact middle.
void ConfigureTimeScaleSlider(QAbstractSlider* slider)
{
    slider->setOrientation(Qt::Horizontal);
    slider->setInvertedAppearance(true);
    slider->setMinimumWidth(10);
    slider->setMaximumWidth(200);
    slider->setRange(-2147483647, 2147483647);
    slider->setValue(0);
    // About a fiftieth of the range: 50 steps of 85,899,345 make 4,294,967,250 of the full span of
    // 4,294,967,294. From the middle, 25 steps lead almost to either end, and a page step moves
    // just as far.
    slider->setSingleStep(85899345);
    slider->setPageStep(85899345);
    // The slider starts hidden, and the range and attribute set after this do not show it again.
    slider->hide();
    slider->setRange(-2147483647, 2147483647);
    slider->setAttribute(Qt::WA_NoMousePropagation);
}

// Needs a form that setupUi has filled. Each call creates two more actions owned by the window, so
// call it once per pane.
void BuildDataPaneControls(Ui_GraphWindow& ui, PlotControls* controls, QMainWindow* window)
{
    FillPaneControls(ui, controls, window, ui.checkBoxDrawPointsData, ui.scrollBarDataY);
}

// Differs from the data pane only in its check box and vertical scroll bar; the time axis controls
// are the same objects, so both panes follow one time scale.
void BuildPowerPaneControls(Ui_GraphWindow& ui, PlotControls* controls, QMainWindow* window)
{
    FillPaneControls(ui, controls, window, ui.checkBoxDrawPointsPower, ui.scrollBarPowerY);
}

// The action has neither text nor object name, so it cannot be found by name; the caller must keep
// the pointer. The window deletes it.
QAction* NewCheckableAction(QMainWindow* window)
{
    auto* action = new QAction(window);
    action->setCheckable(true);
    return action;
}
