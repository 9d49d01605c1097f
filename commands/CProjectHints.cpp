// Project hints: problems the user can fix in the project file, listed
// after a project was opened and logged once each until the next close.
#include "commands/CProject.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandLayerServices.h"
#include "commands/ScriptHost.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/FileFinder.h"
#include "foundation/SourceScanner.h"
#include "foundation/TextHelpers.h"

#include <QMap>

namespace {

// Numbers passed to DiagMessageFormat, which supplies the text of each hint.
constexpr int kDiagNotExecutable = 11;
constexpr int kDiagDataOrder = 12;
constexpr int kDiagInstructionOrder = 13;
constexpr int kDiagScriptFailure = 77;
constexpr int kDiagCorePluginMissing = 79;
constexpr int kDiagUnknownDevice = 80;
constexpr int kDiagNoRegisterFile = 81;
constexpr int kDiagNoDevice = 82;
constexpr int kDiagVantix = 111;
constexpr int kDiagFreeRtos = 112;
constexpr int kDiagSpecifiedTwice = 113;
constexpr int kTextSize = 1024;

// The UTF-8 bytes are held in a local so that the pointer from constData stays valid during the
// call. The result is turned into a QString before the buffer goes out of scope.
QString Hint(int n, const QString& argument = QString())
{
    char buffer[kTextSize];
    const QByteArray bytes = argument.toUtf8();
    return QString::fromUtf8(DiagMessageFormat(n, buffer, kTextSize, bytes.constData()));
}

} // namespace

// Appends each non-repeatable command that occurs more than once in OnProjectLoad. Without a
// loaded script or a recognisable body, names stays as it was.
void CProject::FindDuplicateProjectCommands(QStringList& names)
{
    QString text = LoadedScriptText();
    int start = 0;
    int end = 0;
    if (text.isEmpty() || FindOnProjectLoadBody(text, &start, &end) != 0)
        return;
    // The bounds were found in the unmasked text and are used on the masked one, so masking has to
    // keep every character position. It keeps commented-out commands from being counted.
    MaskCommentRanges(text, u' ');
    QMap<QString, int> counts;
    const QStringList lines = text.mid(start, end - start).split(u'\n');
    for (const QString& line : lines) {
        const qsizetype open = line.indexOf(u'(');
        const QString word = (open < 0 ? line : line.left(open)).trimmed();
        if (word.isEmpty())
            continue;
        // Words that are no catalogue command, such as script keywords, give a negative id and are
        // passed over.
        const int id = FindCommandIdByName(word);
        if (id < 0 || GetCommandDefinition(id).repeatable)
            continue;
        // A new entry starts at 0, and the name is added only when the count is exactly 1. For
        // three uses the counts seen are 0, 1 and 2, so the name is listed once, at the second
        // use.
        int& count = counts[word];
        if (count == 1)
            names << word;
        ++count;
    }
}

// Only composes the list and logs nothing, so it can be called repeatedly; CollectProjectHints
// does the logging.
QStringList CProject::BuildProjectHints()
{
    QStringList hints = m_pendingWarnings;
    // A run the user ended is no error of the project file.
    const QString scriptError = IsLastScriptErrorAnInterruption() ? QString() : GetLastScriptError();
    if (!scriptError.isEmpty())
        hints << Hint(kDiagScriptFailure, scriptError);
    QStringList duplicates;
    FindDuplicateProjectCommands(duplicates);
    for (const QString& name : std::as_const(duplicates))
        hints << Hint(kDiagSpecifiedTwice, name);

    CommandLayerServices& services = CommandLayer();
    if (!services.RtosAwarenessLoaded()) {
        if (services.ProgramHasSymbol(QStringLiteral("OS_Global")))
            hints << Hint(kDiagVantix);
        if (services.ProgramHasSymbol(QStringLiteral("pxCurrentTCB")))
            hints << Hint(kDiagFreeRtos);
    }

    const QString device = services.TargetSettings().deviceName;
    // Register file, plug-in and program checks need a device that is known. An unknown name or an
    // empty one yields a single hint of its own instead.
    if (!device.isEmpty() && services.IsDeviceKnown(device)) {
        const bool groupLoaded = services.RegisterGroupLoaded();
        const QString registerFile = services.CurrentCpuRegisterFile();
        if (!groupLoaded && registerFile.isEmpty())
            hints << Hint(kDiagNoRegisterFile);
        for (const QString& svd : std::as_const(m_svdFiles)) {
            if (!svd.isEmpty() && CFileFinder::Instance()->ResolveFile(svd).isEmpty())
                hints << Hint(kDiagNoRegisterFile);
        }
        if (!services.CorePluginLoaded())
            hints << Hint(kDiagCorePluginMissing);
        const ProjectProgramFit fit = services.ProgramFit();
        if (fit.programOpen && !fit.executable)
            hints << Hint(kDiagNotExecutable);
        // The byte order comparisons count only with a program open and its order known.
        if (fit.programOpen && fit.byteOrderKnown) {
            if (fit.dataOrderDiffers)
                hints << Hint(kDiagDataOrder);
            if (fit.instructionOrderDiffers)
                hints << Hint(kDiagInstructionOrder);
        }
    } else if (!device.isEmpty()) {
        hints << Hint(kDiagUnknownDevice, device);
    } else {
        hints << Hint(kDiagNoDevice);
    }
    return hints;
}

// Returns the number of hints newly logged, not the number found: with three different hints of
// which one was logged earlier, the result is 2. Equal texts within one list also count once.
int CProject::CollectProjectHints()
{
    int logged = 0;
    for (const QString& hint : BuildProjectHints()) {
        if (LogOnce(hint))
            ++logged;
    }
    return logged;
}
