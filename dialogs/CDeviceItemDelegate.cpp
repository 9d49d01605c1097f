/*
 * Creates the filter row's editors and turns their changes into filter runs. createEditor()
 * connects an editor to OnFilterTextChanged(), which keeps the text and restarts a short timer.
 * When the timer fires, UpdateFilter() hands the text to the proxy for the column that
 * setEditorData() noted in s_filterColumn. That column is static and so shared by all delegates,
 * and a new delegate sets it back to -1.
 */
#include "dialogs/CDeviceItemDelegate.h"

#include "dialogs/CDeviceDataModel.h"
#include "dialogs/CDeviceDataProxyModel.h"
#include "ui/CComboBox.h"
#include "ui/CTimer.h"

#include <QAbstractItemView>
#include <QLineEdit>

int CDeviceItemDelegate::s_filterColumn = -1;

CDeviceItemDelegate::CDeviceItemDelegate(QAbstractItemView* view)
    : QItemDelegate(view)
    , m_updateTimer(new CTimer(this))
    , m_view(view)
{
    s_filterColumn = -1;
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(FILTER_DELAY_MS);
    connect(m_updateTimer, &QTimer::timeout, this, &CDeviceItemDelegate::UpdateFilter);
}

QStringList CDeviceItemDelegate::GetFilterChoices(int column) const
{
    const auto* proxy = m_view ? qobject_cast<const QAbstractProxyModel*>(m_view->model()) : nullptr;
    const auto* model = proxy ? qobject_cast<const CDeviceDataModel*>(proxy->sourceModel()) : nullptr;
    if (!model)
        return {};
    if (column == 0)
        return model->GetManufacturerChoices();
    if (column == 2)
        return model->GetCoreChoices();
    return {};
}

QWidget* CDeviceItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    const QStringList choices = GetFilterChoices(index.column());
    if (choices.isEmpty()) {
        QWidget* editor = QItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            connect(edit, &QLineEdit::textChanged, this, &CDeviceItemDelegate::OnFilterTextChanged);
        return editor;
    }
    auto* combo = new CComboBox(parent);
    combo->setEditable(true);
    combo->setAutoFillBackground(true);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    combo->setCursor(Qt::ArrowCursor);
    // Filled before the signals are connected, so that adding the items doesn't count as a filter
    // change. The "*" entry lets the user drop the filter.
    combo->addItem(QStringLiteral("*"));
    combo->addItems(choices);
    connect(combo, &QComboBox::currentIndexChanged, this, &CDeviceItemDelegate::OnFilterTextChanged);
    connect(combo, &QComboBox::editTextChanged, this, &CDeviceItemDelegate::OnFilterTextChanged);
    return combo;
}

void CDeviceItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Has to precede filling the editor: setCurrentIndex() and setEditText() can trigger
    // OnFilterTextChanged(), and the timer run that follows uses this column.
    s_filterColumn = index.column();
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const QString text = index.data(Qt::DisplayRole).toString();
        const int at = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at >= 0)
            combo->setCurrentIndex(at);
        else
            combo->setEditText(text);
        return;
    }
    QItemDelegate::setEditorData(editor, index);
}

void CDeviceItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    const QRect r = option.rect;
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        combo->move(r.topLeft());
        // QRect::right() is left + width - 1, hence the + 1: left 10 and right 79 give 70. The
        // fixed size also bounds the resize() in OnFilterTextChanged().
        combo->setFixedSize(r.right() - r.left() + 1, r.bottom() - r.top() + 1);
        return;
    }
    editor->setGeometry(r);
}

void CDeviceItemDelegate::OnFilterTextChanged()
{
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!view || !view->model())
        return;
    QString text;
    if (auto* combo = qobject_cast<QComboBox*>(sender())) {
        text = combo->currentText();
        combo->resize(combo->sizeHint());
    } else if (auto* edit = qobject_cast<QLineEdit*>(sender())) {
        text = edit->text();
    } else {
        return;
    }
    // Copied now, as the editor may be gone when the timer fires. Each start() begins the delay
    // anew, so a pick that sends both combo signals filters once.
    m_lastFilterText = text;
    m_updateTimer->start();
}

void CDeviceItemDelegate::UpdateFilter()
{
    if (s_filterColumn == -1 || !m_view)
        return;
    QAbstractItemModel* model = m_view->model();
    if (!model)
        return;
    // Row 0 is the filter row in either sort order and is never filtered out, so the current cell
    // survives the filtering. The dialog ignores row 0 as a new current row and keeps its selected
    // device.
    m_view->setCurrentIndex(model->index(0, s_filterColumn));
    if (auto* proxy = qobject_cast<CDeviceDataProxyModel*>(model))
        proxy->SetFilterText(s_filterColumn, m_lastFilterText);
}
