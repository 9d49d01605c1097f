/*
 * Edits system variables through a selector with one value box, and through separate check boxes.
 * Each selector item carries its variable's index, which the slots turn into an entry with
 * SysVarAt. OnItemSelected refills the value box, as a fixed list or as free text. An edit goes
 * through OnComboBoxValueTextChanged, which parses the text and then runs the command; a reset
 * fills in the default and takes the same path. Check boxes skip the parsing and run the command
 * directly.
 */
#include "dialogs/CVariableBox.h"

#include "foundation/SysVarCommands.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"
#include "ui/AppIcons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Value box refills are not edits.
class ValueBoxRefill {
public:
    // The box's updatesEnabled flag doubles as the mark of a running refill; the edit and reset
    // slots return while it is off. The destructor turns it on regardless of its earlier state, so
    // two refills of one box must not be nested.
    explicit ValueBoxRefill(QComboBox* box)
        : m_box(box)
    {
        m_box->setUpdatesEnabled(false);
    }
    ~ValueBoxRefill() { m_box->setUpdatesEnabled(true); }

private:
    QComboBox* m_box;
};

} // namespace

CVariableBox::CVariableBox(QWidget* parent)
    : QGroupBox(parent)
{
    setObjectName(QStringLiteral("VariableBox"));
    auto* grid = new QGridLayout(this);
    m_selector = new QComboBox(this);
    m_selector->setObjectName(QStringLiteral("comboBoxVariable"));
    m_valueBox = new QComboBox(this);
    m_valueBox->setObjectName(QStringLiteral("comboBoxValue"));
    m_resetButton = new QPushButton(this);
    m_resetButton->setObjectName(QStringLiteral("buttonReset"));
    m_resetButton->setIcon(GetIcon(QStringLiteral("reset-11.png")));
    m_resetButton->setToolTip(QStringLiteral("Reset to default"));
    grid->addWidget(m_selector, 0, 0);
    grid->addWidget(m_valueBox, 0, 1);
    grid->addWidget(m_resetButton, 0, 2);
    grid->setColumnStretch(1, 1);
    connect(m_selector, &QComboBox::currentIndexChanged, this, &CVariableBox::OnItemSelected);
    // activated fires for the user's choices only, so setting the index from code does not run the
    // slot; the reset slot calls it by hand.
    connect(m_valueBox, &QComboBox::activated, this, &CVariableBox::OnComboBoxValueTextChanged);
    connect(m_resetButton, &QPushButton::clicked, this, &CVariableBox::OnButtonResetClicked);
}

void CVariableBox::SetVariables(const QList<int>& indexes)
{
    // Without the blocker, clearing and adding the first item would each select something.
    // OnItemSelected runs once at the end instead.
    const QSignalBlocker quiet(m_selector);
    m_selector->clear();
    for (const int index : indexes) {
        if (const SysVarEntry* entry = SysVarAt(index))
            m_selector->addItem(QString::fromLatin1(entry->label), index);
    }
    OnItemSelected();
}

QCheckBox* CVariableBox::AddCheckBox(const QString& text, int index)
{
    auto* box = new QCheckBox(text, this);
    // Set before the signal is connected, so showing the present value does not run a command.
    box->setChecked(SysVarValue(SysVarAt(index)) != 0);
    m_checkBoxes.insert(box, index);
    auto* grid = static_cast<QGridLayout*>(layout());
    // rowCount() is the first free row, and the box spans the three columns. The cast relies on
    // the grid made in the constructor.
    grid->addWidget(box, grid->rowCount(), 0, 1, 3);
    connect(box, &QCheckBox::stateChanged, this, &CVariableBox::OnCheckBoxStateChanged);
    return box;
}

int CVariableBox::GetSelectedVariable() const
{
    bool ok = false;
    const int index = m_selector->currentData(Qt::UserRole).toInt(&ok);
    // An empty selector has no item data, the conversion fails and the result is -1, which the
    // slots reject.
    return ok ? index : -1;
}

void CVariableBox::OnItemSelected()
{
    const int index = GetSelectedVariable();
    const SysVarEntry* entry = SysVarAt(index);
    if (index < 0 || index > SYSVAR_LAST_INDEX || !entry)
        return;
    {
        ValueBoxRefill refill(m_valueBox);
        const QSignalBlocker quiet(m_valueBox);
        m_valueBox->clear();
    }
    const bool listed = SysVarHasValueList(entry);
    // Making the box editable creates a line edit, and making it fixed deletes that one, so
    // lineEdit() also tells the two forms apart.
    m_valueBox->setEditable(!listed);
    const QString current = SysVarValueText(entry, -1);
    if (listed) {
        {
            ValueBoxRefill refill(m_valueBox);
            const QSignalBlocker quiet(m_valueBox);
            m_valueBox->addItems(SysVarValueListItems(entry));
        }
        const QSignalBlocker quiet(m_valueBox);
        // A current value missing from the list gives -1, which leaves the box with nothing
        // selected.
        m_valueBox->setCurrentIndex(m_valueBox->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
    } else if (QLineEdit* edit = m_valueBox->lineEdit()) {
        // A box that stays editable keeps its line edit. Connecting it again for the next text
        // variable would run the slot twice per edit.
        if (!m_connectedEdits.contains(edit)) {
            connect(edit, &QLineEdit::editingFinished, this, &CVariableBox::OnComboBoxValueTextChanged);
            m_connectedEdits.append(edit);
        }
        edit->setText(current);
    }
    m_selector->setToolTip(QString::fromLatin1(entry->description));
    m_resetButton->setEnabled(SysVarIsModified(entry));
}

void CVariableBox::OnComboBoxValueTextChanged()
{
    if (!m_valueBox->updatesEnabled())
        return;
    const int index = GetSelectedVariable();
    SysVarEntry* entry = SysVarAt(index);
    if (index < 0 || index > SYSVAR_LAST_INDEX || !entry || !entry->current || !entry->type || !entry->type->parse)
        return;
    const QString text =
        m_valueBox->lineEdit() ? m_valueBox->lineEdit()->text().trimmed() : m_valueBox->currentText();
    // The text a b goes out in quotes, while 12 goes as it is.
    const QString argument = text.contains(u' ') ? QuoteString(text) : text;
    // The quotes keep the command's argument whole; the variable takes the
    // text itself.
    const QByteArray bytes = text.toLatin1();
    SysVarParseBuffer(entry, 0, bytes.constData());
    // In list form, only a text that is one of the items gets the second parse and the change
    // mark; free text has no list to match. The command below runs in either case.
    if (SysVarValueListItems(entry).contains(text) || m_valueBox->lineEdit()) {
        SysVarParseBuffer(entry, 1, bytes.constData());
        MarkSysVarChanged(index);
    }
    m_resetButton->setEnabled(SysVarIsModified(entry));
    // Edit.Preference refuses the system variables, which go as Edit.SysVar.
    RunSysVarTextCommand(index, argument);
}

void CVariableBox::OnButtonResetClicked()
{
    if (!m_valueBox->updatesEnabled())
        return;
    const SysVarEntry* entry = SysVarAt(GetSelectedVariable());
    if (GetSelectedVariable() < 0 || !entry)
        return;
    const QString text = SysVarValueText(entry, I64(SysVarDefaultValue(entry)));
    const int item = m_valueBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A default found among the items is selected there; otherwise it goes into the line edit.
    // With neither, nothing changes.
    if (item >= 0) {
        m_valueBox->setCurrentIndex(item);
        OnComboBoxValueTextChanged();
    } else if (QLineEdit* edit = m_valueBox->lineEdit()) {
        edit->setText(text);
        OnComboBoxValueTextChanged();
    }
}

void CVariableBox::OnCheckBoxStateChanged()
{
    // sender() is null when this is called directly and not by a signal; the index then becomes -1
    // and nothing runs.
    auto* box = qobject_cast<QCheckBox*>(sender());
    const int index = box ? m_checkBoxes.value(box, -1) : -1;
    if (index < 0)
        return;
    RunSysVarTextCommand(index, SysVarValueText(SysVarAt(index), box->isChecked() ? 1 : 0));
}
