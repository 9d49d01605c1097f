/*
 * Puts the application's questions and notices to the user and returns the answer as a number,
 * where 1 means yes. The named functions supply wording, icon, buttons and suppression period,
 * then call ShowStandardMessageBox or, for renamed buttons or a lasting yes, ShowQuestionBox; both
 * create the box through CreateStandardMessageBox. Texts that carry file or symbol names first
 * pass through FillMessageText. Periods -1 and -2 are the two values that IsForGood counts as
 * permanent once stored.
 */
#include "ui/StandardQuestions.h"

#include "foundation/AppFolders.h"
#include "foundation/FileServices.h"
#include "ui/Appearance.h"
#include "ui/CMessageBox.h"
#include "ui/CWindow.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QUrl>

#include <memory>
#include <new>

namespace {

constexpr auto kYesNo = QDialogButtonBox::Yes | QDialogButtonBox::No;
constexpr auto kYesNoCancel = QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel;

const QString kQuestionIcon = QStringLiteral("question-48.png");
const QString kWarningIcon = QStringLiteral("warning-48.png");
const QString kInfoIcon = QStringLiteral("info-48.png");
const QString kPowerIcon = QStringLiteral("control-power-red.png");
const QString kEditIcon = QStringLiteral("document-pencil-32.png");

// Looks at the low 32 bits alone, where the periods -1 and -2 appear as 0xFFFFFFFF and 0xFFFFFFFE.
// A finite period such as 24 gives false, whatever the high half holds.
bool IsForGood(quint64 stored)
{
    const quint64 low = stored & 0xFFFFFFFFu;
    return low == 0xFFFFFFFFu || low == 0xFFFFFFFEu;
}

// A question with values: the values put in, shown in its own text's format.
int AskWithValues(const QString& title, const QString& text, const QList<QPair<QString, QString>>& values,
                  int period, const QString& icon, QDialogButtonBox::StandardButtons buttons,
                  bool* permanent = nullptr)
{
    // The format is judged from the text before filling, so a file name that happens to look like
    // markup cannot turn a plain message into rich text.
    return ShowStandardMessageBox(title, FillMessageText(text, values), period, icon, buttons, permanent,
                                  MessageTextFormat(text));
}

} // namespace

QString ApplicationTitle()
{
    return GetApplicationName(false, true);
}

// Goes through the text once, each time replacing the placeholder found nearest ahead. Inserted
// values are not searched again, so a file name that itself contains "<fileop>" stays as it is.
// With "Symbol <name> is unknown" and the value main, the first round copies "Symbol ", adds main
// and goes on at index 13; the next finds nothing and copies the rest. A placeholder without a
// value stays in the text.
QString FillMessageText(const QString& text, const QList<QPair<QString, QString>>& values)
{
    const bool rich = Qt::mightBeRichText(text);
    QString result;
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype best = -1;
        int which = -1;
        for (int i = 0; i < values.size(); ++i) {
            // An empty placeholder would match at the current position without moving ahead, so
            // the loop would never end.
            if (values[i].first.isEmpty())
                continue;
            const qsizetype found = text.indexOf(values[i].first, at);
            // On equal positions the earlier entry in the list wins, which matters if one
            // placeholder is the beginning of another.
            if (found >= 0 && (best < 0 || found < best)) {
                best = found;
                which = i;
            }
        }
        if (which < 0) {
            result += text.mid(at);
            break;
        }
        result += text.mid(at, best - at);
        // Values are escaped only for rich text; in plain text the escape codes themselves would
        // be shown.
        result += rich ? values[which].second.toHtmlEscaped() : values[which].second;
        at = best + values[which].first.size();
    }
    return result;
}

Qt::TextFormat MessageTextFormat(const QString& text)
{
    return Qt::mightBeRichText(text) ? Qt::RichText : Qt::PlainText;
}

// Returns null when the box can't be allocated; otherwise the caller owns it.
// ShowStandardMessageBox and ShowQuestionBox hold it in a unique_ptr, so it goes away with the
// question instead of living as long as the main window.
CMessageBox* CreateStandardMessageBox(const QString& title, const QString& text, int period, const QString& icon,
                                      QDialogButtonBox::StandardButtons buttons, Qt::TextFormat format)
{
    auto* box = new (std::nothrow) CMessageBox(GetMainWindowWidget());
    if (!box)
        return nullptr;
    box->SetTitle(title);
    // AutoText is rich only if the text looks like it. If it doesn't, the label keeps the format
    // it already has, whereas PlainText is forced on it.
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        box->ui.labelMessage->setTextFormat(Qt::RichText);
        box->ui.labelMessage->setTextInteractionFlags(Qt::TextBrowserInteraction);
        box->ui.labelMessage->setOpenExternalLinks(true);
    } else if (format == Qt::PlainText) {
        box->ui.labelMessage->setTextFormat(Qt::PlainText);
    }
    box->ui.labelMessage->setText(text);
    box->SetIcon(icon);
    box->SetButtons(buttons);
    box->SetSuppressHours(period);
    return box;
}

int ShowStandardMessageBox(const QString& title, const QString& text, int period, const QString& icon,
                           QDialogButtonBox::StandardButtons buttons, bool* permanent, Qt::TextFormat format)
{
    // Set first, so the early return below leaves a defined value.
    if (permanent)
        *permanent = false;
    std::unique_ptr<CMessageBox> box(CreateStandardMessageBox(title, text, period, icon, buttons, format));
    // Without a box the answer is 2, not 1, so a caller testing for yes does not go ahead.
    if (!box)
        return 2;
    box->ExecUnlessSuppressed();
    const int answer = box->GetResult();
    if (permanent)
        *permanent = IsForGood(box->GetMessageTimeout());
    return answer;
}

// Like ShowStandardMessageBox, but can rename Yes and No and handles a button for a lasting yes.
// Empty labels keep the standard text. It returns 0 when no box could be made, and has no
// permanent output: a lasting yes comes back as an ordinary 1.
int ShowQuestionBox(const QString& title, const QString& text, int period, const QString& icon,
                    QDialogButtonBox::StandardButtons buttons, const QString& yesText, const QString& noText,
                    Qt::TextFormat format)
{
    std::unique_ptr<CMessageBox> box(CreateStandardMessageBox(title, text, period, icon, buttons, format));
    if (!box)
        return 0;
    if (!yesText.isEmpty())
        box->SetButtonText(QDialogButtonBox::Yes, yesText);
    if (!noText.isEmpty())
        box->SetButtonText(QDialogButtonBox::No, noText);
    box->SetButtonText(QDialogButtonBox::RestoreDefaults, QStringLiteral("    Yes and do not show again    "));
    box->ui.buttonBox->setCenterButtons(true);
    box->ExecUnlessSuppressed();
    // The lasting-yes button ends with result 2, so GetAnswer is needed to tell it apart. The
    // period -2 is set before 1 is stored, and the same 1 is returned, so the caller sees a plain
    // yes.
    if (box->GetAnswer() == QDialogButtonBox::RestoreDefaults && box->GetResult() == 2) {
        box->SetSuppressHours(-2);
        box->StoreMessageTimeout(1);
        return 1;
    }
    return box->GetResult();
}

int AskResetExecCounters()
{
    return ShowStandardMessageBox(QStringLiteral("Reset Code Profile"),
                                  QStringLiteral("Reset Execution Counters and Profiling Data?"), -2, kQuestionIcon,
                                  kYesNo);
}

int ShowInstCacheNotInitializedWarning()
{
    return ShowStandardMessageBox(
        QStringLiteral("Instruction Cache not Initialized"),
        QStringLiteral("The Traxo firmware reports that its instruction cache is not initialized.\n"
                       "This is probably due to the fact that no program file was specified.\n\n"
                       "An uninitialized cache will lead to inaccuarate instruction trace data.\n\n"
                       "Please use command \"Debug.ReadIntoInstCache\" to initialize the cache manually."),
        -2, kWarningIcon, QDialogButtonBox::Ok);
}

int ShowSettingLockedInfo(const QString& settingName)
{
    return ShowStandardMessageBox(settingName, QStringLiteral("This setting cannot be edited while debugging"), 0,
                                  kInfoIcon, QDialogButtonBox::Ok);
}

int AskReloadProgramFile()
{
    return ShowStandardMessageBox(
        QStringLiteral("Reload Program File"),
        QStringLiteral("The program file has been modified by another application.<br>Do you want to reload it?"), -2,
        kQuestionIcon, kYesNo);
}

int AskStopDebugging()
{
    return ShowStandardMessageBox(QStringLiteral("Stop Debugging"), QStringLiteral("Close this Session?"), 0,
                                  kPowerIcon, kYesNo);
}

int ShowSourceFileChangedInfo()
{
    return ShowStandardMessageBox(
        ApplicationTitle(),
        QStringLiteral("This source file has changed. It no longer matches the version of\n the file used to build "
                       "the application beeing debugged."),
        0, kInfoIcon, QDialogButtonBox::Ok);
}

int AskDownloadProgramFile()
{
    return ShowStandardMessageBox(ApplicationTitle(), QStringLiteral("Program file opened. Download to target?"), 0,
                                  kQuestionIcon, kYesNo);
}

// Uses ShowQuestionBox because that turns the do-not-show-again button into a 1;
// ShowStandardMessageBox would hand back the box's own result.
int AskStartWithModifiedSources()
{
    return ShowQuestionBox(ApplicationTitle(),
                           QStringLiteral("Source files have been modified and might not match the files used to "
                                          "build the application.\nStart debugging?"),
                           0, kQuestionIcon, kYesNoDoNotShowAgain);
}

int AskEditDocument()
{
    return ShowQuestionBox(ApplicationTitle(),
                           QStringLiteral("You are about to edit this document. Note that edited documents might "
                                          "not match\nthe debug information until the application is recompiled "
                                          "and programmed.\nContinue editing?"),
                           0, kEditIcon, kYesNoDoNotShowAgain);
}

int AskAbortOnConnectionLost()
{
    return ShowStandardMessageBox(QStringLiteral("Target Connection Lost"),
                                  QStringLiteral("Failed to read target status. Abort Debug Session?"), 0, kPowerIcon,
                                  kYesNo);
}

// Three outcomes are possible, so callers must not take every answer other than yes for a no.
int AskSaveProject()
{
    return ShowStandardMessageBox(QStringLiteral("Save Project Changes?"),
                                  QStringLiteral("The current project was modified. Save changes?"), 0, kEditIcon,
                                  kYesNoCancel);
}

int AskSaveDocument(const QString& fileName)
{
    return AskWithValues(QStringLiteral("Save Document Changes?"),
                         QStringLiteral("<filename> is modified. Save changes?"), {{"<filename>", fileName}}, 0,
                         kEditIcon, kYesNoCancel);
}

// Names are listed one per line. They go in as a single value, so a name that contains a
// placeholder is not expanded.
int AskSaveModifiedDocuments(const QStringList& fileNames)
{
    return AskWithValues(QStringLiteral("Save Document Changes?"),
                         QStringLiteral("The following documents are modified:\n\n<files>\n\n"
                                        "Save all changes before closing?"),
                         {{"<files>", fileNames.join(QLatin1Char('\n'))}}, 0, kEditIcon, kYesNoCancel);
}

int AskConfirmOverwrite(const QString& fileName)
{
    return AskWithValues(QStringLiteral("Confirm Overwrite"),
                         QStringLiteral("<filename> already exists.\nDo you want to replace it?"),
                         {{"<filename>", fileName}}, 0, kWarningIcon, QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int AskLoadSnapshotOfOtherProgram(const QString& snapshotProgram, const QString& loadedProgram)
{
    return AskWithValues(QStringLiteral("Load Snapshot"),
                         QStringLiteral("The debug snapshot was taken of another program:\n<snapshot>\n"
                                        "The program loaded is:\n<loaded>\n"
                                        "Its memory and registers may not fit this program. Load it all the same?"),
                         {{"<snapshot>", snapshotProgram}, {"<loaded>", loadedProgram}}, 0, kWarningIcon,
                         QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int ShowProjectSaveWarning(const QString& reason)
{
    return AskWithValues(QStringLiteral("Project Warning"), QStringLiteral("Project settings could not be saved: <reason>"),
                         {{"<reason>", reason}}, 0, QStringLiteral("document--exclamation.png"),
                         QDialogButtonBox::Ok);
}

int ShowUserGuideLocation(const QString& path)
{
    return AskWithValues(QStringLiteral("User Guide"),
                         QStringLiteral("No program to open PDF files was found. The user guide is the file\n"
                                        "<path>"),
                         {{"<path>", QDir::toNativeSeparators(path)}}, 0, kInfoIcon, QDialogButtonBox::Ok);
}

int ShowBreakSymbolUnknownInfo(const QString& symbol)
{
    return AskWithValues(QStringLiteral("Break at Symbol"),
                         QStringLiteral("Symbol <name> is unknown. Program halts at first instruction."),
                         {{"<name>", symbol}}, -2, kInfoIcon, QDialogButtonBox::Ok);
}

// Yes stands for a source file and No for a binary file; Cancel makes neither choice. The unfilled
// template decides the format, since ShowQuestionBox receives text that already holds the file
// name.
int AskOpenFileAs(const QString& filePath)
{
    const QString text = QStringLiteral("Open \"<filename>\" as source or executable/binary file?");
    return ShowQuestionBox(QStringLiteral("File type unknown"),
                           FillMessageText(text, {{"<filename>", FileNameOfPath(filePath)}}), 0, kQuestionIcon,
                           kYesNoCancel, QStringLiteral(" Source File "), QStringLiteral(" Binary File "),
                           MessageTextFormat(text));
}

// Makes the question from a menu text. "&Clear" with "All Breakpoints" becomes "Clear all
// Breakpoints? ", and with an empty object just "Clear?". The title keeps the action text
// unchanged.
int AskConfirmClear(const QString& actionText, const QString& objectText)
{
    QString text;
    if (objectText.isEmpty()) {
        text = actionText + QLatin1Char('?');
    } else {
        text = actionText + QLatin1Char(' ') + objectText;
        // Case-sensitive and applied to the joined text, so an "All" in the action text is lowered
        // too.
        text.replace(QLatin1String("All"), QLatin1String("all"));
        text.append(QLatin1String("? "));
    }
    // Drops the menu shortcut mark, which a plain-text label would show as it is.
    text.remove(QLatin1Char('&'));
    return ShowStandardMessageBox(actionText, text, -2, QStringLiteral("broom.png"), kYesNo, nullptr,
                                  Qt::PlainText);
}

// Yes disables semihosting and No continues, so a yes must not be read as leave to resume. The
// caller's text is shown literally, tags included.
int AskSemihostingHaltAction(const QString& text)
{
    return ShowQuestionBox(QStringLiteral("Application halt on semihosting trap"), text, -2, kWarningIcon, kYesNo,
                           QStringLiteral("Disable Semihosting"), QStringLiteral("Continue"), Qt::PlainText);
}

// Names a source and a target when sourceFile is given, otherwise one file. The operation goes
// into the shared introduction in either case. If permanent is given, it tells whether the answer
// was stored for good.
int AskSemihostingFileOperation(const QString& file, const QString& sourceFile, const QString& operation,
                                bool* permanent)
{
    const QString intro = QStringLiteral("The target application tries to <fileop>.\nThis is potentially insecure "
                                         "and could harm your host system.\n\nDo you want to perform this operation?"
                                         "\n\n");
    const QString title = QStringLiteral("Unsafe semihosting request");
    if (!sourceFile.isEmpty()) {
        return AskWithValues(title, intro + QStringLiteral("From:\t<from_filename>\nTo:  \t<to_filename>"),
                             {{"<from_filename>", sourceFile}, {"<to_filename>", file}, {"<fileop>", operation}}, -2,
                             kWarningIcon, kYesNo, permanent);
    }
    return AskWithValues(title, intro + QStringLiteral("Filename: <filename>"),
                         {{"<filename>", file}, {"<fileop>", operation}}, -2, kWarningIcon, kYesNo, permanent);
}

int AskEnableBackgroundMemoryAccessEmulation(bool* permanent)
{
    // The user guide the program installs tells of memory access while the
    // target runs.
    const QString link = QUrl::fromLocalFile(GetDocDir() + UserGuideFileName()).toString();
    // Rich text is requested explicitly because of the line breaks and the link. One arg() call
    // fills both %1, the link's target and its visible text.
    return ShowStandardMessageBox(
        QStringLiteral("Background Memory Access Emulation"),
        QStringLiteral("Debugging features have been activated that require memory<br>to be accessed periodically "
                       "while the program is running.<br><br>The target does not support memory access during "
                       "program execution.<br>Traxo has to stop the CPU for a short period of time when accessing"
                       "<br>memory (background memory access emulation).<br><br>For details, refer to ")
            + QStringLiteral("<a href=\"%1\">%1</a>").arg(link)
            + QStringLiteral("<br><br>Enable background memory access emulation?"),
        -1, kQuestionIcon, kYesNo, permanent, Qt::RichText);
}

// Reduces the answer to 1 for yes and 0 for everything else, a box that could not be made
// included. A null action is asked about as "Clear?".
int ConfirmClearAction(QAction* action)
{
    if (!action)
        return AskConfirmClear(QStringLiteral("Clear"), QString()) == 1 ? 1 : 0;
    CWindow* window = nullptr;
    // Climbs from the action's parent to the nearest CWindow, which supplies the words after the
    // action text. A top-level widget that is not a CWindow ends the search, so a dialog does not
    // take the words of the window that owns it.
    for (QObject* o = action->parent(); o && !window; o = o->parent()) {
        window = qobject_cast<CWindow*>(o);
        const auto* widget = qobject_cast<const QWidget*>(o);
        if (!window && widget && widget->isWindow())
            break;
    }
    const QString postfix = window ? window->GetClearAllPostfix() : QString();
    return AskConfirmClear(action->text(), postfix) == 1 ? 1 : 0;
}
