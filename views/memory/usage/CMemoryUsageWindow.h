#pragma once
// The memory usage window: the memory map's segments, the program's
// sections and its symbols as bars in up to three columns along a vertical
// address axis (higher addresses further up). Address stretches that no
// region covers are cut out and replaced by a gap of fixed height, so that a
// little RAM and a flash area far away can be seen together. One window.
#include "ui/CWindow.h"
#include "target/memmap/MemoryMap.h"

#include <QFontMetrics>
#include <QPointF>
#include <QRectF>
#include <QTextOption>
#include <QTransform>

#include <vector>

class QGridLayout;
class QKeyEvent;
class QMouseEvent;
class QPainter;
class QScrollBar;
class QSlider;
class QTimer;
class QWheelEvent;

using REGION_DISPLAY_MODES = int;
enum : REGION_DISPLAY_MODES { RDM_FULL = 0, RDM_SMALL = 1, RDM_TINY = 2 };

using DRAG_MODES = int;
enum : DRAG_MODES { DM_NONE = 0, DM_PAN = 1, DM_RUBBER_BAND = 2 };

// One entry of a column's group list: a top-level region with the regions
// nested in it, or a run of consecutive tiny top-level regions.
struct REGION_GROUP {
    MEM_REGION* first = nullptr;
    MEM_REGION* last = nullptr;
    REGION_DISPLAY_MODES mode = RDM_FULL;
};

class CMemoryUsageWindow : public CWindow {
    Q_OBJECT
public:
    // Created on first use; lives until the process ends.
    static CMemoryUsageWindow* Instance(QObject* parent = nullptr);
    static CMemoryUsageWindow* ExistingInstance();
    explicit CMemoryUsageWindow(QObject* parent);
    ~CMemoryUsageWindow() override;

    // The form.
    QAction* actionMemUsageZoomOut = nullptr;
    QAction* actionMemUsageZoomIn = nullptr;
    QAction* actionMemUsageShowAll = nullptr;
    QAction* actionMemUsageGotoDialog = nullptr;
    QAction* actionMemUsageEditSegments = nullptr;
    QWidget* canvasWidget = nullptr;
    QWidget* spacerFrame = nullptr;
    QScrollBar* verticalScrollBar = nullptr;
    QScrollBar* horizontalScrollBar = nullptr;
    QToolBar* toolBar = nullptr;
    QSlider* zoomSlider = nullptr;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void Clear() override;
    void CancelOperation() override;
    QString GetEmptyWindowText(DEBUG_STATES state) override;
    QPoint GetContextMenuPos(QContextMenuEvent* event) override;
    bool IsEmpty() override;
    bool IsEscapeKeyOpActive() override;
    void Repaint() override;
    void SetFont(int id, QFont& font) override;
    void ShowContextMenu(QPoint pos) override;
    bool OnPaint(QWidget* widget) override;
    void OnFocusChanged(bool on) override;
    void OnSizeChanged(int width, int height) override;
    void OnPinchGestureEvent(QPinchGesture* gesture) override;
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(QPoint pos) override;
    void OnOpened() override;
    void UpdateActions() override;
    void ConnectSignals() override;
    void CreateToolBar() override;
    void OnProgramFileOpened(QString path) override;

    void Init();
    // The window framework's Update(pc, running) stays callable beside this one.
    using CWindow::Update;
    void Update();
    void ScrollTo(int x, int y);
    void ScrollTo(QPoint position) { ScrollTo(position.x(), position.y()); }
    // Selects the region of the kind that holds the address; false when none.
    bool SelectRegion(REGION_TYPES kind, U64 address);
    int ShowRegion(U64 address, U64 size);
    void ScaleToFit(U64 address, U64 size);
    void ScaleToFitFile(U64 offset, U64 size);
    void ScaleToFitAllRegions();
    void UnselectAll();
    QWidget* GetCanvas() const { return canvasWidget; }

    // State, read by tests and the commands.
    double GetVerticalScale() const { return m_verticalScale; }
    QRectF GetVisibleArea() const { return m_visible; }
    QRect GetViewport() const { return m_viewport; }
    int GetColumnCount() const { return int(m_columnCount); }
    int GetColumnKind(int column) const { return column >= 0 && column < 3 ? m_columnKinds[column] : -1; }
    double GetColumnX(int column) const { return m_columnX[column]; }
    double GetColumnWidth(int column) const { return m_columnWidth[column]; }
    double GetGapHeight() const;
    const std::vector<U64>& GetGaps() const { return m_gaps; }
    double DisplayOffset(U64 canvasOffset) const;
    U64 CanvasOffsetOfDisplay(double y) const;
    const std::vector<REGION_GROUP>& GetGroups(int kind) const { return m_groups[kind]; }
    REGION_GROUP GetSelection() const { return m_selection; }
    DRAG_MODES GetDragMode() const { return m_dragMode; }
    QTransform GetViewTransform() const { return m_view; }
    // The bar of a region on the canvas and in the canvas widget.
    QRectF RegionCanvasRect(const MEM_REGION* region) const;
    QRectF RegionViewRect(const MEM_REGION* region) const;
    REGION_DISPLAY_MODES RegionDisplayMode(const MEM_REGION* region) const;
    QString RegionDisplayText(const MEM_REGION* region) const;
    QString GetLastDialogInput() const { return m_lastDialogInput; }
    void SetLastDialogInput(const QString& text) { m_lastDialogInput = text; }
    // -1 no region; 0 the region holds the point; 1 the top-level region met
    // below it.
    int FindRegionAt(QPointF canvasPoint, bool below, MEM_REGION** region) const;
    int FindRegionGroup(int kind, U64 offset, U64 size) const;
    // The tool tip title and rows that the point would show; false for none.
    bool ToolTipAt(QPointF canvasPoint, QString* title, QStringList* names, QStringList* values) const;
    void ShowToolTipAt(QPoint widgetPos);

public slots:
    void OnWindowClicked(QMouseEvent* event);
    void OnWindowDoubleClicked(QMouseEvent* event);
    void OnMouseButtonPressed(QMouseEvent* event);
    void OnMouseButtonDoubleClicked(QMouseEvent* event);
    void OnMouseMoved(QMouseEvent* event);
    void OnMouseButtonReleased(QMouseEvent* event);
    void OnMouseWheelScrolled(QWheelEvent* event);
    void OnKeyPressed(QKeyEvent* event);
    void OnArrowKeyPressed(QKeyEvent* event);
    void OnPageKeyPressed(bool up);
    void OnHomeEndKeyPressed(bool home);
    void OnKeyUpOrDownPressed(bool up);
    void OnKeyLeftOrRightPressed(bool left);
    void OnScrollBarValueChanged();
    void OnScrollBarActionTriggered(int action);
    void OnScrollBarActionTriggered(int action, QScrollBar* bar);
    void OnZoomSliderValueChanged(int value);
    void OnActionZoomInTriggered();
    void OnActionZoomOutTriggered();
    void OnActionShowAllTriggered();
    void OnActionGotoDialogTriggered();
    void OnActionEditSegmentsTriggered();
    void OnTooltipDelayTimeout();

protected:
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void BuildForm();
    void MeasureLabels();
    void ComputeColumnWidths();
    void RebuildGaps();
    void ComputeView();
    void UpdateScrollBars();
    void UpdateTitle();
    void BuildRegionGroups(int kind);
    void SetZoomScale(double bytesPerPixel);
    double FitAllScale() const;
    void CenterOn(U64 canvasOffset);
    void FitSelection();
    void SaveZoomCentre();
    void RestoreZoomCentre();
    void KeepMouseAnchor();
    void UpdateMouseAnchor(QPointF widgetPos);
    void SelectItem(MEM_REGION* region);
    void SelectAt(QPointF canvasPoint);
    void UpdateSelectionAnchor();
    void ScrollRectIntoView(const QRectF& rect);
    int ColumnAt(double x) const;
    int ColumnOfKind(int kind) const;
    int KeyKind() const;
    MEM_REGION* TopLevelRegion(int kind, bool last) const;
    MEM_REGION* AdjacentTopLevel(const MEM_REGION* region, bool after) const;
    QPointF ToCanvas(QPointF widgetPos) const;
    QRectF CutToViewport(QRectF rect) const;
    bool MayShowToolTip(QPoint widgetPos) const;
    void ArmToolTipTimer(QPoint widgetPos);

    // Painting.
    void PaintGroup(QPainter& painter, const REGION_GROUP& group, int kind);
    void PaintRegion(QPainter& painter, MEM_REGION* region, bool viaPixmap);
    void PaintRegionTexts(QPainter& painter, const MEM_REGION* region, const QRectF& cut, const QRectF& uncut);
    void PaintRegionPixmap(QPainter& painter, const MEM_REGION* region, const QRectF& cut);
    void PaintGroupBar(QPainter& painter, const REGION_GROUP& group, int kind);
    void PaintAddressLabels(QPainter& painter, const MEM_REGION* region, const QRectF& textRect, bool cutTop,
                            bool cutBottom);
    void SetPainterFontHeight(QPainter& painter, double height);
    QString AddressText(U64 address) const;

    QString m_lastDialogInput;
    bool m_fittedOnce = false;
    QTimer* m_tooltipTimer = nullptr;
    bool m_contextMenuOpen = false;

    // View state.
    U32 m_columnCount = 0;
    // The kinds the columns show, left to right: the non-empty lists.
    int m_columnKinds[3] = {-1, -1, -1};
    int m_labelWidth[3] = {};
    double m_columnWidth[3] = {};
    double m_columnX[3] = {};
    int m_lineHeight = 0;
    int m_digitWidth = 0;
    QFont m_canvasFont;
    QFontMetrics m_fontMetrics;
    std::vector<U64> m_gaps;
    U64 m_keyLowest = 0, m_keyHighest = 0, m_keyExtent = ~U64(0), m_keyCount = ~U64(0);
    double m_horizontalScale = 1;
    double m_verticalScale = 1;
    double m_canvasWidth = 0;
    double m_canvasHeight = 0;
    QRect m_viewport;
    int m_lastViewportWidth = -1;
    QRectF m_visible;
    QTransform m_view, m_inverse;
    std::vector<REGION_GROUP> m_groups[3];
    REGION_GROUP m_selection;
    QPointF m_anchorCanvas, m_anchorView;
    double m_zoomCentreX = 0, m_zoomCentreY = 0;
    QPointF m_bandStart, m_bandEnd;
    DRAG_MODES m_dragMode = DM_NONE;
    QPoint m_pressPos;
    double m_pressScrollX = 0, m_pressScrollY = 0;
    QPoint m_mousePos;
    QPointF m_mouseCanvas;
    U64 m_mouseOffset = 0;
    int m_mouseDistance = 0;
    bool m_focus = false;
    qint64 m_lastClickTime = 0;
    int m_pinchStartValue = 0;
    QTextOption m_textOption;
};
