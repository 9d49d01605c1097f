/*
 * Asks in one modal form for a memory range and the text that goes with it: a file, a fill value
 * or a region name, depending on the mode. Start, size and inclusive end are coupled: a new start
 * or size recomputes the end, a new end recomputes the size, and the edit then finishes in
 * UpdateControls, which decides whether OK is enabled. Code that fills a field has to call that
 * field's handler itself, since the handlers are connected to user edits only. The last used file
 * paths are loaded on construction and stored on destruction.
 */
#include "views/memory/CGenericMemoryDialog.h"

#include "views/memory/MemoryDialogRows.h"

#include "foundation/AppSettings.h"
#include "foundation/NumberFormat.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/WidgetHelpers.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QStringList kGenericMemorySettingsGroup = {QStringLiteral("AppData"), QStringLiteral("GenericMemoryDialog")};
const QString kGenericMemoryFileFilter = QStringLiteral("Binary Data Files (*.bin);;All Files (*)");

// An end computed from start and size must stay below this, so that the
// range's last byte never sits at the top of the address space.
constexpr U64 kGenericMemoryEndLimit = 0xFFFFFFFFFFFFFFFEull;

// Hexadecimal with an optional "0x"; 0 and false for anything else.
U64 ReadHexField(const QLineEdit* edit, bool* ok)
{
    // Blanks around the number are accepted. Since bad text also reads as 0, a caller that must
    // tell it from a typed 0 has to pass ok.
    bool converted = false;
    const U64 value = edit->text().trimmed().toULongLong(&converted, 16);
    if (ok)
        *ok = converted;
    return converted ? value : 0;
}

// Whatever this returns goes into a field that ReadHexField parses again, so it has to stay
// readable as plain hexadecimal.
QString HexFieldText(U64 value)
{
    return FormatHexValue(value, 0, false, false, false);
}

} // namespace

using namespace MemoryDialogRows;

// BuildForm has to come first, because InitForm and the connections use the widgets it creates.
// The height is fitted last, when the layout is complete, and the width set by InitForm is kept.
CGenericMemoryDialog::CGenericMemoryDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    BuildForm();
    setObjectName(QStringLiteral("GenericMemoryDialog"));
    InitForm();
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CGenericMemoryDialog::OnButtonCancelClicked);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CGenericMemoryDialog::OnButtonAcceptClicked);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CGenericMemoryDialog::OnButtonSelectFileClicked);
    // Only edits by the user re-enter the coupling; the setters call the
    // slots themselves.
    connect(editBoxGenVal, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxGenericValTextChanged);
    connect(editBoxAddress, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxStartAddrTextChanged);
    connect(editBoxEndAddr, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxEndAddrTextChanged);
    connect(editBoxSize, &QLineEdit::textEdited, this, &CGenericMemoryDialog::OnEditboxNumBytesTextChanged);
    LoadSettings();
    resize(width(), minimumSizeHint().height());
}

// Runs however the dialog was closed. The paths change only in OnButtonAcceptClicked, so after a
// cancel the loaded ones are written back unchanged.
CGenericMemoryDialog::~CGenericMemoryDialog()
{
    SaveSettings();
}

// Creates the widgets and their layout. The title, icon and file label are only a starting look;
// UpdateControls replaces them according to the mode.
void CGenericMemoryDialog::BuildForm()
{
    resize(394, 169);
    setWindowTitle(QStringLiteral("Load Memory Data"));
    setWindowIcon(GetIcon(QStringLiteral("inbox-upload.png")));

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

    frameGenericValue = MakeFrame(this, "frameGenericValue");
    horizontalLayout = MakeLayout(frameGenericValue, "horizontalLayout");
    labelFile = MakeLabel(frameGenericValue, "labelFile", QStringLiteral("File:  "));
    line = MakeLine(frameGenericValue, "line");
    editBoxGenVal = MakeEdit(frameGenericValue, "editBoxGenVal", false);
    buttonSelectFile = new QToolButton(frameGenericValue);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    buttonSelectFile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    horizontalLayout->addWidget(labelFile);
    horizontalLayout->addWidget(line);
    horizontalLayout->addWidget(editBoxGenVal);
    horizontalLayout->addWidget(buttonSelectFile);

    frameAddress = MakeFrame(this, "frameAddress");
    horizontalLayout_3 = MakeLayout(frameAddress, "horizontalLayout_3");
    labelAddress = MakeLabel(frameAddress, "labelAddress", QStringLiteral("Address:  "));
    labelAddress->setToolTip(QStringLiteral("Start Address"));
    line_2 = MakeLine(frameAddress, "line_2");
    editBoxAddress = MakeEdit(frameAddress, "editBoxAddress", true);
    horizontalLayout_3->addWidget(labelAddress);
    horizontalLayout_3->addWidget(line_2);
    horizontalLayout_3->addWidget(editBoxAddress);

    frameEndAddr = MakeFrame(this, "frameEndAddr");
    horizontalLayout_4 = MakeLayout(frameEndAddr, "horizontalLayout_4");
    labelEndAddr = MakeLabel(frameEndAddr, "labelEndAddr", QStringLiteral("End Address: "));
    lineEndAddr = MakeLine(frameEndAddr, "lineEndAddr");
    editBoxEndAddr = MakeEdit(frameEndAddr, "editBoxEndAddr", true);
    horizontalLayout_4->addWidget(labelEndAddr);
    horizontalLayout_4->addWidget(lineEndAddr);
    horizontalLayout_4->addWidget(editBoxEndAddr);

    frameSize = MakeFrame(this, "frameSize");
    horizontalLayout_2 = MakeLayout(frameSize, "horizontalLayout_2");
    labelSize = MakeLabel(frameSize, "labelSize", QStringLiteral("Size:  "));
    line_3 = MakeLine(frameSize, "line_3");
    editBoxSize = MakeEdit(frameSize, "editBoxSize", true);
    horizontalLayout_2->addWidget(labelSize);
    horizontalLayout_2->addWidget(line_3);
    horizontalLayout_2->addWidget(editBoxSize);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    verticalLayout->addWidget(frameGenericValue);
    verticalLayout->addWidget(frameAddress);
    verticalLayout->addWidget(frameEndAddr);
    verticalLayout->addWidget(frameSize);
    verticalLayout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
    // This spacer takes up extra height, so the rows stay together at the top when the dialog
    // grows.
    verticalLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    verticalLayout->addWidget(buttonBox);
}

void CGenericMemoryDialog::InitForm()
{
    InitDialogStyle(this);
    setModal(true);
    // The width is 55 digits wide in the measured font, so it follows the font size.
    resize(55 * GetTextWidth(0, QStringLiteral("0")), height());

    // Both arrays are read in parallel: entry i of each belongs to the same row. A new row needs
    // an entry in both and a higher count in the call.
    QLabel* const labels[] = {labelFile, labelAddress, labelEndAddr, labelSize};
    QFrame* const frames[] = {frameGenericValue, frameAddress, frameEndAddr, frameSize};
    AlignRows(labels, 4, frames, 4);

    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setDefault(true);
    editBoxGenVal->setFocus();
}

// ---------------------------------------------------------------- Settings

void CGenericMemoryDialog::LoadSettings()
{
    // Despite the key names, the values are full file paths, not directories. Both start as
    // data.bin in the home directory.
    const QString fallback = QDir::homePath() + QStringLiteral("/data.bin");
    m_savePath = GetAppSetting(kGenericMemorySettingsGroup, QStringLiteral("DefaultDirSave"), fallback).toString();
    m_openPath = GetAppSetting(kGenericMemorySettingsGroup, QStringLiteral("DefaultDirOpen"), fallback).toString();
}

void CGenericMemoryDialog::SaveSettings()
{
    SetAppSetting(kGenericMemorySettingsGroup, QStringLiteral("DefaultDirSave"), m_savePath);
    SetAppSetting(kGenericMemorySettingsGroup, QStringLiteral("DefaultDirOpen"), m_openPath);
}

// ---------------------------------------------------------------- Values

void CGenericMemoryDialog::SetFileName(const QString& value)
{
    // The value must be stored before SetNumBytes is called, because that ends in UpdateControls,
    // which checks m_value for an existing file. In load mode the size comes from the file, so the
    // mode has to be set before this call. An empty name or a missing file gives size 0.
    m_value = value;
    editBoxGenVal->setText(value);
    if (mode == MODE_LOAD)
        SetNumBytes(value.isEmpty() ? 0 : U64(std::max<qint64>(QFileInfo(value).size(), 0)));
    UpdateControls();
}

void CGenericMemoryDialog::SetStartAddress()
{
    // Setting the text in code does not emit textEdited, so the handler is called by hand to
    // update the end address and the OK button.
    editBoxAddress->setText(QStringLiteral("0"));
    OnEditboxStartAddrTextChanged(editBoxAddress->text());
}

void CGenericMemoryDialog::SetNumBytes(U64 size)
{
    // The field holds hexadecimal without a prefix: a size of 4096 is shown as 1000.
    editBoxSize->setText(QString::number(size, 16));
    OnEditboxNumBytesTextChanged(editBoxSize->text());
}

U64 CGenericMemoryDialog::GetStartAddress() const
{
    return ReadHexField(editBoxAddress, nullptr);
}

U64 CGenericMemoryDialog::GetNumBytes() const
{
    // 0 can mean an entered zero, unreadable text, or a range over the whole address space, whose
    // size wraps to 0. IsValid rules out the unreadable case.
    return ReadHexField(editBoxSize, nullptr);
}

bool CGenericMemoryDialog::IsValid() const
{
    // Checks only that all three fields parse. The coupling empties the end or the size when it
    // cannot give one, and an emptied field fails here, which keeps OK disabled.
    bool start = false;
    bool end = false;
    bool size = false;
    ReadHexField(editBoxAddress, &start);
    ReadHexField(editBoxEndAddr, &end);
    ReadHexField(editBoxSize, &size);
    return start && end && size;
}

// ---------------------------------------------------------------- Field coupling

void CGenericMemoryDialog::UpdateEndFromStartAndSize(bool zeroSizeShowsStart)
{
    // The end is the last byte of the range: start 1000 and size 100 (hexadecimal) give 10FF. The
    // start is compared with the limit first, so the subtraction cannot wrap, and the size is
    // compared with the room left, so start + size is not formed until it is known to fit.
    // Unreadable size text counts as 0 here.
    const U64 start = ReadHexField(editBoxAddress, nullptr);
    const U64 size = ReadHexField(editBoxSize, nullptr);
    if (size == 0)
        editBoxEndAddr->setText(zeroSizeShowsStart ? HexFieldText(start) : QString());
    else if (start < kGenericMemoryEndLimit && size < kGenericMemoryEndLimit - start)
        editBoxEndAddr->setText(HexFieldText(start + size - 1));
    else
        editBoxEndAddr->clear();
}

void CGenericMemoryDialog::OnEditboxStartAddrTextChanged(const QString&)
{
    // The size is kept and the end moves with the start. With size 0 the end is left blank, so
    // IsValid fails.
    UpdateEndFromStartAndSize(false);
    UpdateControls();
}

void CGenericMemoryDialog::OnEditboxNumBytesTextChanged(const QString&)
{
    // Unlike an edit of the start, a size of 0 shows the start as the end, so the end field still
    // parses.
    UpdateEndFromStartAndSize(true);
    UpdateControls();
}

void CGenericMemoryDialog::OnEditboxEndAddrTextChanged(const QString&)
{
    // The end is inclusive, hence the + 1: start 1000 and end 10FF give size 100. An end below the
    // start has no size, so that field is emptied and OK is disabled.
    const U64 start = ReadHexField(editBoxAddress, nullptr);
    const U64 end = ReadHexField(editBoxEndAddr, nullptr);
    if (end < start)
        editBoxSize->clear();
    else
        editBoxSize->setText(HexFieldText(end - start + 1)); // the whole space wraps to 0
    UpdateControls();
}

void CGenericMemoryDialog::OnEditboxGenericValTextChanged(const QString& text)
{
    // The text is stored exactly as typed, untrimmed. UpdateControls then checks it as a path in
    // load mode.
    m_value = text;
    UpdateControls();
}

// ---------------------------------------------------------------- Mode

void CGenericMemoryDialog::UpdateControls()
{
    // One row of texts and icon for each mode.
    struct ModeLook {
        const char* title;
        const char* icon;
        const char* okText;
        const char* label;
    };
    // Indexed directly by mode, so the rows must keep the order of the mode constants, starting at
    // 0. A new mode needs a row here and a wider range check below.
    static const ModeLook kLooks[] = {
        {"Load Memory Data", "drive-upload.png", "Load", "File:"},
        {"Save Memory Data", "drive-download.png", "Save", "File:"},
        {"Fill Memory", "document--pencil.png", "Fill", "Fill Value:"},
        {"Add Memory Region", "table-insert-row.png", "Ok", "Name:"},
    };
    // A mode outside the table would read past its end, so the form is left as it is.
    if (mode < MODE_LOAD || mode > MODE_ADD_REGION)
        return;
    const ModeLook& look = kLooks[mode];
    setWindowTitle(QLatin1String(look.title));
    setWindowIcon(GetIcon(QLatin1String(look.icon)));
    buttonSelectFile->setVisible(mode == MODE_LOAD || mode == MODE_SAVE);
    labelFile->setText(QLatin1String(look.label));
    // When loading, the file determines the size, so only the start address can be edited.
    editBoxEndAddr->setEnabled(mode != MODE_LOAD);
    editBoxSize->setEnabled(mode != MODE_LOAD);
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok)) {
        ok->setText(QLatin1String(look.okText));
        // Loading also needs an existing regular file; an empty path or a directory keeps the
        // button disabled.
        bool enabled = IsValid();
        if (mode == MODE_LOAD)
            enabled = enabled && QFileInfo(m_value).isFile();
        ok->setEnabled(enabled);
    }
    // The field shows the value unless the user is typing in it; the tool
    // tip shows a long path in full.
    if (!editBoxGenVal->hasFocus())
        editBoxGenVal->setText(m_value);
    editBoxGenVal->setToolTip(m_value);
}

// ---------------------------------------------------------------- Buttons

void CGenericMemoryDialog::OnButtonSelectFileClicked()
{
    if (mode == MODE_LOAD) {
        const QString path = AskOpenFileName(this, GetMainWindowWidget(), QStringLiteral("Load Memory Data from..."),
                                             m_value, kGenericMemoryFileFilter);
        // With the focus in the field, UpdateControls does not rewrite it; SetFileName puts the
        // chosen path there itself. An empty path means that nothing was chosen, and the old value
        // stays.
        editBoxGenVal->setFocus();
        if (!path.isEmpty()) {
            SetFileName(path);
            SetNumBytes(U64(std::max<qint64>(QFileInfo(path).size(), 0)));
        }
    } else if (mode == MODE_SAVE) {
        const QString path = AskSaveFileName(this, GetMainWindowWidget(), QStringLiteral("Save Memory Data to..."),
                                             m_value, kGenericMemoryFileFilter, true);
        // SetFileName leaves the size alone in save mode, so choosing a target does not disturb
        // the range already entered.
        editBoxGenVal->setFocus();
        if (!path.isEmpty())
            SetFileName(path);
    }
}

void CGenericMemoryDialog::OnButtonAcceptClicked()
{
    // Paths are remembered only on OK, and a load path only if it exists. Filling memory or adding
    // a region changes neither path, since their text is not a file name.
    if (mode == MODE_SAVE && !m_value.isEmpty())
        m_savePath = m_value;
    else if (mode == MODE_LOAD && !m_value.isEmpty() && QFileInfo::exists(m_value))
        m_openPath = m_value;
    // The result is stored before accept(), so code that reacts to the dialog's closing signals
    // already finds it.
    SetResult(1);
    accept();
}

void CGenericMemoryDialog::OnButtonCancelClicked()
{
    // Neither remembered path is touched, so a file chosen before cancelling is not kept for next
    // time.
    SetResult(0);
    reject();
}

void CGenericMemoryDialog::showEvent(QShowEvent* event)
{
    // Centring waits until the dialog is shown, when the size set by the constructor or its caller
    // is in place.
    CDialog::showEvent(event);
    CenterWidgetOnParent(this);
}
