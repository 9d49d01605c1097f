#pragma once
// A modal dialog that evaluates one expression at a time in an embedded
// watch window: the expression is typed or picked from a history of up to
// 100 entries, and its value below is expandable like any watched item. The
// history, the size and the column widths are kept in the settings store.
#include "ui/CDialog.h"

#include <QStringList>

class CWatchWindow;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;

class CQuickWatchDialog : public CDialog {
    Q_OBJECT
public:
    struct Form {
        QLabel* labelExpression = nullptr;
        QComboBox* comboBoxExpression = nullptr;
        QLabel* labelValue = nullptr;
        QFrame* QuickWatch = nullptr;
        QFrame* frameButtons = nullptr;
        QPushButton* buttonClose = nullptr;
    };

    static constexpr int kMaxHistory = 100;

    explicit CQuickWatchDialog(QWidget* parent);
    ~CQuickWatchDialog() override;

    void AddExpressionToHistory(const QString& expression);
    QStringList GetExpressionHistory() const;
    CWatchWindow* GetWatchWindow() const { return m_watch; }

    Form form;

public slots:
    void OnButtonCloseClicked();
    void OnExpressionChanged();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    void CreateWatchWindow();
    void ConnectSignals();
    void LoadSettings();
    void SaveSettings();
    void WidenCutColumns();

    CWatchWindow* m_watch = nullptr;
    QMenu* m_menu = nullptr;
};
