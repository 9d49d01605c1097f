/*
 * Edits one FilterEntry on one of two stacked pages, chosen by the entry's hasRange: a pair of
 * number fields or a substring field. SetEntry fills the page, and GetEntry builds a new entry
 * from the fields, with a range also written out as text. ReadBound turns a field into a double,
 * FormatBound goes the other way, and IsInputValid drives the OK button. Call SetEntry before
 * showing the dialog, since the entry's base and column flags decide how the numbers are read.
 */
#include "ui/CFilterHeaderDialog.h"

#include "foundation/NumberParse.h"
#include "ui/ItemDataRoles.h"
#include "ui/WidgetHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kLargest = std::numeric_limits<double>::max();
// The first double past the signed 64-bit range. SetEntry leaves a bound blank when it lies this
// far out in its own direction, as FormatBound could not convert it to qlonglong.
constexpr double kTwoTo63 = 9223372036854775808.0;

QLabel* Label(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLineEdit* LineEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The two extreme doubles stand for no bound, so a bound is present only strictly between them.
bool IsPresent(double bound)
{
    return bound > kLowest && bound < kLargest;
}

} // namespace

CFilterHeaderDialog::CFilterHeaderDialog(QWidget* parent)
    : CDialog(parent)
{
    setObjectName(QStringLiteral("FilterHeaderDialog"));
    resize(197, 102);
    setWindowTitle(QStringLiteral("Set Filter"));

    ui.gridLayout_2 = new QGridLayout(this);
    ui.gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    const QMargins margins = ui.gridLayout_2->contentsMargins();
    ui.gridLayout_2->setContentsMargins(margins.left(), margins.top(), margins.right(), 6);

    ui.stackedWidget = new QStackedWidget(this);
    ui.stackedWidget->setObjectName(QStringLiteral("stackedWidget"));

    // The order of the addWidget calls fixes the page numbers: index 0 is the range, index 1 the
    // text, and the methods below test for these numbers. The pages need no parent here, as the
    // stack takes them over.
    ui.pageMinMax = new QWidget;
    ui.pageMinMax->setObjectName(QStringLiteral("pageMinMax"));
    auto* minMaxLayout = new QVBoxLayout(ui.pageMinMax);
    minMaxLayout->setObjectName(QStringLiteral("verticalLayout"));
    minMaxLayout->setSpacing(0);
    minMaxLayout->setContentsMargins(0, 0, 0, 0);
    ui.frame = new QFrame(ui.pageMinMax);
    ui.frame->setObjectName(QStringLiteral("frame"));
    auto* grid = new QGridLayout(ui.frame);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(9);
    ui.labelMin = Label("labelMin", QStringLiteral("Min:"), ui.frame);
    ui.labelMax = Label("labelMax", QStringLiteral("Max:"), ui.frame);
    ui.lineEditMin = LineEdit("lineEditMin", ui.frame);
    ui.lineEditMax = LineEdit("lineEditMax", ui.frame);
    grid->addWidget(ui.labelMin, 0, 0);
    grid->addWidget(ui.labelMax, 0, 1);
    grid->addWidget(ui.lineEditMin, 1, 0);
    grid->addWidget(ui.lineEditMax, 1, 1);
    minMaxLayout->addWidget(ui.frame);
    ui.stackedWidget->addWidget(ui.pageMinMax);

    ui.pageFilterText = new QWidget;
    ui.pageFilterText->setObjectName(QStringLiteral("pageFilterText"));
    auto* textLayout = new QVBoxLayout(ui.pageFilterText);
    textLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    textLayout->setContentsMargins(0, 0, 0, 0);
    ui.labelFilterText =
        Label("labelFilterText", QStringLiteral("Filter substring (case-insensitive):"), ui.pageFilterText);
    ui.lineEditFilterText = LineEdit("lineEditFilterText", ui.pageFilterText);
    textLayout->addWidget(ui.labelFilterText);
    textLayout->addWidget(ui.lineEditFilterText);
    ui.stackedWidget->addWidget(ui.pageFilterText);

    ui.frameDialogButtons = new QFrame(this);
    ui.frameDialogButtons->setObjectName(QStringLiteral("frameDialogButtons"));
    ui.frameDialogButtons->setFrameShape(QFrame::NoFrame);
    auto* buttonLayout = new QHBoxLayout(ui.frameDialogButtons);
    buttonLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, ui.frameDialogButtons);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    ui.buttonBox->setCenterButtons(true);
    buttonLayout->addWidget(ui.buttonBox);

    ui.gridLayout_2->addWidget(ui.stackedWidget, 0, 0);
    ui.gridLayout_2->addItem(new QSpacerItem(20, 5), 1, 0);
    // This row takes up the spare height, so the fields stay at the top and the buttons at the
    // bottom.
    ui.gridLayout_2->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 0);
    ui.gridLayout_2->addWidget(ui.frameDialogButtons, 3, 0);
    ui.stackedWidget->setCurrentIndex(0);

    InitDialogStyle(this);
    // The substring field is not connected, because on its page any text is valid.
    connect(ui.lineEditMin, &QLineEdit::textChanged, this, &CFilterHeaderDialog::OnEditBoxTextChanged);
    connect(ui.lineEditMax, &QLineEdit::textChanged, this, &CFilterHeaderDialog::OnEditBoxTextChanged);
    connect(ui.buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CFilterHeaderDialog::OnButtonCancelClicked);
    connect(ui.buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CFilterHeaderDialog::OnButtonOkClicked);
}

// Returns false for text that does not parse as the column's kind; *value is then not to be used.
// Empty text is valid and gives the lowest double for a minimum, the largest for a maximum. In a
// base 16 column "FF" reads as 255.
bool CFilterHeaderDialog::ReadBound(const QString& field, bool maximum, double* value) const
{
    const QString text = field.trimmed();
    bool ok = false;
    if (text.isEmpty()) {
        *value = maximum ? kLargest : kLowest;
        return true;
    }
    if (entry.columnFlags & COLUMN_FLOAT) {
        *value = QLocale::c().toDouble(text, &ok);
    } else if (entry.base == 16) {
        *value = double(text.toULongLong(&ok, 16));
    } else {
        *value = double(ToInt64CRules(text, &ok));
    }
    return ok;
}

// The counterpart of ReadBound: 255 in a base 16 column gives "FF". Float columns keep six
// significant digits, so 1234.5678 gives "1234.57".
QString CFilterHeaderDialog::FormatBound(double value) const
{
    if (entry.columnFlags & COLUMN_FLOAT)
        return QString::number(value, 'g', 6);
    if (entry.base == 16)
        return QString::number(qulonglong(value), 16).toUpper();
    return QString::number(qlonglong(value));
}

void CFilterHeaderDialog::SetEntry(const FilterEntry& newEntry)
{
    entry = newEntry;
    if (entry.hasRange != 1) {
        ui.lineEditFilterText->setText(entry.text);
        ui.stackedWidget->setCurrentIndex(1);
        OnEditBoxTextChanged();
        return;
    }
    ui.lineEditMin->setText(entry.valid && entry.minimum > -kTwoTo63 ? FormatBound(entry.minimum) : QString());
    ui.lineEditMax->setText(entry.valid && entry.maximum < kTwoTo63 ? FormatBound(entry.maximum) : QString());
    ui.stackedWidget->setCurrentIndex(0);
    // Called directly as well, because setText() with unchanged text emits no signal and the check
    // depends on the page just selected.
    OnEditBoxTextChanged();
}

// Range kind, base and flags are carried over from the entry given to SetEntry. ReadBound's return
// values are not checked here, so call this only while IsInputValid() holds.
FilterEntry CFilterHeaderDialog::GetEntry() const
{
    FilterEntry result;
    result.hasRange = entry.hasRange;
    result.base = entry.base;
    result.columnFlags = entry.columnFlags;
    if (ui.stackedWidget->currentIndex() == 1) {
        result.text = ui.lineEditFilterText->text();
        result.valid = true;
        return result;
    }
    double minimum = kLowest;
    double maximum = kLargest;
    ReadBound(ui.lineEditMin->text(), false, &minimum);
    ReadBound(ui.lineEditMax->text(), true, &maximum);
    result.minimum = minimum;
    result.maximum = maximum;
    const QString minText = ui.lineEditMin->text().trimmed();
    const QString maxText = ui.lineEditMax->text().trimmed();
    const bool hasMin = IsPresent(minimum);
    const bool hasMax = IsPresent(maximum);
    // Fields of 10 and 20 give "10-20", a maximum of 20 alone "<=20", a minimum of 10 alone
    // ">=10". Two empty fields give an entry that is not valid, which CFilterHeaderView takes as
    // removing the column's filter.
    result.valid = hasMin || hasMax;
    if (hasMin && hasMax)
        result.text = minText + QLatin1Char('-') + maxText;
    else if (hasMax)
        result.text = QStringLiteral("<=") + maxText;
    else if (hasMin)
        result.text = QStringLiteral(">=") + minText;
    return result;
}

bool CFilterHeaderDialog::IsInputValid() const
{
    if (ui.stackedWidget->currentIndex() == 1)
        return true;
    double value = 0;
    return ReadBound(ui.lineEditMin->text(), false, &value) && ReadBound(ui.lineEditMax->text(), true, &value);
}

void CFilterHeaderDialog::OnEditBoxTextChanged()
{
    if (QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(IsInputValid());
}

void CFilterHeaderDialog::OnButtonOkClicked()
{
    // Set before accept(), so the code is in place when the modal loop ends; GetResult() prefers
    // it to QDialog's own result.
    SetResult(1);
    accept();
}

void CFilterHeaderDialog::OnButtonCancelClicked()
{
    // Cancel gives 0 and Escape gives 2 through CDialog, so a caller has to test for 1.
    SetResult(0);
    reject();
}

void CFilterHeaderDialog::showEvent(QShowEvent* event)
{
    // Shrinking comes first, because the centring below uses the new width and height. The dialog
    // centres on the active window, or on the mouse pointer when there is none.
    resize(minimumSizeHint());
    QPoint centre = QCursor::pos();
    if (const QWidget* active = QApplication::activeWindow())
        centre = active->mapToGlobal(active->rect().center());
    move(centre - QPoint(width() / 2, height() / 2));
    OnEditBoxTextChanged();
    if (ui.stackedWidget->currentIndex() == 1) {
        ui.lineEditFilterText->setFocus();
        // Selected whole, so that typing replaces the old substring.
        ui.lineEditFilterText->selectAll();
    } else {
        ui.lineEditMin->setFocus();
    }
    CDialog::showEvent(event);
}
