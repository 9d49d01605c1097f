/*
 * Shows system variables as table rows and writes edits back to them at once. SetVariables fills
 * the rows; after that a typed value, a menu choice and a reset all change the text of the value
 * cell, and the resulting itemChanged signal leads to OnItemTextChanged, which stores the value
 * and runs the command. m_updating marks text changes that must not count as edits. Sorting can
 * move rows, so a row's variable is read from its name cell and not from its position in m_ids.
 */
#include "dialogs/CSysVarsEditor.h"

#include "commands/ActionRegistry.h"
#include "foundation/ColorFontTables.h"
#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"

#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>

#include <algorithm>

namespace {

// Labels are assigned by position, so their order must match the COLUMN_ constants, and their
// number sets the column count.
const QStringList kSysVarsHeaders = {QStringLiteral("Name"),  QStringLiteral("Preference"),
                                     QStringLiteral("Value"), QStringLiteral("Reset"),
                                     QStringLiteral("Range"), QStringLiteral("Description")};

// Gives the smallest and largest listed value, whatever the list's order: values 4, 0 and 1 give
// "0 - 4", though 2 and 3 are not in the list. Without a value list the text is empty.
QString SysVarRangeText(const SysVarEntry* entry)
{
    const QList<U64> values = SysVarValueListValues(entry);
    if (values.isEmpty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QString::number(*low) + QStringLiteral(" - ") + QString::number(*high);
}

} // namespace

CSysVarsEditor::CSysVarsEditor(QWidget* parent)
    : QTableWidget(0, int(kSysVarsHeaders.size()), parent)
{
    setObjectName(QStringLiteral("SysVarsEditor"));
    setHorizontalHeaderLabels(kSysVarsHeaders);
    resize(760, 218);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTextElideMode(Qt::ElideNone);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setDefaultSectionSize(120);
    horizontalHeader()->setMinimumSectionSize(32);
    verticalHeader()->setVisible(false);

    LinkWidgetActions(this);
    setSortingEnabled(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    const int line = GetLineHeight(FONT_APP);
    verticalHeader()->setDefaultSectionSize(line + 7);
    horizontalHeader()->setFixedHeight(line + 10);
    setColumnHidden(COLUMN_RANGE, true);

    connect(this, &QTableWidget::itemChanged, this, &CSysVarsEditor::OnItemTextChanged);
    connect(this, &QTableWidget::cellActivated, this, &CSysVarsEditor::OnItemActivated);
    connect(this, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { OnCurrentItemChanged(row, column); });

    // The default view shows keys and descriptions. CPreferencesDialog hides both and shows the
    // preference column instead.
    setColumnHidden(COLUMN_PREFERENCE, true);
    setColumnHidden(COLUMN_NAME, false);
    setColumnHidden(COLUMN_DESCRIPTION, false);
    horizontalHeader()->setSectionResizeMode(COLUMN_VALUE, QHeaderView::Interactive);
}

void CSysVarsEditor::SetVariables(const QList<int>& ids)
{
    m_ids = ids;
    FillRows();
    resizeColumnsToContents();
    horizontalHeader()->setSectionResizeMode(COLUMN_RESET, QHeaderView::Fixed);
    // Narrows the column to 70 percent of its hint, cut to whole pixels: a hint of 41 gives 28.
    // Fixed mode keeps the user from resizing it.
    setColumnWidth(COLUMN_RESET, int(0.7 * sizeHintForColumn(COLUMN_RESET)));
    // With sorting on, this also sorts the rows by key. With sorting off the rows stay in the
    // order of ids.
    horizontalHeader()->setSortIndicator(COLUMN_NAME, Qt::AscendingOrder);
}

QTableWidgetItem* CSysVarsEditor::TextItem(const QString& text) const
{
    // The leading space is padding inside the cell, so code that reads a cell back must trim it.
    auto* item = new QTableWidgetItem(QLatin1Char(' ') + text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setData(Qt::UserRole, false);
    item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QFontMetrics metrics(item->font());
    item->setSizeHint(metrics.size(0, item->text() + QStringLiteral("0000")));
    return item;
}

QWidget* CSysVarsEditor::CreateResetButton(int index)
{
    // The holder centres the button and is what the cell contains. OnResetButtonPressed compares
    // it with the button's parent, so the button must stay its direct child.
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setAlignment(Qt::AlignCenter);
    auto* button = new QPushButton(holder);
    button->setIcon(GetIcon(QStringLiteral("reset-11.png")));
    button->setMaximumWidth(26);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(QStringLiteral("Reset to default"));
    button->setEnabled(SysVarIsModified(SysVarAt(index)));
    layout->addWidget(button);
    connect(button, &QPushButton::pressed, this, &CSysVarsEditor::OnResetButtonPressed);
    return holder;
}

void CSysVarsEditor::FillRows()
{
    // Filling sets cell texts, which would otherwise reach OnItemTextChanged as edits and run
    // commands.
    m_updating = true;
    // Sorting moves rows while they fill; the rows are matched by key, so
    // fill them all first.
    const bool sorting = isSortingEnabled();
    setSortingEnabled(false);
    clearContents();
    setRowCount(int(m_ids.size()));
    // clearContents has deleted the items, so the old pointer must not be used again.
    m_currentItem = nullptr;
    for (int row = 0; row < m_ids.size(); ++row)
        FillRow(row, m_ids[row]);
    int widest = 0;
    for (int row = 0; row < rowCount(); ++row) {
        if (const QTableWidgetItem* item = this->item(row, COLUMN_DESCRIPTION))
            widest = std::max(widest, item->sizeHint().width());
    }
    if (widest > 0)
        setColumnWidth(COLUMN_DESCRIPTION, widest);
    // Turning sorting back on sorts at once, so this comes before m_updating is cleared.
    setSortingEnabled(sorting);
    m_updating = false;
}

void CSysVarsEditor::FillRow(int row, int index)
{
    const SysVarEntry* entry = SysVarAt(index);
    // An index outside the table leaves its row blank. GetRowVariable returns -1 for such a row,
    // and the edit and reset handlers then do nothing.
    if (index < 0 || index > SYSVAR_LAST_INDEX || !entry)
        return;
    setItem(row, COLUMN_NAME, TextItem(QString::fromLatin1(entry->key)));
    setItem(row, COLUMN_PREFERENCE, TextItem(QString::fromLatin1(entry->label)));
    auto* value = TextItem(QString());
    // A variable with a value list is changed through the menu, so its cell can't be typed into.
    const bool listed = SysVarHasValueList(entry);
    value->setFlags(listed ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled)
                           : (Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable));
    value->setData(Qt::UserRole, listed);
    // The item must be in the table before UpdateValueCell, which looks it up by row.
    setItem(row, COLUMN_VALUE, value);
    UpdateValueCell(row, SysVarValueText(entry, -1));
    setItem(row, COLUMN_RANGE, TextItem(SysVarRangeText(entry)));
    setItem(row, COLUMN_DESCRIPTION, TextItem(QString::fromLatin1(entry->description)));
    setCellWidget(row, COLUMN_RESET, CreateResetButton(index));
}

int CSysVarsEditor::GetRowVariable(int row) const
{
    const QTableWidgetItem* name = item(row, COLUMN_NAME);
    if (!name)
        return -1;
    return SysVarIndex(FindSysVar(name->text().trimmed()));
}

int CSysVarsEditor::RowOfVariable(int index) const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (GetRowVariable(row) == index)
            return row;
    }
    return -1;
}

QPushButton* CSysVarsEditor::ResetButtonOfRow(int row) const
{
    const QWidget* holder = cellWidget(row, COLUMN_RESET);
    return holder ? holder->findChild<QPushButton*>() : nullptr;
}

// Sets the cell's text and size hint. Unless m_updating is set, a text that differs from the old
// one triggers OnItemTextChanged, and this is how menu choices and resets are stored. Menu texts
// carry doubled ampersands, which are undone here: "A&&B" shows as "A&B".
void CSysVarsEditor::UpdateValueCell(int row, const QString& text)
{
    QTableWidgetItem* value = item(row, COLUMN_VALUE);
    if (!value)
        return;
    QString shown = text;
    shown.replace(QLatin1String("&&"), QLatin1String("&"));
    value->setText(QLatin1Char(' ') + shown);
    // The column sizes itself to the hints; the hint follows the text
    // without counting as an edit.
    const bool updating = m_updating;
    m_updating = true;
    value->setSizeHint(QFontMetrics(value->font()).size(0, value->text() + QStringLiteral("0000")));
    m_updating = updating;
}

void CSysVarsEditor::OnItemTextChanged(QTableWidgetItem* changed)
{
    if (m_updating || !changed || changed->column() != COLUMN_VALUE)
        return;
    const int row = changed->row();
    const int index = GetRowVariable(row);
    SysVarEntry* entry = SysVarAt(index);
    if (index < 0 || !entry)
        return;
    const QByteArray text = UnquoteString(changed->text().trimmed()).toLatin1();
    // The value is taken as the variable's type reads it; a refused text
    // leaves the value, which the cell then shows again.
    SysVarParseBuffer(entry, 0, text.constData());
    MarkSysVarChanged(index);
    // The cell and the command get the text read back from the variable, not what was typed. The
    // guard keeps this rewrite from entering the handler again.
    const QString valueText = SysVarValueText(entry, -1);
    m_updating = true;
    UpdateValueCell(row, valueText);
    m_updating = false;
    RunSysVarTextCommand(index, valueText);
    // The row is looked up again because a new text can move it when the table is sorted by value.
    if (QPushButton* reset = ResetButtonOfRow(RowOfVariable(index)))
        reset->setEnabled(SysVarIsModified(entry));
}

void CSysVarsEditor::OnItemActivated(int row, int column)
{
    if (column == COLUMN_VALUE) {
        QTableWidgetItem* value = item(row, COLUMN_VALUE);
        if (!value)
            return;
        const int index = GetRowVariable(row);
        if (SysVarHasValueList(SysVarAt(index)))
            OnDropDownMenuRequested(visualItemRect(value), index);
        else
            editItem(value);
    } else if (column == COLUMN_RESET) {
        if (QPushButton* reset = ResetButtonOfRow(row))
            reset->click();
    }
}

void CSysVarsEditor::OnDropDownMenuRequested(const QRect& cell, int index)
{
    const QStringList names = SysVarValueListItems(SysVarAt(index));
    if (names.isEmpty())
        return;
    CPopupMenu menu(QCursor::pos());
    menu.setMinimumWidth(cell.width());
    // Each name is a copy, because replace changes it. Doubling the ampersand stops the menu from
    // taking it as a shortcut mark.
    for (QString name : names)
        menu.addAction(name.replace(QLatin1Char('&'), QLatin1String("&&")));
    connect(&menu, &QMenu::triggered, this, &CSysVarsEditor::OnMenuItemSelected);
    // The menu is a local object and exec blocks, so a choice is handled before it is destroyed.
    // The cell rectangle is in viewport coordinates, hence the mapping.
    menu.exec(viewport()->mapToGlobal(cell.bottomLeft()));
}

void CSysVarsEditor::OnMenuItemSelected(QAction* action)
{
    // The choice goes to the value cell in the current cell's row, whichever column is current.
    if (action && m_currentItem)
        UpdateValueCell(m_currentItem->row(), action->text());
}

void CSysVarsEditor::OnCurrentItemChanged(int row, int column)
{
    // Null when the cell has no item, as in the reset column, which holds a widget.
    m_currentItem = item(row, column);
}

void CSysVarsEditor::OnResetButtonPressed()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button)
        return;
    // The row is found by searching for the holder, since sorting may have moved it after the
    // button was made.
    for (int row = 0; row < rowCount(); ++row) {
        if (cellWidget(row, COLUMN_RESET) == button->parentWidget()) {
            OnActionResetTriggered(row);
            return;
        }
    }
}

void CSysVarsEditor::OnActionResetTriggered(int row)
{
    const int index = GetRowVariable(row);
    if (index < 0)
        return;
    ResetSysVar(index);
    // If the shown text changes, OnItemTextChanged runs the command and updates the reset button.
    UpdateValueCell(row, SysVarValueText(SysVarAt(index), -1));
}
