/*
 * Builds one modal form with a line edit, a combo box and a text edit, and shows just the parts
 * that an input needs. Each Get method calls RunInput, which sets the number mode, sizes and
 * places the form and runs it. Meanwhile OnTextValueChanged checks numbers or enforces maxLength,
 * and the accept and reject slots set the result, 1 or 0, that decides between the entered value
 * and the null one. The line edit and combo box keep their contents between runs, so callers can
 * preset them.
 */
#include "ui/CInputDialog.h"

#include "ui/Appearance.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

QFrame* RaisedFrame(const char* name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    return frame;
}

} // namespace

CInputDialog::CInputDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("InputDialog"));
    resize(252, 171);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    setAutoFillBackground(true);
    setModal(true);
    setWindowTitle(QStringLiteral("Input"));

    auto* vboxLayout = new QVBoxLayout(this);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    vboxLayout->setSpacing(4);
    vboxLayout->setContentsMargins(0, 0, 0, 0);

    ui.frameOuter = RaisedFrame("frameOuter", this);
    ui.frameOuter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outerLayout = new QVBoxLayout(ui.frameOuter);
    outerLayout->setObjectName(QStringLiteral("_2"));
    outerLayout->setSpacing(5);
    outerLayout->setContentsMargins(7, 7, 7, 7);

    ui.groupBox = new QGroupBox(QStringLiteral("GroupBox"), ui.frameOuter);
    ui.groupBox->setObjectName(QStringLiteral("groupBox"));
    ui.groupBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* groupLayout = new QVBoxLayout(ui.groupBox);
    groupLayout->setObjectName(QStringLiteral("verticalLayout"));
    groupLayout->setSpacing(2);
    // The style's own top margin is kept, while the other three sides get fixed values.
    const QMargins standard = groupLayout->contentsMargins();
    groupLayout->setContentsMargins(6, standard.top(), 6, 9);

    ui.label = new QLabel(QStringLiteral("TextLabel"), ui.groupBox);
    ui.label->setObjectName(QStringLiteral("label"));
    ui.frame = RaisedFrame("frame", ui.groupBox);
    auto* lineLayout = new QHBoxLayout(ui.frame);
    lineLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    lineLayout->setSpacing(0);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    ui.lineEdit = new QLineEdit(ui.frame);
    ui.lineEdit->setObjectName(QStringLiteral("lineEdit"));
    ui.comboBox = new QComboBox(ui.frame);
    ui.comboBox->setObjectName(QStringLiteral("comboBox"));
    ui.comboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    lineLayout->addWidget(ui.lineEdit);
    lineLayout->addWidget(ui.comboBox);

    ui.frameTextEdit = RaisedFrame("frameTextEdit", ui.groupBox);
    ui.frameTextEdit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* textLayout = new QVBoxLayout(ui.frameTextEdit);
    textLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    textLayout->setSpacing(0);
    textLayout->setContentsMargins(0, 0, 0, 0);
    ui.textEdit = new QPlainTextEdit(ui.frameTextEdit);
    ui.textEdit->setObjectName(QStringLiteral("textEdit"));
    ui.textEdit->setMinimumSize(0, 20);
    ui.textEdit->setAutoFillBackground(true);
    ui.textEdit->setFrameShape(QFrame::NoFrame);
    ui.textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui.textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textLayout->addWidget(ui.textEdit);

    groupLayout->addWidget(ui.label);
    groupLayout->addWidget(ui.frame);
    groupLayout->addWidget(ui.frameTextEdit);

    ui.checkBox = new QCheckBox(QStringLiteral("CheckBox"), ui.frameOuter);
    ui.checkBox->setObjectName(QStringLiteral("checkBox"));
    outerLayout->addWidget(ui.groupBox);
    outerLayout->addWidget(ui.checkBox);

    ui.frameButtons = RaisedFrame("frameButtons", this);
    ui.frameButtons->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* buttonLayout = new QHBoxLayout(ui.frameButtons);
    buttonLayout->setObjectName(QStringLiteral("horizontalLayout"));
    const QMargins buttonMargins = buttonLayout->contentsMargins();
    buttonLayout->setContentsMargins(buttonMargins.left(), 0, buttonMargins.right(), 9);
    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, ui.frameButtons);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonLayout->addWidget(ui.buttonBox);

    vboxLayout->addWidget(ui.frameOuter);
    vboxLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    vboxLayout->addWidget(ui.frameButtons);
    setTabOrder(ui.lineEdit, ui.comboBox);
    setTabOrder(ui.comboBox, ui.buttonBox);
    setTabOrder(ui.buttonBox, ui.checkBox);

    // The optional parts start hidden. RunInput shows the text frame when an input needs it; the
    // check box stays hidden unless a caller shows it.
    ui.frameTextEdit->hide();
    ui.checkBox->hide();
    // With the window colour as its base in all three colour groups, the frameless text edit looks
    // like plain text on the form, which suits its use as a hint. GetMultiLineText turns it into a
    // visible input field.
    QPalette palette = ui.textEdit->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Window));
    ui.textEdit->setPalette(palette);
    ui.textEdit->clear();
    ui.textEdit->setTabStopDistance(2 * GetTextWidth(FONT_APP, QStringLiteral("0")));
    // Tab leaves the text edit instead of inserting a tab character, so the buttons can be reached
    // from the keyboard.
    ui.textEdit->setTabChangesFocus(true);
    ui.label->hide();
    InitDialogStyle(this);
    ui.comboBox->hide();
    UpdateSizes();
    MoveToPlace();

    // Connected last, so that the clear() above does not run the slot on a half-prepared form.
    // Both edits share one slot, which finds out itself which of them is in use.
    connect(ui.textEdit, &QPlainTextEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    connect(ui.lineEdit, &QLineEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    connect(ui.lineEdit, &QLineEdit::textChanged, this, &CInputDialog::TextValueChanged);
    connect(ui.lineEdit, &QLineEdit::returnPressed, this, &CInputDialog::OnAcceptButtonClicked);
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CInputDialog::OnAcceptButtonClicked);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CInputDialog::OnRejectButtonClicked);
}

// "&Rename..." becomes "Rename". Every "&" goes, so a doubled one does not leave a literal "&"
// behind.
void CInputDialog::SetTitle(const QString& actionText)
{
    QString title = actionText;
    title.remove(QLatin1Char('&')).remove(QLatin1String("..."));
    setWindowTitle(title);
}

// "0x1F" gives 31, "017" gives 15 and a lone "0" is decimal 0, since a prefix needs at least two
// characters. Blanks around the number are ignored. On failure value is left untouched; it may be
// null when only the check is wanted.
bool CInputDialog::ParseNumber(const QString& text, quint32* value)
{
    const QByteArray digits = text.trimmed().toLatin1();
    int base = 10;
    qsizetype start = 0;
    if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        start = 2;
    } else if (digits.size() > 1 && digits[0] == '0') {
        base = 8;
        start = 1;
    }
    // True for a bare "0x", which has no digits after its prefix.
    if (start >= digits.size())
        return false;
    const char* first = digits.constData() + start;
    const char* last = digits.constData() + digits.size();
    quint32 parsed = 0;
    // The conversion must succeed and use up the whole text: "12a" and "08" stop early, "-1" has a
    // sign that unsigned parsing does not take, and 4294967296 is out of range.
    const auto [end, error] = std::from_chars(first, last, parsed, base);
    if (error != std::errc() || end != last)
        return false;
    if (value)
        *value = parsed;
    return true;
}

// The common path of the Get methods. The mode and the visible widgets must be set before the size
// is computed and the dialog runs, because OnTextValueChanged relies on both while the user types.
bool CInputDialog::RunInput(Kind kind, bool number)
{
    numberMode = number ? 1 : 0;
    ui.comboBox->setVisible(kind == Kind::Combo);
    ui.lineEdit->setVisible(kind == Kind::Line);
    // A read-only text below the line edit is the caller's hint.
    const bool hint = kind == Kind::Line && ui.textEdit->isReadOnly() && !ui.textEdit->toPlainText().isEmpty();
    ui.frameTextEdit->setVisible(kind == Kind::MultiLine || hint);
    UpdateSizes();
    MoveToPlace();
    // A preset text is selected so that the first typed character replaces it.
    if (kind == Kind::Line && !ui.lineEdit->text().isEmpty())
        ui.lineEdit->selectAll();
    return RunModal() == 1;
}

QString CInputDialog::GetText()
{
    return RunInput(Kind::Line, false) ? ui.lineEdit->text() : QString();
}

// The limit of one character holds for this run and also cuts a longer preset text. It is lifted
// afterwards because the other inputs use the same line edit. An accepted empty text gives
// character 0, the same as a cancelled dialog.
QChar CInputDialog::GetChar()
{
    ui.lineEdit->setMaxLength(1);
    const bool accepted = RunInput(Kind::Line, false);
    ui.lineEdit->setMaxLength(INT_MAX);
    const QString text = ui.lineEdit->text();
    return accepted && !text.isEmpty() ? text.at(0) : QChar(0);
}

// Undoes the hint look from the constructor and drops earlier text, so a preset is not kept here.
// Clearing the read-only flag also means that later line inputs show no hint until a caller sets
// it again.
QString CInputDialog::GetMultiLineText()
{
    ui.textEdit->setStyleSheet(QStringLiteral("background: white"));
    ui.textEdit->clear();
    ui.textEdit->setFrameShape(QFrame::StyledPanel);
    ui.textEdit->setFrameShadow(QFrame::Sunken);
    ui.textEdit->setReadOnly(false);
    ui.textEdit->setMinimumHeight(70);
    ui.textEdit->setFocus();
    return RunInput(Kind::MultiLine, false) ? ui.textEdit->toPlainText() : QString();
}

// NOT_ACCEPTED lies above the 32-bit range, so no entered number can equal it; the result must be
// kept in 64 bits to tell them apart. An accepted text that is no number, such as an empty one,
// gives 0.
quint64 CInputDialog::GetNumber()
{
    if (!RunInput(Kind::Line, true))
        return NOT_ACCEPTED;
    quint32 value = 0;
    return ParseNumber(ui.lineEdit->text(), &value) ? value : 0;
}

QString CInputDialog::GetComboText()
{
    ui.comboBox->setFocus();
    return RunInput(Kind::Combo, false) ? ui.comboBox->currentText() : QString();
}

// Takes the larger extent of the text and the title, where "BUTTONS" stands in for extra title
// width, then adds fixed room for the other widgets. With a line height of 16, a three-line text
// 48 high gives 48 + 9 * 16 = 192.
QSize CInputDialog::sizeHint() const
{
    const QFontMetrics metrics = ui.textEdit->fontMetrics();
    const QRect bounds(0, 0, 1000, 1000);
    const QRect united = metrics.boundingRect(bounds, 0, ui.textEdit->toPlainText())
        | metrics.boundingRect(bounds, 0, windowTitle() + QStringLiteral("BUTTONS"));
    if (united.isEmpty())
        return CDialog::sizeHint();
    return {united.width() + 55, united.height() + 9 * GetLineHeight(FONT_APP)};
}

void CInputDialog::OnTextValueChanged()
{
    // isHidden tells whether the edit itself was hidden; isVisible would also be false as long as
    // the dialog is not shown yet.
    const bool line = !ui.lineEdit->isHidden();
    const QString text = line ? ui.lineEdit->text() : ui.textEdit->toPlainText();
    if (numberMode) {
        if (QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok))
            ok->setEnabled(ParseNumber(text, nullptr));
        return;
    }
    // In number mode the length limit does not apply, and without a limit no count is written.
    if (maxLength <= 0)
        return;
    // Setting the cut text emits textChanged and so enters this slot again. With maxLength 5,
    // "abcdef" is cut to "abcde" and the inner call writes "5/5 characters"; going on here would
    // write "6/5" over it.
    if (text.size() > maxLength) {
        const QString cut = text.left(maxLength);
        if (line) {
            ui.lineEdit->setText(cut);
        } else {
            ui.textEdit->setPlainText(cut);
            ui.textEdit->moveCursor(QTextCursor::EndOfBlock);
        }
        return; // the change above reports the cut text
    }
    ui.label->setText(QStringLiteral("%1/%2 characters").arg(text.size()).arg(maxLength));
}

// Serves both the OK button and Return in the line edit. RunInput takes 1, and nothing else, as
// accepted.
void CInputDialog::OnAcceptButtonClicked()
{
    SetResult(1);
    close();
}

void CInputDialog::OnRejectButtonClicked()
{
    SetResult(0);
    close();
}

// Title and button texts may have changed since the last layout, so size and place are worked out
// again. MoveToPlace uses the current size and therefore has to follow UpdateSizes.
void CInputDialog::showEvent(QShowEvent* event)
{
    UpdateSizes();
    MoveToPlace();
    CDialog::showEvent(event);
}

void CInputDialog::UpdateSizes()
{
    const int lineHeight = GetLineHeight(FONT_APP);
    ui.lineEdit->setMinimumHeight(lineHeight + 8);
    ui.comboBox->setMinimumHeight(lineHeight + 12);
    int width = 0;
    // All buttons get the width of the widest one. Size hints do not depend on the minimum width
    // set here, so repeated calls do not make the buttons grow.
    const QList<QAbstractButton*> buttons = ui.buttonBox->buttons();
    for (QAbstractButton* button : buttons)
        width = std::max(width, button->sizeHint().width());
    for (QAbstractButton* button : buttons)
        button->setMinimumWidth(width);
    resize(sizeHint());
}

// Centres the dialog on the active window, or on the mouse pointer when there is none, and raises
// it by the title bar. For centre (500, 400), size 252 x 171 and a title bar of 24, the position
// is (374, 291).
void CInputDialog::MoveToPlace()
{
    QPoint centre = QCursor::pos();
    if (const QWidget* active = QApplication::activeWindow())
        centre = active->mapToGlobal(active->rect().center());
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    move(centre - QPoint(width() / 2, height() / 2) - QPoint(0, titleBar));
}
