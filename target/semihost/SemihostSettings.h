#pragma once
// The semihosting settings: a process-wide list of key=value entries that
// travels as one text ("ModeBP=1,InputViaTerminal=1"), the permission check
// of the target's host file operations, and the folder those operations are
// confined to.
#include "foundation/Types.h"

#include <QString>

// The fifteen keys, in the order the dialog code indexes them.
extern const char* const SemihostSettingKeys[15];

// Operation numbers the settings and the service share.
enum : int {
    SH_SYS_OPEN = 0x01,
    SH_SYS_REMOVE = 0x0E,
    SH_SYS_RENAME = 0x0F,
};

// Permission decisions.
enum : int { SH_PERMISSION_ASK = 0, SH_PERMISSION_ALLOW = 1, SH_PERMISSION_REFUSE = 2 };

// Open-mode bits handed to the check (Qt's).
enum : int { SH_MODE_READ = 1, SH_MODE_WRITE = 2, SH_MODE_APPEND = 4, SH_MODE_TRUNCATE = 8 };

int SemihostSettingIndex(const char* key);
void RemoveSemihostSetting(const char* key);
// 0 to 9 are stored as a digit, everything else as 0x-prefixed hexadecimal.
void SetSemihostSettingValue(const char* key, U64 value);
// The value read as a number (automatic base; text that is no number reads
// as 0); -1 when the key is absent.
U64 GetSemihostSettingValue(const char* key);
U64 GetSemihostSetting(const QString& key);
QString GetSemihostSettingText(const char* key);
QString GetSemihostSettingString(const QString& key);
QString SemihostSettingsText();
QString SemihostSettingsAsText();

// Replaces the whole store by the entries of a settings text. Allow values
// that arrive this way (a project file, a script, the console) are held
// back until the user has confirmed them once in this session.
void ParseSemihostSettings(const QString& text);
// As ParseSemihostSettings, for a text the user made in the dialog: its
// Allow values take effect at once.
void ParseSemihostSettingsFromUser(const QString& text);
// Logs keys outside the table and values that are no number.
void ValidateSemihostSettings();

QString SemihostOpName(int operation);
// The operation text of the question, at most 100 characters.
int SemihostFileOpText(int operation, int openMode, char* out);
int GetSemihostPermission(int operation, int openMode);
// 1 when the operation may proceed, 2 when it was refused (the reason is
// logged). Names are the target's own; a name that leaves the semihosting
// folder is asked about whatever the settings say.
int CheckSemihostPermission(int operation, int openMode, const QString& name, const QString& secondName);
int CheckSemihostFileOperation(int operation, int openMode, QString name, QString secondName);
// kind 1 allow, 2 refuse, 0 forget.
void RememberSemihostPermission(int operation, int openMode, int kind);

// The folder the target's file names are taken relative to: the one set
// here, else the open project's folder (SemihostServices), else the
// current directory.
void SetSemihostRootFolder(const QString& folder);
QString SemihostRootFolder();
// The host path of a target file name, and whether it lies outside the
// folder (an absolute name, or one that climbs out with "..").
struct SemihostHostPath {
    QString path;
    bool outside = false;
};
SemihostHostPath ResolveSemihostPath(const QString& name);
// A target file name as the question shows it: control characters and the
// backslash written as escapes, so a name cannot fake lines of the text.
QString EscapeSemihostName(const QString& name);

// Forgets the session's answers about Allow values from project files.
void ResetSemihostSessionConfirmations();
