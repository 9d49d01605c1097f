/*
 * Keeps the semihosting settings as text in one process-wide store and decides from them whether a
 * file operation of the target may run. Parsing replaces the stored pairs and marks allowing
 * values that did not come from the user as unconfirmed. A permission check turns the stored
 * value, that mark and the session's answers into allow, ask or refuse, then adds the question of
 * whether the name lies inside the root folder. When the user has to be asked, the answer flows
 * back into the same store, so later checks see it. The store has no lock, so its callers must
 * share one thread.
 */
#include "target/semihost/SemihostSettings.h"

#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "target/semihost/SemihostServices.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <cstring>

// ValidateSemihostSettings compares against these names with exact case. A key that is not listed
// still stays in the store and is only logged.
const char* const SemihostSettingKeys[15] = {
    "TargetCmdLine", "AllowOpenRead", "AllowOpenWrite", "AllowRename",    "AllowRemove",
    "ModeBP",        "ModeSVC",       "ModeBKPT",       "Vector",         "BKPTNumber",
    "SVCNumberARM",  "SVCNumberThumb", "BPAddress",     "InputViaTerminal", "ExitMode",
};

namespace {

// The pairs live in two parallel lists: values[i] belongs to keys[i], so every insertion and
// removal must touch both. Lists rather than a map keep the order in which the settings are
// written out again.
struct SemihostStore {
    QStringList keys;
    QStringList values;
    // Empty means that SemihostRootFolder derives the folder from the project or the current
    // directory.
    QString rootFolder;
    // Allow keys whose allowing value came from a project file or a script
    // and that the user has not confirmed in this session, and the answers
    // given: true confirmed, false refused for the session.
    QHash<QString, bool> sessionAnswers;
    // Filled by ParseInto for text that is not the user's; SetSemihostSettingValue takes a key out
    // again.
    QStringList unconfirmed;
};

// A function-local static is built on first use, so the store is ready even for a call made during
// static initialization.
SemihostStore& Store()
{
    static SemihostStore store;
    return store;
}

// Qt's base 0 reads "0x" as hexadecimal and a leading 0 as octal.
U64 ReadSettingNumber(const QString& text, bool* ok = nullptr)
{
    bool good = false;
    const U64 value = text.trimmed().toULongLong(&good, 0);
    if (ok)
        *ok = good;
    // Unreadable text counts as 0. For example "08" fails because 8 is no octal digit, and an
    // Allow key with such a value therefore refuses.
    return good ? value : 0;
}

bool IsAllowKey(const QString& key)
{
    return key.startsWith(QLatin1String("Allow"));
}

// Turns one Allow key into a decision. A missing key asks, zero refuses whatever its source, and a
// nonzero value allows unless it is still unconfirmed, in which case the session's answer decides.
int DecisionOfKey(const char* key)
{
    const int index = SemihostSettingIndex(key);
    // Absence must be tested first: GetSemihostSettingValue returns all ones for a missing key,
    // which would pass the zero test below and end as allowed.
    if (index < 0)
        return SH_PERMISSION_ASK;
    if (GetSemihostSettingValue(key) == 0)
        return SH_PERMISSION_REFUSE;
    // An allowing value from a project file takes effect only once the user
    // has confirmed it in this session.
    SemihostStore& s = Store();
    const QString name = QString::fromLatin1(key);
    if (s.unconfirmed.contains(name)) {
        const auto answer = s.sessionAnswers.constFind(name);
        if (answer == s.sessionAnswers.constEnd())
            return SH_PERMISSION_ASK;
        return *answer ? SH_PERMISSION_ALLOW : SH_PERMISSION_REFUSE;
    }
    return SH_PERMISSION_ALLOW;
}

QString ModeText(int operation, int openMode)
{
    if (operation != SH_SYS_OPEN)
        return QStringLiteral("unspecified");
    const bool read = openMode & SH_MODE_READ;
    const bool write = openMode & SH_MODE_WRITE;
    if (read && write)
        return QStringLiteral("read/write");
    if (write)
        return QStringLiteral("write only");
    if (read)
        return QStringLiteral("read only");
    return QStringLiteral("unspecified");
}

// The Allow keys an operation's decision reads.
QStringList KeysOfOperation(int operation, int openMode)
{
    switch (operation) {
    case SH_SYS_REMOVE:
        return {QStringLiteral("AllowRemove")};
    case SH_SYS_RENAME:
        return {QStringLiteral("AllowRename")};
    case SH_SYS_OPEN: {
        QStringList keys;
        if (openMode & SH_MODE_READ)
            keys << QStringLiteral("AllowOpenRead");
        if (openMode & SH_MODE_WRITE)
            keys << QStringLiteral("AllowOpenWrite");
        // Stays empty when openMode has neither flag, so such an open confirms and remembers
        // nothing.
        return keys;
    }
    default:
        return {};
    }
}

// Replaces all stored pairs with those in text, written as key=value and separated by commas.
// Session answers survive a parse that is not the user's, so a key confirmed earlier is not asked
// about again after a reload.
void ParseInto(const QString& text, bool fromUser)
{
    SemihostStore& s = Store();
    s.keys.clear();
    s.values.clear();
    s.unconfirmed.clear();
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QLatin1Char('='));
        const QString key = pieces.value(0).trimmed();
        const QString value = pieces.value(1).trimmed();
        // Drops incomplete items: "AllowRemove=1, X, ModeSVC=" keeps only AllowRemove. value()
        // yields an empty string for a missing piece, so an item without an equals sign ends here
        // too.
        if (key.isEmpty() || value.isEmpty())
            continue;
        s.keys << key;
        s.values << value;
        // Only allowing values need confirmation; a zero from a project file refuses at once.
        if (IsAllowKey(key) && !fromUser && ReadSettingNumber(value) != 0 && !s.unconfirmed.contains(key))
            s.unconfirmed << key;
    }
    // Text from the user overrides what was answered before, so an earlier answer cannot apply to
    // these keys if a project file sets them again.
    if (fromUser) {
        for (const QString& key : s.keys) {
            if (IsAllowKey(key))
                s.sessionAnswers.remove(key);
        }
    }
}

} // namespace

// Returns -1 for a missing key. The match is case-sensitive, and when a key occurs twice the first
// one counts, for reading as well as for setting.
int SemihostSettingIndex(const char* key)
{
    return int(Store().keys.indexOf(QString::fromLatin1(key)));
}

void RemoveSemihostSetting(const char* key)
{
    const int index = SemihostSettingIndex(key);
    if (index < 0)
        return;
    Store().keys.removeAt(index);
    Store().values.removeAt(index);
}

void SetSemihostSettingValue(const char* key, U64 value)
{
    // A single digit reads the same in decimal and hexadecimal, so 0 and 1 stay plain; values from
    // 10 up go through the hexadecimal formatter.
    const QString text = value <= 9 ? QString::number(value) : FormatHexValue(value, 0, true, false, false);
    SemihostStore& s = Store();
    const int index = SemihostSettingIndex(key);
    if (index >= 0) {
        s.values[index] = text;
    } else {
        s.keys << QString::fromLatin1(key);
        s.values << text;
    }
    // A value the system stores is the user's own (the dialog, an answer).
    s.unconfirmed.removeAll(QString::fromLatin1(key));
}

// All ones means the key is missing, while 0 can mean a stored zero or unreadable text. Callers
// that must tell these apart need the index or the text.
U64 GetSemihostSettingValue(const char* key)
{
    const int index = SemihostSettingIndex(key);
    return index < 0 ? ~U64(0) : ReadSettingNumber(Store().values[index]);
}

U64 GetSemihostSetting(const QString& key)
{
    return GetSemihostSettingValue(key.toLatin1().constData());
}

QString GetSemihostSettingText(const char* key)
{
    const int index = SemihostSettingIndex(key);
    return index < 0 ? QString() : Store().values[index];
}

QString GetSemihostSettingString(const QString& key)
{
    return GetSemihostSettingText(key.toLatin1().constData());
}

// Joins the pairs in stored order, in the form ParseInto reads. Confirmation state is not part of
// the text, so an allowing value parsed back through ParseSemihostSettings needs confirming again.
QString SemihostSettingsText()
{
    const SemihostStore& s = Store();
    QStringList items;
    for (int i = 0; i < s.keys.size(); ++i)
        items << s.keys[i] + QLatin1Char('=') + s.values[i];
    return items.join(QLatin1Char(','));
}

QString SemihostSettingsAsText()
{
    return SemihostSettingsText();
}

void ParseSemihostSettings(const QString& text)
{
    ParseInto(text, false);
}

void ParseSemihostSettingsFromUser(const QString& text)
{
    ParseInto(text, true);
}

// Only reports to the log; the store is left as it is.
void ValidateSemihostSettings()
{
    const SemihostStore& s = Store();
    for (int i = 0; i < s.keys.size(); ++i) {
        bool known = false;
        for (const char* key : SemihostSettingKeys)
            known = known || s.keys[i] == QLatin1String(key);
        if (!known)
            WriteLogError(QStringLiteral("Unknown semihosting setting: ") + s.keys[i]);
        bool number = false;
        ReadSettingNumber(s.values[i], &number);
        if (!number)
            WriteLogError(QStringLiteral("Invalid semihosting setting value: ") + s.values[i]);
    }
}

QString SemihostOpName(int operation)
{
    switch (operation) {
    case 0x01: return QStringLiteral("SysOpen");
    case 0x02: return QStringLiteral("SysClose");
    case 0x03: return QStringLiteral("SysWriteC");
    case 0x04: return QStringLiteral("SysWrite0");
    case 0x05: return QStringLiteral("SysWrite");
    case 0x06: return QStringLiteral("SysRead");
    case 0x07: return QStringLiteral("SysReadC");
    case 0x08: return QStringLiteral("SysIsError");
    case 0x09: return QStringLiteral("SysIsTty");
    case 0x0A: return QStringLiteral("SysSeek");
    case 0x0C: return QStringLiteral("SysFlen");
    case 0x0D: return QStringLiteral("SysTmpNam");
    case 0x0E: return QStringLiteral("SysRemove");
    case 0x0F: return QStringLiteral("SysRename");
    case 0x10: return QStringLiteral("SysClock");
    case 0x11: return QStringLiteral("SysTime");
    case 0x12: return QStringLiteral("SysSystem");
    case 0x13: return QStringLiteral("SysErrno");
    case 0x15: return QStringLiteral("SysGetCmdLine");
    case 0x16: return QStringLiteral("SysHeapInfo");
    case 0x18: return QStringLiteral("SysExit");
    case 0x30: return QStringLiteral("SysElapsed");
    case 0x31: return QStringLiteral("SysTickFreq");
    default: return QStringLiteral("?");
    }
}

// Writes the phrase for the permission question and returns its length without the terminator. The
// buffer must hold 101 bytes, since the text is cut at 100. A null out only asks for the length:
// reading and writing gives 35. Operations other than open, remove and rename give an empty text.
int SemihostFileOpText(int operation, int openMode, char* out)
{
    QByteArray text;
    if (operation == SH_SYS_OPEN) {
        const bool read = openMode & SH_MODE_READ;
        const bool write = openMode & SH_MODE_WRITE;
        text = QByteArray("open a file for ") + (read && write ? "reading and writing" : read ? "reading" : "writing");
    } else if (operation == SH_SYS_REMOVE) {
        text = "remove a file";
    } else if (operation == SH_SYS_RENAME) {
        text = "rename a file";
    }
    text.truncate(100);
    // The extra byte copies the terminating zero that QByteArray keeps behind its data, even when
    // it is empty.
    if (out)
        std::memcpy(out, text.constData(), size_t(text.size()) + 1);
    return int(text.size());
}

int GetSemihostPermission(int operation, int openMode)
{
    switch (operation) {
    case SH_SYS_REMOVE:
        return DecisionOfKey("AllowRemove");
    case SH_SYS_RENAME:
        return DecisionOfKey("AllowRename");
    case SH_SYS_OPEN: {
        const bool read = openMode & SH_MODE_READ;
        const bool write = openMode & SH_MODE_WRITE;
        const int r = DecisionOfKey("AllowOpenRead");
        const int w = DecisionOfKey("AllowOpenWrite");
        // Both keys must agree: one refusal refuses the whole open, and otherwise one undecided
        // key is enough to ask. With reading allowed and AllowOpenWrite missing, the result is
        // ask.
        if (read && write) {
            if (r == SH_PERMISSION_REFUSE || w == SH_PERMISSION_REFUSE)
                return SH_PERMISSION_REFUSE;
            return r == SH_PERMISSION_ALLOW && w == SH_PERMISSION_ALLOW ? SH_PERMISSION_ALLOW : SH_PERMISSION_ASK;
        }
        if (write)
            return w;
        if (read)
            return r;
        return SH_PERMISSION_ALLOW;
    }
    // Operations without an Allow key are not restricted by the settings.
    default:
        return SH_PERMISSION_ALLOW;
    }
}

// Returns allow or refuse, never ask, because an undecided case is settled with the user here. The
// call can therefore wait on a dialog. Refusals are logged.
int CheckSemihostPermission(int operation, int openMode, const QString& name, const QString& secondName)
{
    const QString opName = SemihostOpName(operation);
    const int decision = GetSemihostPermission(operation, openMode);
    // A refusal by the settings comes first, so the user is not asked and the names are not
    // resolved.
    if (decision == SH_PERMISSION_REFUSE) {
        WriteLogError(QStringLiteral("Command ") + opName + QStringLiteral(" with mode ") + ModeText(operation, openMode)
                      + QStringLiteral(" not permitted."));
        return SH_PERMISSION_REFUSE;
    }
    // A name outside the folder forces a question even when the settings allow the operation.
    // Empty names are skipped because ResolveSemihostPath reports them as outside, which would
    // make every operation with a single name ask.
    const bool outside = (!name.isEmpty() && ResolveSemihostPath(name).outside)
        || (!secondName.isEmpty() && ResolveSemihostPath(secondName).outside);
    if (decision == SH_PERMISSION_ALLOW && !outside)
        return SH_PERMISSION_ALLOW;

    char opText[128] = {};
    SemihostFileOpText(operation, openMode, opText);
    QString question = QString::fromLatin1(opText);
    if (outside)
        question += QStringLiteral(" outside the semihosting folder ") + QDir::toNativeSeparators(SemihostRootFolder());
    // Must start as false: the services' own answer does not write to it.
    bool permanent = false;
    const bool yes = Semihost().AskFileOperation(EscapeSemihostName(name), EscapeSemihostName(secondName), question,
                                                 &permanent)
        == 1;
    SemihostStore& s = Store();
    // An answer about a name outside the folder says nothing about the
    // settings: it is neither remembered nor a confirmation.
    if (!outside) {
        for (const QString& key : KeysOfOperation(operation, openMode)) {
            // Only unconfirmed keys take the answer. If a project file sets AllowOpenRead=1 and
            // AllowOpenWrite is missing, a yes to a read/write open confirms reading, but the next
            // such open asks again because of the missing key.
            if (s.unconfirmed.contains(key))
                s.sessionAnswers.insert(key, yes);
        }
        if (permanent) {
            // Stored before saving, so that the project receives the new value. Storing also ends
            // the key's unconfirmed state.
            RememberSemihostPermission(operation, openMode, yes ? 1 : 2);
            Semihost().SaveSettingsToProject();
        }
    }
    if (!yes) {
        WriteLogError(QStringLiteral("Command ") + opName + QStringLiteral(" not executed: rejected by user."));
        return SH_PERMISSION_REFUSE;
    }
    return SH_PERMISSION_ALLOW;
}

int CheckSemihostFileOperation(int operation, int openMode, QString name, QString secondName)
{
    return CheckSemihostPermission(operation, openMode, name, secondName);
}

// Kind 0 removes the keys, which brings the question back; 1 stores 1 for allow, and any other
// kind stores 0 for refuse. An open for reading and writing changes both of its keys.
void RememberSemihostPermission(int operation, int openMode, int kind)
{
    for (const QString& key : KeysOfOperation(operation, openMode)) {
        // The named array keeps the characters alive while k.constData() is in use.
        const QByteArray k = key.toLatin1();
        if (kind == 0)
            RemoveSemihostSetting(k.constData());
        else
            SetSemihostSettingValue(k.constData(), kind == 1 ? 1 : 0);
    }
}

void SetSemihostRootFolder(const QString& folder)
{
    Store().rootFolder = folder;
}

// Takes the folder that was set, else the project file's folder, else the current directory. It is
// worked out anew on each call, so a change of project takes effect at once.
QString SemihostRootFolder()
{
    QString folder = Store().rootFolder;
    if (folder.isEmpty()) {
        const QString project = Semihost().ProjectFilePath();
        if (!project.isEmpty())
            folder = QFileInfo(project).absolutePath();
    }
    if (folder.isEmpty())
        folder = QDir::currentPath();
    // ResolveSemihostPath compares by prefix, which needs an absolute path without dot segments.
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

// Works on the text of the name alone, so the file need not exist. Relative names are taken from
// the root folder. With root /work/app, "logs/../../x" becomes /work/x and is marked outside.
SemihostHostPath ResolveSemihostPath(const QString& name)
{
    const QString root = SemihostRootFolder();
    SemihostHostPath result;
    // Both separators count: a target may write either.
    QString target = name;
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A colon in second place marks a drive name, which counts as absolute on hosts without drives
    // too.
    const bool absolute = QDir::isAbsolutePath(target) || (target.size() >= 2 && target[1] == QLatin1Char(':'));
    result.path = QDir::cleanPath(absolute ? target : root + QLatin1Char('/') + target);
    // The closing slash keeps /work/application/f from passing as a file inside /work/app. A root
    // of "/" already ends in one.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    // An absolute name counts as outside even if it points into the folder. The name "." does as
    // well, because the cleaned path is the root itself, without the slash.
    result.outside = absolute || target.isEmpty() || !result.path.startsWith(prefix);
    return result;
}

// Makes a name from the target unambiguous for display: a line feed becomes \x0a, while a
// backslash is doubled so that a literal \x0a in the name shows as \\x0a. The result is for
// showing, not for opening files.
QString EscapeSemihostName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

void ResetSemihostSessionConfirmations()
{
    // The unconfirmed marks stay, so each key still marked leads to a question again.
    Store().sessionAnswers.clear();
}
