#pragma once
// The dock frame of a debug window: a QDockWidget holding one CWindow, with a
// compact title bar showing the window's title (highlighted while the window
// has the focus), the window's shortcuts while the frame has the focus,
// closing through the Window.Close command, a size hint from the window's
// saved size, and floating frames pulled back onto the screen.
#include <QDockWidget>
#include <QList>
#include <QSize>

class QMainWindow;

class CDockWindow : public QDockWidget {
    Q_OBJECT
public:
    explicit CDockWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void SetHighlighted(bool on);
    bool IsHighlighted() const { return m_highlighted; }

    static QSize GetTitleSizeHint(QWidget* widget);
    // 22 when floating, else the main window's dock area of the frame.
    static int GetDockArea(QDockWidget* dock);
    // The frame geometry's x or y; a frame at a negative position (a tab not
    // shown) takes its shown tab partner's, 0 without one.
    static int GetX(QWidget* widget);
    static int GetY(QWidget* widget);
    static int GetWindowSetting(QDockWidget* dock, int id);
    static bool HasStyleFrame(QWidget* widget);

    QSize sizeHint() const override;

    static const char* const NormalStyleSheet;
    static const char* const HighlightedStyleSheet;

public slots:
    void OnScreenCountChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_highlighted = false;
};

QList<CDockWindow*> FindChildDockWindows(QWidget* widget);
QList<QDockWidget*> TabifiedDocks(QDockWidget* dock);
QWidget* VisibleTabPartner(QWidget* widget);

// The frames of a dock area (22: floating) of the main window that holds the
// frame: its CDockWindow children that are not hidden.
QList<CDockWindow*> DocksInArea(QMainWindow* mainWindow, int area);
// Distinct x (or y) positions of the area's frames in ascending order, and a
// frame's index among them (-1 when not found).
QList<int> DockColumnPositions(QMainWindow* mainWindow, int area);
QList<int> DockRowPositions(QMainWindow* mainWindow, int area);
int DockColumnIndex(QDockWidget* dock);
int DockRowIndex(QDockWidget* dock);
