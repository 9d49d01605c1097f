/*
 * Asks for a file name or fill value and an address range, for loading, saving or filling memory;
 * the dialog itself transfers nothing and only ends with result 1 or 0. The edit boxes hold the
 * range: start and size are parsed back from their hex text whenever they are needed, and the end
 * is worked out from them. User edits arrive through slots that recompute the dependent box, while
 * the setters call the same slots by hand. Paths and range are loaded in the constructor and
 * stored in the destructor, so SetMode has remembered paths to choose from.
 */
#include "views/memory/hexedit/CMemDialog.h"

#include "ui/AppIcons.h"
#include "views/memory/MemoryDialogRows.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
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

using namespace MemoryDialogRows;

namespace {

// The order is a contract: LoadSettings picks the values by position and SaveSettings lists them
// in the same order. The two DefaultDir entries hold the whole path of the chosen file.
const QString kMemDialogKeys = QStringLiteral("DefaultDirSave,DefaultDirOpen,Base Address,Size");
const QString kMemDialogFilter = QStringLiteral("Binary Data Files (*.bin);;All Files (*)");

// Parses the box as hex. Empty, malformed or overflowing text gives 0, so callers cannot tell it
// from a typed zero.
U64 ReadMemDialogField(const QLineEdit* edit)
{
    bool ok = false;
    const U64 value = edit->text().trimmed().toULongLong(&ok, 16);
    return ok ? value : 0;
}

// Upper-case digits, two per address byte, cut to the address size.
QString FixedHexText(U64 value)
{
    // An 8-byte address needs no cut. For smaller sizes the value is masked first, because
    // rightJustified pads but does not shorten; with 4 address bytes, 0x1F00 becomes 00001F00.
    const int a = HexAddressBytes();
    const U64 cut = a == 8 ? value : value & HexHighestAddress();
    return QString::number(cut, 16).toUpper().rightJustified(2 * a, QLatin1Char('0'));
}

} // namespace

// The host's table is copied, so the pointer need not outlive the call. A null host gives a
// default table, and the settings code tests each callback before using it.
CMemDialog::CMemDialog(QWidget* parent, Qt::WindowFlags flags, const HexEditorHostCallbacks* host)
    : QDialog(parent, flags)
    , m_host(host ? *host : HexEditorHostCallbacks())
{
    // This name is also the key the settings are stored under, so it must be set before
    // LoadSettings runs. Parents with different names keep separate settings.
    setObjectName((parent ? parent->objectName() : QString()) + QStringLiteral("_MemDialog"));
    BuildForm();
    setModal(true);
    resize(55 * QFontMetrics(font()).horizontalAdvance(QLatin1Char('0')), height());
    QLabel* const labels[] = {labelFile, pLabelAddr, pLabelEndAddr, pLabelSize};
    QFrame* const frames[] = {pFrameGenericValue, pFrameAddr, pFrameEndAddr, pFrameSize};
    AlignRows(labels, 4, frames, 4);
    OkButton()->setDefault(true);
    pEditBoxGenVal->setFocus();
    connect(OkButton(), &QPushButton::clicked, this, &CMemDialog::OnButtonLoadSaveClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CMemDialog::OnButtonCancelClicked);
    connect(pButtonSelectFile, &QToolButton::clicked, this, &CMemDialog::OnButtonSelectFileClicked);
    // textEdited fires for typing but not for setText, so the slots can rewrite each other's boxes
    // without calling one another in a loop.
    connect(pEditBoxGenVal, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxGenericValTextChanged);
    connect(pEditBoxAddr, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxStartAddrTextChanged);
    connect(editBoxEndAddr, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxEndAddrTextChanged);
    connect(pEditBoxSize, &QLineEdit::textEdited, this, &CMemDialog::OnEditboxNumBytesTextChanged);
    LoadSettings();
    resize(width(), minimumSizeHint().height());
}

CMemDialog::~CMemDialog()
{
    // Runs after Cancel too: the range is stored as it stands in the boxes, while the paths change
    // only when OK was pressed. The child widgets still exist here, as the QObject base deletes
    // them later.
    SaveSettings();
}

QPushButton* CMemDialog::OkButton() const
{
    return buttonBox->button(QDialogButtonBox::Ok);
}

void CMemDialog::BuildForm()
{
    resize(394, 169);
    auto* vLayout = new QVBoxLayout(this);
    vLayout->setObjectName(QStringLiteral("pVLayout"));

    pFrameGenericValue = MakeFrame(this, "pFrameGenericValue");
    QHBoxLayout* hLayout = MakeLayout(pFrameGenericValue, "pHLayout");
    labelFile = MakeLabel(pFrameGenericValue, "labelFile", QStringLiteral("File:  "));
    pEditBoxGenVal = MakeEdit(pFrameGenericValue, "pEditBoxGenVal", false);
    pButtonSelectFile = new QToolButton(pFrameGenericValue);
    pButtonSelectFile->setObjectName(QStringLiteral("pButtonSelectFile"));
    pButtonSelectFile->setText(QStringLiteral("..."));
    pButtonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pButtonSelectFile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    hLayout->addWidget(labelFile);
    hLayout->addWidget(MakeLine(pFrameGenericValue, "pLine"));
    hLayout->addWidget(pEditBoxGenVal);
    hLayout->addWidget(pButtonSelectFile);

    // The widget pointers are taken by reference, so each call fills in the members that the rest
    // of the class uses.
    const auto row = [&](QFrame*& frame, const char* frameName, const char* layoutName, QLabel*& label,
                         const char* labelName, const QString& text, const char* lineName, QLineEdit*& edit,
                         const char* editName) {
        frame = MakeFrame(this, frameName);
        QHBoxLayout* layout = MakeLayout(frame, layoutName);
        label = MakeLabel(frame, labelName, text);
        edit = MakeEdit(frame, editName, true);
        layout->addWidget(label);
        layout->addWidget(MakeLine(frame, lineName));
        layout->addWidget(edit);
    };
    row(pFrameAddr, "pFrameAddr", "pLayoutAddrBox", pLabelAddr, "pLabelAddr", QStringLiteral("Start Address: "),
        "line_2", pEditBoxAddr, "pEditBoxAddr");
    pLabelAddr->setToolTip(QStringLiteral("Start Address"));
    row(pFrameEndAddr, "pFrameEndAddr", "pLayoutAddrRange", pLabelEndAddr, "pLabelEndAddr",
        QStringLiteral("End Address: "), "pLineEndAddr", editBoxEndAddr, "editBoxEndAddr");
    row(pFrameSize, "pFrameSize", "pLayoutSize", pLabelSize, "pLabelSize", QStringLiteral("Size:  "), "pLine3",
        pEditBoxSize, "pEditBoxSize");

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    for (QFrame* frame : {pFrameGenericValue, pFrameAddr, pFrameEndAddr, pFrameSize})
        vLayout->addWidget(frame);
    vLayout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));
    vLayout->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding));
    vLayout->addWidget(buttonBox);
}

// ---------------------------------------------------------------- Settings

void CMemDialog::LoadSettings()
{
    // Without a callback the list stays empty, and value() then yields invalid variants that turn
    // into empty paths and zeros.
    QList<QVariant> values;
    if (m_host.loadSetting)
        m_host.loadSetting(objectName(), kMemDialogKeys.split(QLatin1Char(',')), values);
    m_savePath = values.value(0).toString();
    m_openPath = values.value(1).toString();
    // Start goes before size, so the end is computed last with both known; a stored size of zero
    // then shows the start as the end.
    SetStartAddress(values.value(2).toULongLong());
    SetNumBytes(values.value(3).toULongLong());
}

void CMemDialog::SaveSettings()
{
    if (!m_host.saveSetting)
        return;
    m_host.saveSetting(objectName(), kMemDialogKeys.split(QLatin1Char(',')),
                       {m_savePath, m_openPath, QVariant::fromValue<qulonglong>(GetStartAddress()),
                        QVariant::fromValue<qulonglong>(GetNumBytes())});
}

// ---------------------------------------------------------------- Values

void CMemDialog::SetMode(int mode)
{
    // Set before SetFileName, which looks at the mode to decide whether the size follows the file.
    m_mode = mode;
    struct Look {
        const char* icon;
        const char* title;
    };
    static const Look kLooks[] = {{"drive-upload.png", "Load Memory Data"},
                                  {"drive-download.png", "Save Memory Data"},
                                  {"document--pencil.png", "Fill Memory"}};
    // An unknown mode is stored but leaves the form as it was; the test also guards the table
    // index below.
    if (mode < MODE_LOAD || mode > MODE_FILL)
        return;
    // When loading with a remembered path, this replaces the size by that file's size, so a size
    // set before SetMode does not survive.
    SetFileName(mode == MODE_LOAD ? m_openPath : mode == MODE_SAVE ? m_savePath : QStringLiteral("0"));
    setWindowIcon(GetIcon(QLatin1String(kLooks[mode].icon)));
    setWindowTitle(QLatin1String(kLooks[mode].title));
}

void CMemDialog::SetFileName(const QString& value)
{
    m_value = value;
    pEditBoxGenVal->setText(value);
    // A missing file has size 0, which leaves the range empty.
    if (m_mode == MODE_LOAD && !value.isEmpty())
        SetNumBytes(U64(std::max<qint64>(QFileInfo(value).size(), 0)));
    UpdateControls();
}

void CMemDialog::SetStartAddress(U64 address)
{
    pEditBoxAddr->setText(FixedHexText(address));
    OnEditboxStartAddrTextChanged(pEditBoxAddr->text());
}

void CMemDialog::SetNumBytes(U64 size)
{
    pEditBoxSize->setText(QString::number(size, 16));
    OnEditboxNumBytesTextChanged(pEditBoxSize->text());
}

U64 CMemDialog::GetStartAddress() const
{
    return ReadMemDialogField(pEditBoxAddr);
}

U64 CMemDialog::GetNumBytes() const
{
    return ReadMemDialogField(pEditBoxSize);
}

// ---------------------------------------------------------------- Field coupling

void CMemDialog::UpdateEnd(bool zeroSizeShowsStart)
{
    // The end is inclusive: start 1000 and size 10 give 100F. A zero size has no last byte, so the
    // caller chooses between showing the start and a blank.
    const U64 start = ReadMemDialogField(pEditBoxAddr);
    const U64 size = ReadMemDialogField(pEditBoxSize);
    const U64 highest = HexHighestAddress();
    // Checking start first keeps the subtraction from wrapping, and subtracting avoids an overflow
    // in start + size. A range that runs past the highest address gets a blank end.
    if (size == 0)
        editBoxEndAddr->setText(zeroSizeShowsStart ? FixedHexText(start) : QString());
    else if (start <= highest && size <= highest - start)
        editBoxEndAddr->setText(FixedHexText(start + size - 1));
    else
        editBoxEndAddr->clear();
}

void CMemDialog::OnEditboxStartAddrTextChanged(const QString&)
{
    // Moving the start keeps the size and shifts the end.
    UpdateEnd(false);
    UpdateControls();
}

void CMemDialog::OnEditboxNumBytesTextChanged(const QString&)
{
    UpdateEnd(true);
    UpdateControls();
}

void CMemDialog::OnEditboxEndAddrTextChanged(const QString&)
{
    const U64 start = ReadMemDialogField(pEditBoxAddr);
    const U64 end = ReadMemDialogField(editBoxEndAddr);
    // Here the start stays fixed and the size gives way: 1000 to 100F yields 10. An end before the
    // start blanks the size, which then reads as zero.
    if (end < start)
        pEditBoxSize->clear();
    else
        pEditBoxSize->setText(FixedHexText(end - start + 1));
    UpdateControls();
}

void CMemDialog::OnEditboxGenericValTextChanged(const QString& text)
{
    m_value = text;
    UpdateControls();
}

void CMemDialog::UpdateControls()
{
    if (m_mode < MODE_LOAD || m_mode > MODE_FILL)
        return;
    static const char* const kOkTexts[] = {"Load", "Save", "Fill"};
    pButtonSelectFile->setVisible(m_mode != MODE_FILL);
    OkButton()->setText(QLatin1String(kOkTexts[m_mode]));
    // Loading needs a path that exists, whereas saving may name a new file and a fill value is not
    // checked here.
    OkButton()->setEnabled(m_mode != MODE_LOAD || QFileInfo::exists(m_value));
    labelFile->setText(m_mode == MODE_FILL ? QStringLiteral("Fill Value:") : QStringLiteral("File:"));
    // When loading, the size comes from the file, so only the start can be edited.
    editBoxEndAddr->setEnabled(m_mode != MODE_LOAD);
    pEditBoxSize->setEnabled(m_mode != MODE_LOAD);
    // setText would move the text cursor to the end, so the box is left alone while the user is
    // typing in it.
    if (!pEditBoxGenVal->hasFocus())
        pEditBoxGenVal->setText(m_value);
    pEditBoxGenVal->setToolTip(m_value);
}

// ---------------------------------------------------------------- Buttons

void CMemDialog::OnButtonSelectFileClicked()
{
    if (m_mode == MODE_LOAD) {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Load Memory Data from..."), m_value, kMemDialogFilter);
        pEditBoxGenVal->setFocus();
        // A cancelled file dialog returns an empty path, and the earlier choice stays.
        if (!path.isEmpty()) {
            SetFileName(path);
            const QFileInfo info(path);
            // SetFileName has already taken the size from the file; this sets it to zero if the
            // file cannot be read.
            SetNumBytes(info.isReadable() ? U64(std::max<qint64>(info.size(), 0)) : 0);
        }
    } else if (m_mode == MODE_SAVE) {
        const QString path =
            QFileDialog::getSaveFileName(this, QStringLiteral("Save Memory Data to..."), m_value, kMemDialogFilter);
        pEditBoxGenVal->setFocus();
        if (!path.isEmpty())
            SetFileName(path);
    }
}

void CMemDialog::OnButtonLoadSaveClicked()
{
    // Only a confirmed path is remembered, under the mode it was used for; the fill value is not
    // kept.
    if (m_mode == MODE_SAVE && !m_value.isEmpty())
        m_savePath = m_value;
    else if (m_mode == MODE_LOAD && QFileInfo::exists(m_value))
        m_openPath = m_value;
    done(1);
}

void CMemDialog::OnButtonCancelClicked()
{
    done(0);
}

void CMemDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QWidget* active = QApplication::activeWindow(); active && active != this) {
        // Centres on the window that is active as the dialog appears: a centre of 500,400 and a
        // 300 by 200 dialog give 350,300.
        const QPoint centre = active->frameGeometry().center();
        move(centre.x() - width() / 2, centre.y() - height() / 2);
    }
    // Selected so that typing replaces the suggested path or value at once.
    pEditBoxGenVal->selectAll();
}
