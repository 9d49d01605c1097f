/*
 * Builds the dialog in code and runs it modally unless a stored answer for the same message still
 * holds. ExecUnlessSuppressed looks the value up and either turns it into Yes or No or runs the
 * box. A click goes to OnButtonClicked, which records answer and result, stores them when the
 * check box is ticked, and closes; closing by other means gets its result in closeEvent. The
 * label's text is the lookup key, so the message has to be set before the box is run.
 */
#include "ui/CMessageBox.h"

#include "ui/Appearance.h"

#include "commands/ActionRegistry.h"
#include "foundation/AppSettings.h"
#include "foundation/SysVars.h"
#include "foundation/TextHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The low 32 bits of a stored value hold this marker, kForGoodQuestion or an expiry time in
// seconds.
constexpr quint64 kForGood = 0xFFFFFFFFu;
constexpr quint64 kForGoodQuestion = 0xFFFFFFFEu;
// Lies just above those 32 bits and is set when the answer was not yes: a No kept for good is
// 0x1FFFFFFFF, a Yes 0xFFFFFFFF.
constexpr quint64 kAnswerNotYes = quint64(1) << 32;

QFrame* PlainFrame(const char* name, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

QFrame* SunkenLine(const char* name, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The key is a hash of the exact wording, so a message whose text changes, even by a number in it,
// counts as a new one and is asked again.
QString MessageKey(const QString& text)
{
    return QString::number(StringHash(text));
}

} // namespace

QStringList MessageTimeoutGroup()
{
    return {QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")};
}

// Builds the form first and then applies defaults through the setters, which need the widgets:
// result 0, an Ok button, no check box. The setWindowFlags call near the end replaces the flags
// passed in by the caller.
CMessageBox::CMessageBox(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("MessageBox"));
    setWindowModality(Qt::ApplicationModal);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Message"));
    resize(182, 126);

    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    QMargins margins = verticalLayout->contentsMargins();
    margins.setBottom(6);
    verticalLayout->setContentsMargins(margins);

    ui.frameMessage = PlainFrame("frameMessage", this);
    auto* horizontalLayout_2 = new QHBoxLayout(ui.frameMessage);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(12);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    horizontalLayout_2->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    ui.frame_2 = PlainFrame("frame_2", ui.frameMessage);
    auto* horizontalLayout_4 = new QHBoxLayout(ui.frame_2);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(9);
    horizontalLayout_4->setContentsMargins(0, 0, 0, 0);
    ui.labelIcon = new QLabel(ui.frame_2);
    ui.labelIcon->setObjectName(QStringLiteral("labelIcon"));
    ui.labelIcon->setPixmap(GetPixmap(QStringLiteral("broom.png")));
    // The message has no setter: whoever prepares a box writes to ui.labelMessage directly, and
    // the stored answer is looked up by that text.
    ui.labelMessage = new QLabel(QStringLiteral("Clear all Breakpoints?"), ui.frame_2);
    ui.labelMessage->setObjectName(QStringLiteral("labelMessage"));
    ui.labelMessage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    ui.labelMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout_4->addWidget(ui.labelIcon);
    horizontalLayout_4->addWidget(ui.labelMessage);
    horizontalLayout_2->addWidget(ui.frame_2);
    horizontalLayout_2->addItem(new QSpacerItem(500, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    ui.frame = PlainFrame("frame", this);
    ui.frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* horizontalLayout = new QHBoxLayout(ui.frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    ui.lineTop = SunkenLine("lineTop", this);

    ui.frameButtons = PlainFrame("frameButtons", this);
    auto* gridLayout = new QGridLayout(ui.frameButtons);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(3);
    gridLayout->setVerticalSpacing(9);
    gridLayout->setContentsMargins(0, 3, 0, 3);
    ui.buttonBox = new QDialogButtonBox(ui.frameButtons);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    ui.buttonBox->setCenterButtons(true);
    ui.lineBottom = SunkenLine("lineBottom", ui.frameButtons);
    ui.checkBoxDoNotShowAgain = new QCheckBox(QStringLiteral("Do not show again"), ui.frameButtons);
    ui.checkBoxDoNotShowAgain->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
    ui.checkBoxDoNotShowAgain->setFocusPolicy(Qt::TabFocus);
    ui.checkBoxDoNotShowAgain->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
    ui.checkBoxDoNotShowAgain->setLayoutDirection(Qt::LeftToRight);
    gridLayout->addWidget(ui.buttonBox, 1, 0);
    gridLayout->addWidget(ui.lineBottom, 2, 0);
    gridLayout->addWidget(ui.checkBoxDoNotShowAgain, 3, 0);

    verticalLayout->addWidget(ui.frameMessage);
    verticalLayout->addWidget(ui.frame);
    verticalLayout->addWidget(ui.lineTop);
    verticalLayout->addWidget(ui.frameButtons);
    setTabOrder(ui.buttonBox, ui.checkBoxDoNotShowAgain);

    SetResult(0);
    LinkWidgetActions(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    SetButtons(QDialogButtonBox::Ok);
    SetSuppressHours(0);
    // Asks for no height, so the layout's minimum size decides it.
    resize(200, 0);
    // Connected to the button box and not to single buttons, so buttons created later by
    // SetButtons are covered too.
    connect(ui.buttonBox, &QDialogButtonBox::clicked, this, &CMessageBox::OnButtonClicked);
}

void CMessageBox::SetTitle(const QString& text)
{
    QString title = text.trimmed();
    // A title bar has no mnemonics and would show the character as it is; this lets a menu caption
    // serve as title.
    title.remove(QLatin1Char('&'));
    setWindowTitle(QStringLiteral("   ") + title);
    FitWidthToTitle();
}

// The window manager cuts a title that does not fit in its middle ("Stop...
// gging"): the box is at least as wide as its title in a bold title font,
// beside the title bar's icon and buttons.
void CMessageBox::FitWidthToTitle()
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int text = QFontMetrics(font).horizontalAdvance(windowTitle());
    const int bar = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this), 20);
    // Four bar heights make room for the icon and buttons: a 150-pixel title with a 24-pixel bar
    // gives at least 246.
    setMinimumWidth(text + 4 * bar);
}

void CMessageBox::SetIcon(const QString& name)
{
    // Kept even when no picture is found, so GetIconName answers the name asked for.
    m_iconName = name;
    const QPixmap pixmap = GetPixmap(name);
    if (!pixmap.isNull())
        ui.labelIcon->setPixmap(pixmap);
    ui.labelIcon->setVisible(!pixmap.isNull());
}

// setStandardButtons discards the old buttons and creates new ones, so captions given through
// SetButtonText are lost and have to be set after this call.
void CMessageBox::SetButtons(QDialogButtonBox::StandardButtons buttons)
{
    ui.buttonBox->setStandardButtons(buttons);
    const QList<QAbstractButton*> all = ui.buttonBox->buttons();
    EqualizeButtonWidths();
    // One or two buttons are centred; three or more follow the style's own arrangement.
    ui.buttonBox->setCenterButtons(all.size() <= 2);
    if (QPushButton* yes = ui.buttonBox->button(QDialogButtonBox::Yes))
        yes->setShortcut(QKeySequence(Qt::Key_Y));
    if (QPushButton* no = ui.buttonBox->button(QDialogButtonBox::No))
        no->setShortcut(QKeySequence(Qt::Key_N));
    // Ok takes precedence over Yes as default and focused button. With neither present, the loop
    // below clears the default of the push buttons and the focus is not moved.
    QPushButton* preferred = ui.buttonBox->button(QDialogButtonBox::Ok);
    if (!preferred)
        preferred = ui.buttonBox->button(QDialogButtonBox::Yes);
    for (QAbstractButton* button : all) {
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setDefault(push == preferred);
    }
    if (preferred)
        preferred->setFocus();
}

void CMessageBox::SetButtonText(QDialogButtonBox::StandardButton button, const QString& text)
{
    if (QPushButton* push = ui.buttonBox->button(button)) {
        push->setText(text);
        EqualizeButtonWidths();
    }
}

// Gives the buttons the width of the widest size hint, but at least 25 pixels: hints of 40 and 62
// make both 62 wide. Runs again after a caption change, because that can alter the widest one.
void CMessageBox::EqualizeButtonWidths()
{
    const QList<QAbstractButton*> all = ui.buttonBox->buttons();
    int width = 25;
    for (QAbstractButton* button : all) {
        button->setMinimumWidth(0);
        width = std::max(width, button->sizeHint().width());
    }
    for (QAbstractButton* button : all)
        button->setMinimumWidth(width);
}

void CMessageBox::SetSuppressHours(int hours)
{
    m_hours = hours;
    // The preference can hide the check box although hours are set; m_hours keeps its value in
    // that case.
    const bool shown = hours != 0 && SysVarValue(SysVarAt(PREF_DIALOG_SHOW_DNSA)) != 0;
    ui.checkBoxDoNotShowAgain->setVisible(shown);
    ui.lineBottom->setVisible(shown);
    if (hours < 0)
        ui.checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again"));
    else if (hours == 24)
        ui.checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again today"));
    else
        ui.checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again for %1 hours").arg(hours));
}

// A missing entry and one that is not a number both give 0, which IsSuppressing reads as nothing
// stored.
quint64 CMessageBox::GetMessageTimeout() const
{
    bool ok = false;
    const quint64 value =
        GetAppSetting(MessageTimeoutGroup(), MessageKey(ui.labelMessage->text()), 0).toULongLong(&ok);
    return ok ? value : 0;
}

// Does nothing without a message text, which is the key, or with hours 0. Otherwise it overwrites
// the earlier entry for the same text.
void CMessageBox::StoreMessageTimeout(int resultCode)
{
    const QString text = ui.labelMessage->text();
    if (text.isEmpty() || m_hours == 0)
        return;
    quint64 value = 0;
    if (m_hours == -2) {
        value = kForGoodQuestion;
    } else if (m_hours < 0) {
        value = kForGood;
    } else {
        // The expiry in seconds since the epoch: milliseconds would not fit
        // beside the answer bit. Capped below the two for-good markers.
        const qint64 expiry = QDateTime::currentSecsSinceEpoch() + qint64(m_hours) * 3600;
        // The upper bound is 0xFFFFFFFD, so an expiry can't be mistaken for a marker, and the
        // lower bound 1 keeps it apart from "nothing stored".
        value = quint64(std::clamp<qint64>(expiry, 1, qint64(kForGoodQuestion) - 1));
    }
    if (resultCode != 1)
        value |= kAnswerNotYes;
    SetAppSetting(MessageTimeoutGroup(), MessageKey(text), QVariant::fromValue<quint64>(value));
}

bool CMessageBox::IsSuppressing(quint64 stored)
{
    // The answer bit has to be masked off first: a No for good, 0x1FFFFFFFF, would otherwise match
    // neither marker.
    const quint64 low = stored & 0xFFFFFFFFu;
    if (low == kForGood || low == kForGoodQuestion)
        return true;
    // An expiry holds up to, but not including, its own second: one of 5000 suppresses at 4999 and
    // no longer at 5000.
    return low != 0 && quint64(QDateTime::currentSecsSinceEpoch()) < low;
}

void CMessageBox::ClearMessageTimeouts()
{
    const QStringList group = MessageTimeoutGroup();
    for (QString key : GetAppSettingKeys(group)) {
        // The group is put in front again below, so a leading slash must go first.
        if (key.startsWith(QLatin1Char('/')))
            key.remove(0, 1);
        RemoveAppSetting(MakeAppSettingKey(group, key));
    }
}

// A stored answer comes back as Yes or No whichever buttons the box has, so a caller offering Ok
// has to accept Yes as well.
int CMessageBox::ExecUnlessSuppressed()
{
    const quint64 stored = GetMessageTimeout();
    if (IsSuppressing(stored)) {
        const bool yes = (stored & kAnswerNotYes) == 0;
        m_answer = yes ? QDialogButtonBox::Yes : QDialogButtonBox::No;
        // Set here because the box does not run, and so neither a click nor closeEvent supplies a
        // result.
        SetResult(yes ? 1 : 0);
        setResult(yes ? 1 : 0);
        return m_answer;
    }
    RunModal();
    return m_answer;
}

void CMessageBox::closeEvent(QCloseEvent* event)
{
    // Closed without a button: the title-bar button. Where the box offers
    // Cancel that is what it means (a save question must not read it as
    // "do not save"); otherwise it reads as No.
    if (!m_answered) {
        const bool cancel = ui.buttonBox->button(QDialogButtonBox::Cancel) != nullptr;
        SetResult(cancel ? 2 : 0);
        if (cancel)
            m_answer = QDialogButtonBox::Cancel;
    }
    CDialog::closeEvent(event);
}

// The button's role, not its caption, decides the result: Ok and Yes give 1, No gives 0, and
// Cancel, like other roles not listed, gives 2.
void CMessageBox::OnButtonClicked(QAbstractButton* button)
{
    if (!button)
        return;
    m_answer = ui.buttonBox->standardButton(button);
    int code = 2;
    switch (ui.buttonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::YesRole:
    case QDialogButtonBox::ApplyRole:
        code = 1;
        break;
    case QDialogButtonBox::NoRole:
        code = 0;
        break;
    default:
        break;
    }
    SetResult(code);
    // Must be set before close(), whose closeEvent would otherwise replace the chosen result with
    // that of an unanswered box.
    m_answered = true;
    // Result 2 is not stored, so cancelling with the box ticked asks again next time.
    if ((code == 1 || code == 0) && ui.checkBoxDoNotShowAgain->isChecked())
        StoreMessageTimeout(code);
    close();
}
