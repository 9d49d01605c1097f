/*
 * Formats diagnostic-catalogue records through a local 512-byte buffer into QString, and gives
 * command handlers number parsing and system-variable reads that report bad input with those same
 * messages.
 */
#include "session/SessionTexts.h"

#include "commands/CommandDispatch.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/SysVars.h"
#include "target/CDevice.h"
#include "ui/StandardQuestions.h"


QString DiagText(int n)
{
    char buffer[512] = {};
    return QString::fromLatin1(DiagPlainMessageFormat(n, buffer, int(sizeof buffer)));
}

bool ReadNumberArgument(int id, const QStringList& args, int index, U64* value)
{
    // A missing argument reads as an empty string, which fails to parse just as malformed text
    // does: value becomes 0 and the error is recorded.
    bool ok = false;
    *value = args.value(index).trimmed().toULongLong(&ok, 0);
    if (!ok)
        SetCommandError(id, DiagText(32), args.value(index));
    return ok;
}

QString DiagText(int n, const QString& argument)
{
    char buffer[512] = {};
    const QByteArray text = argument.toLatin1();
    return QString::fromLatin1(DiagPlainMessageFormat(n, buffer, int(sizeof buffer), text.constData()));
}

QString WithLinkFailure(const QString& text)
{
    const CDevice* device = CDevice::Current();
    const std::string reason = device && device->HasLinkFailed() ? device->GetLinkFailure() : std::string();
    if (reason.empty())
        return text;
    return text + QStringLiteral(": ") + QString::fromStdString(reason);
}

I64 SysVar(int index)
{
    return I64(SysVarValue(SysVarAt(index)));
}
