#pragma once
// The project's per-user file (<name>.tqproj.user) read whole: its path and
// its lines, with lookups by prefix, by index and of a key inside a line.
// A value type: copies share the path and the line list.
#include <QString>
#include <QStringList>

class CUserFile {
public:
    CUserFile() = default;
    // Reads the file whole; a missing or unreadable file gives no lines.
    explicit CUserFile(const QString& path);

    QString GetPath() const { return m_path; }
    int GetLineCount() const { return int(m_lines.size()); }
    // Whether a file is there that was not read (a FIFO or a device in its
    // place, one too large, one the user may not read).
    bool IsRefused() const { return m_refused; }

    // The lines that begin with prefix (case-sensitive), in file order; an
    // empty prefix gives every line, empty ones included.
    QStringList GetUserFileLinesWithPrefix(const QString& prefix) const;
    // The line at index; empty when out of range.
    QString UserFileLineAt(int index) const;
    // The value of the first ","-separated part of the line that contains key
    // anywhere: the text between its first and second "=", untrimmed. Empty
    // when the line, the part or the "=" is missing.
    QString GetUserConfigValue(int lineIndex, const QString& key) const;

private:
    QString m_path;
    QStringList m_lines;
    bool m_refused = false;
};

// The key of a line: the text before its first "=", the whole line without.
QString UserFileLineKey(const QString& line);

// Stable sort by key, comparing 16-bit character codes; no line is dropped.
void SortUserFileLines(QStringList& lines);

// The save's last step: sorts the lines and replaces the file as a whole with
// them, CR LF between lines. A failed write logs a warning, leaves the old
// file as it was and returns false. An empty path (no project) writes
// nothing and reports nothing.
bool WriteUserFileLines(const QString& path, QStringList lines);

// The warning for a line that its reader cannot parse; lineIndex counts the
// file's lines from 0.
void ReportUserFileLineFormat(int lineIndex);
