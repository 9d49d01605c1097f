#pragma once
// The hex editor's dialog for load, save and fill: a value (a file path or
// the fill value) and a range given by three coupled hexadecimal fields
// (start, end, size). It only collects the input; the editor acts on it.
// Its last files and range are kept through the editor's host, under the
// editor's name followed by "_MemDialog".
#include "foundation/Types.h"
#include "views/memory/hexedit/HexEditorHost.h"

#include <QDialog>

class QDialogButtonBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class CMemDialog : public QDialog {
    Q_OBJECT
public:
    enum Mode : int { MODE_LOAD = 0, MODE_SAVE = 1, MODE_FILL = 2 };

    CMemDialog(QWidget* parent, Qt::WindowFlags flags, const HexEditorHostCallbacks* host);
    ~CMemDialog() override;

    void SetMode(int mode);
    int GetMode() const { return m_mode; }
    void SetFileName(const QString& value);
    QString GetFileName() const { return m_value; }
    void SetStartAddress(U64 address);
    void SetNumBytes(U64 size);
    U64 GetStartAddress() const;
    U64 GetNumBytes() const;
    QString GetSavePath() const { return m_savePath; }
    QString GetOpenPath() const { return m_openPath; }

    QFrame* pFrameGenericValue = nullptr;
    QLabel* labelFile = nullptr;
    QLineEdit* pEditBoxGenVal = nullptr;
    QToolButton* pButtonSelectFile = nullptr;
    QFrame* pFrameAddr = nullptr;
    QLabel* pLabelAddr = nullptr;
    QLineEdit* pEditBoxAddr = nullptr;
    QFrame* pFrameEndAddr = nullptr;
    QLabel* pLabelEndAddr = nullptr;
    QLineEdit* editBoxEndAddr = nullptr;
    QFrame* pFrameSize = nullptr;
    QLabel* pLabelSize = nullptr;
    QLineEdit* pEditBoxSize = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QPushButton* OkButton() const;

public slots:
    void OnButtonLoadSaveClicked();
    void OnButtonCancelClicked();
    void OnButtonSelectFileClicked();
    void OnEditboxGenericValTextChanged(const QString& text);
    void OnEditboxStartAddrTextChanged(const QString& text);
    void OnEditboxEndAddrTextChanged(const QString& text);
    void OnEditboxNumBytesTextChanged(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void UpdateControls();
    void UpdateEnd(bool zeroSizeShowsStart);
    void LoadSettings();
    void SaveSettings();

    int m_mode = MODE_LOAD;
    HexEditorHostCallbacks m_host;
    QString m_value;
    QString m_savePath;
    QString m_openPath;
};
