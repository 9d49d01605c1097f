/*
 * Runs a file question as a CDialog whose result code decides whether the chosen path counts.
 */
#include "ui/CFileNameQuestion.h"

#include <QGuiApplication>

CFileNameQuestion::CFileNameQuestion(QWidget* parent, Kind kind, const QString& title, const QString& directory,
    const QString& filter)
    : CDialog(parent)
    , m_kind(kind)
    , m_directory(directory)
    , m_filter(filter)
{
    setWindowTitle(title);
}

void CFileNameQuestion::ChooseFile(const QString& path)
{
    m_chosen = path;
    SetResult(1);
}

bool CFileNameQuestion::IsAnsweredByHook()
{
    return HasDialogAnswerHook() || QGuiApplication::platformName() == QLatin1String("offscreen");
}

QString CFileNameQuestion::Ask()
{
    // A result code other than 1, such as 2 from Escape, gives an empty string.
    return RunModal() == 1 ? m_chosen : QString();
}
