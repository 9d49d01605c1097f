#pragma once
// The application's dialog for a value and a memory range: a file path to
// load from or save to, a fill value or a region name, and a range given by
// three coupled fields (start, end, size; hexadecimal). It only collects the
// input; the caller sets the mode, calls SetFileName (which applies the
// mode), runs it, and on result 1 reads the value, the start and the size.
#include "foundation/Types.h"
#include "ui/CDialog.h"

class QDialogButtonBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QShowEvent;
class QToolButton;
class QVBoxLayout;

class CGenericMemoryDialog : public CDialog {
    Q_OBJECT
public:
    enum Mode : I32 { MODE_LOAD = 0, MODE_SAVE = 1, MODE_FILL = 2, MODE_ADD_REGION = 3 };

    explicit CGenericMemoryDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~CGenericMemoryDialog() override;

    // Written directly by the caller; SetFileName applies it.
    I32 mode = MODE_LOAD;

    void SetFileName(const QString& value);
    QString GetFileName() const { return m_value; }
    // The start becomes 0.
    void SetStartAddress();
    void SetNumBytes(U64 size);
    // The fields read as hexadecimal; 0 when the text does not convert.
    U64 GetStartAddress() const;
    U64 GetNumBytes() const;
    // All three fields convert.
    bool IsValid() const;
    // The last files accepted for saving and for loading.
    QString GetSavePath() const { return m_savePath; }
    QString GetOpenPath() const { return m_openPath; }

    // ---- Form
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* frameGenericValue = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* labelFile = nullptr;
    QFrame* line = nullptr;
    QLineEdit* editBoxGenVal = nullptr;
    QToolButton* buttonSelectFile = nullptr;
    QFrame* frameAddress = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* labelAddress = nullptr;
    QFrame* line_2 = nullptr;
    QLineEdit* editBoxAddress = nullptr;
    QFrame* frameEndAddr = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    QLabel* labelEndAddr = nullptr;
    QFrame* lineEndAddr = nullptr;
    QLineEdit* editBoxEndAddr = nullptr;
    QFrame* frameSize = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QLabel* labelSize = nullptr;
    QFrame* line_3 = nullptr;
    QLineEdit* editBoxSize = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

public slots:
    void OnButtonAcceptClicked();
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
    void InitForm();
    void UpdateControls();
    // The end field from the start and the size (the size-typed form shows
    // the start for a zero size).
    void UpdateEndFromStartAndSize(bool zeroSizeShowsStart);
    void LoadSettings();
    void SaveSettings();

    QString m_value;
    QString m_savePath;
    QString m_openPath;
};
