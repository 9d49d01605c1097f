#pragma once
// The question of a file dialog as a dialog the answer hook can answer:
// where no one can see a file dialog (a test, the offscreen platform), the
// file dialogs go through the hook like every other question. The hook
// reads the title, folder and filter, picks a path with ChooseFile and
// accepts, or leaves it unanswered, which is a cancel.
#include "ui/CDialog.h"

class CFileNameQuestion : public CDialog {
    Q_OBJECT
public:
    enum Kind { OPEN_FILE, SAVE_FILE };
    CFileNameQuestion(QWidget* parent, Kind kind, const QString& title, const QString& directory,
        const QString& filter);

    Kind GetKind() const { return m_kind; }
    QString GetDirectory() const { return m_directory; }
    QString GetFilter() const { return m_filter; }
    // The answer: the path chosen, and the dialog accepted.
    void ChooseFile(const QString& path);

    // Whether file questions go to the answer hook instead of a file dialog.
    static bool IsAnsweredByHook();
    // Runs the question through the hook: the chosen path, empty when
    // cancelled or unanswered.
    QString Ask();

private:
    Kind m_kind;
    QString m_directory;
    QString m_filter;
    QString m_chosen;
};
