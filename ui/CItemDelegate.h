#pragma once
// The item delegate of the tree views: grid lines, no focus rectangle, the
// drop marker of a dragged entry, cell texts with a left margin, selection
// colours and optional syntax colouring, and coloured highlight ranges over
// cell texts (cell extras, keyed by item key and column so that they
// survive model resets).
#include "foundation/Types.h"

#include <QColor>
#include <QItemDelegate>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QPointer>
#include <QRgb>

class CModelViewWindow;
class QAbstractItemView;
class QLineEdit;
class QSortFilterProxyModel;

struct CellExtra {
    int start = 0;  // first character
    int length = 0; // characters
    QRgb color = 0;
};

class CItemDelegate : public QItemDelegate {
    Q_OBJECT
public:
    explicit CItemDelegate(QObject* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // A refresh of the item while its editor is open leaves alone what the
    // user has typed there.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

    void AddCellExtra(const QModelIndex& index, const CellExtra& extra);
    void SetCellExtras(const QModelIndex& index, const QList<CellExtra>& extras);
    void ClearCellExtras();
    void SetColumnLanguage(int column, int language);
    // Runs the editor's standard context menu; false without an editor, so
    // that the signal offers the menu to others.
    virtual bool ShowEditorContextMenu(QLineEdit* edit, const QPoint& pos);

    // The key of a cell: item key × 31 + column + 22103, in 32-bit
    // arithmetic, widened with sign.
    static I64 CellKey(const QModelIndex& index);
    QList<CellExtra> CellExtrasOf(const QModelIndex& sourceIndex) const;
    // The text or background colour of a source item as its window shows it
    // (selection, focus, inactive items, change marks); invalid outside a
    // tree or table window.
    QColor ItemColor(const QModelIndex& sourceIndex, bool background) const;
    // The window whose items this delegate paints; found from the view's
    // parents when the delegate is made, set again when the window attaches
    // its model.
    CModelViewWindow* window = nullptr;

    // True from the creation of an editor by any delegate until one of them
    // reports an editor closed.
    static bool itemEditorOpen;

    bool verticalGridLines = true;
    bool horizontalGridLines = true;
    bool syntaxColouring = false;
    int textMargin = 4;
    QColor gridColor; // invalid: the table grid colour

signals:
    void editorTextChanged(const QString& text);
    void editorContextMenuRequested(QLineEdit* edit, const QPoint& pos);

public slots:
    void OnEditorContextMenuRequested(const QPoint& pos);
    void OnEditorClosed();

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;
    void drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                        const QPixmap& pixmap) const override;
    void drawFocus(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect) const override;
    void drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   Qt::CheckState state) const override;

    void RefreshProxyModel();
    void DrawText(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const QString& text,
                  const QColor& colour) const;

    QPointer<QAbstractItemView> view;
    QPointer<QSortFilterProxyModel> proxyModel;
    QMap<int, int> columnLanguages;
    QMultiHash<I64, CellExtra> cellExtras;
};
