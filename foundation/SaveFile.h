#pragma once
// Every file the program saves goes through here: written beside its place
// and moved there only when whole, and never into or over something that
// is not a regular file. QSaveFile follows a link and renames its new file
// over the link's target, so a link to a FIFO or a device would have that
// node replaced by a text file (for a program run as root, /dev/zero).
#include <QSaveFile>
#include <QString>

// Why a save to path must not happen: empty when the path, its links
// followed, names a regular file, a folder (which QSaveFile refuses itself)
// or nothing yet; otherwise a sentence that names the path and what it is.
QString SaveTargetRefusal(const QString& path);

// QSaveFile that refuses a target that is not a regular file, when it is
// opened and again when it is committed, with a warning in the message log
// and the same sentence as its error string.
class CSaveFile : public QSaveFile {
public:
    explicit CSaveFile(const QString& name);

    bool open(OpenMode mode) override;
    // The file takes its place only when that place still is a regular
    // file or nothing; otherwise it is dropped and false returned.
    bool commit();
    // Whether the last open or commit was refused for the target's kind.
    bool IsRefused() const { return m_refused; }

private:
    bool Refuse(const QString& why);

    bool m_refused = false;
};
