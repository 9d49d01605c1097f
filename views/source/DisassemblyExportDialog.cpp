// The disassembly export dialog: form, parameters, validation and settings.
#include "views/source/DisassemblyExportDialog.h"

#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AllOnes.h"
#include "foundation/AppSettings.h"
#include "foundation/DiagCatalogue.h"
#include "foundation/MessageLog.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/NumberParse.h"
#include "symbols/CExpression.h"
#include "target/CoreModule.h"
#include "ui/AppFonts.h"
#include "ui/CTimer.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Collects the settings of a disassembly export in a form and turns them into a parameter record
// and a sorted list of address ranges. The controls themselves hold the state: GetExportParams
// reads them, SetExportParams writes them, and GetExportRanges and IsInputValid both start from
// GetExportParams. Changes to the file and address boxes lead to Validate, which switches the OK
// button, and a timer repeats that check while the dialog is visible. BuildForm has to run before
// anything else, because the other methods dereference the controls it creates. The output
// directory and format are read from the settings in the constructor and written back in the
// destructor after an accepted run.
const QStringList kDasmExportSettingsGroup = {QStringLiteral("AppData"), QStringLiteral("DisassemblyExportDialog")};

// The output path after path macros and cleaning.
QString ExpandedOutputPath(const QString& text)
{
    // Empty text stays empty instead of going through macro expansion and cleaning, so
    // IsOutputUsable can refuse it.
    if (text.isEmpty())
        return text;
    return CleanPath(CFileFinder::ExpandPath(text));
}

// Exists, or can be created (the trial file is removed again).
bool IsOutputUsable(const QString& path)
{
    if (path.isEmpty())
        return false;
    // An existing path is judged by its type alone, so a directory is refused and no trial file is
    // made over an existing file.
    if (QFileInfo::exists(path))
        return QFileInfo(path).isFile();
    return CanCreateFile(path);
}

// Two hex digits per pointer byte: 4 bytes give 8 digits, 8 bytes give 16. Without an initialized
// core, or when it reports size 0, 4 bytes are assumed.
int TargetAddressDigits()
{
    const U32 size = Core::IsInitialized() ? Core::GetPointerSize(0) : 0;
    return 2 * static_cast<int>(size ? size : 4);
}

// Pads without truncating: with 4-byte pointers 0x8000 becomes 0x00008000, while a value that
// needs more digits keeps them all. The prefix is added after the upper-casing, so its x stays
// small.
QString PaddedHex(U64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(TargetAddressDigits(), QLatin1Char('0'));
}

// Reads hexadecimal with or without the 0x prefix, so both "1F" and "0x1F" give 31. Empty text, a
// lone prefix, stray characters or a value beyond 64 bits return false, and *value is then 0
// rather than left unchanged.
bool ParseHexAddress(const QString& text, U64* value)
{
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    *value = t.toULongLong(&ok, 16);
    return ok && !t.isEmpty();
}

} // namespace

// The signals are connected only after BuildForm has set its default buttons, so those defaults
// trigger no handler. The handlers are therefore called once by hand at the end, when the stored
// format has been loaded.
CDisassemblyExportDialog::CDisassemblyExportDialog(QWidget* parent)
    : CDialog(parent)
{
    BuildForm();
    InitDialogStyle(this);
    FillFunctionList();
    // All three frames get the height of the tallest one, so swapping the function box for the
    // address boxes does not make the rows jump.
    int frameHeight = 0;
    for (QFrame* f : {frameComboBox, frameEditBoxes, frameFile})
        frameHeight = std::max(frameHeight, f->sizeHint().height());
    for (QFrame* f : {frameComboBox, frameEditBoxes, frameFile})
        f->setFixedHeight(frameHeight + 2);
    m_validateTimer = new CTimer(this);
    m_validateTimer->setInterval(100);
    // Single shot, so OnValidateTimerTimeout has to start it again after each check.
    m_validateTimer->setSingleShot(true);
    // One switch runs the handler twice, since the button losing the check and the one gaining it
    // both emit toggled. The handler reads the buttons instead of the signal's argument, so the
    // repetition does no harm.
    for (QRadioButton* b : {radioButtonAllFunctions, radioButtonFunction, radioButtonAddrRange})
        connect(b, &QRadioButton::toggled, this, &CDisassemblyExportDialog::OnExportEntityChanged);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CDisassemblyExportDialog::OnButtonSelectFileClicked);
    // The clicked signal reports user clicks only. A setChecked from LoadSettings or
    // SetExportParams does not reach this handler.
    for (QRadioButton* b : {radioButtonCSV, radioButtonText})
        connect(b, &QRadioButton::clicked, this, &CDisassemblyExportDialog::OnRadioButtonFormatChanged);
    connect(m_validateTimer, &QTimer::timeout, this, &CDisassemblyExportDialog::OnValidateTimerTimeout);
    // textChanged also fires when code calls setText with a different text, so paths and addresses
    // set by the program are validated as well.
    connect(editBoxFile, &QLineEdit::textChanged, this, [this] { Validate(); });
    connect(editBoxStartAddr, &QLineEdit::textChanged, this, [this] { Validate(); });
    connect(editBoxEndAddr, &QLineEdit::textChanged, this, [this] { Validate(); });
    LoadSettings();
    OnExportEntityChanged();
    OnRadioButtonFormatChanged();
}

// The controls are children that Qt deletes in a base class destructor, so SaveSettings can still
// read them here. A cancelled dialog leaves the stored settings as they were.
CDisassemblyExportDialog::~CDisassemblyExportDialog()
{
    if (GetResult() == 1)
        SaveSettings();
}

// Radio buttons exclude each other within one parent widget. The format and entity buttons
// therefore need separate group boxes; under a common parent, choosing a format would clear the
// entity.
void CDisassemblyExportDialog::BuildForm()
{
    setObjectName(QStringLiteral("DisassemblyExportDialog"));
    setWindowTitle(QStringLiteral("Export Disassembly Data"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
    resize(384, 445);
    auto* layout = new QVBoxLayout(this);

    groupBox_2 = new QGroupBox(QStringLiteral("Format"), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto* formatLayout = new QHBoxLayout(groupBox_2);
    radioButtonCSV = new QRadioButton(QStringLiteral("CSV"), groupBox_2);
    radioButtonCSV->setObjectName(QStringLiteral("radioButtonCSV"));
    radioButtonCSV->setChecked(true);
    radioButtonText = new QRadioButton(QStringLiteral("Assembly Code"), groupBox_2);
    radioButtonText->setObjectName(QStringLiteral("radioButtonText"));
    formatLayout->addWidget(radioButtonCSV);
    formatLayout->addWidget(radioButtonText);
    layout->addWidget(groupBox_2);

    groupBoxEntity = new QGroupBox(QStringLiteral("Entity"), this);
    groupBoxEntity->setObjectName(QStringLiteral("groupBoxEntity"));
    auto* entityLayout = new QVBoxLayout(groupBoxEntity);
    radioButtonAllFunctions = new QRadioButton(QStringLiteral("Whole Program"), groupBoxEntity);
    radioButtonAllFunctions->setObjectName(QStringLiteral("radioButtonAllFunctions"));
    radioButtonFunction = new QRadioButton(QStringLiteral("Particular Function"), groupBoxEntity);
    radioButtonFunction->setObjectName(QStringLiteral("radioButtonFunction"));
    radioButtonFunction->setChecked(true);
    radioButtonAddrRange = new QRadioButton(QStringLiteral("Address Range"), groupBoxEntity);
    radioButtonAddrRange->setObjectName(QStringLiteral("radioButtonAddrRange"));
    entityLayout->addWidget(radioButtonAllFunctions);
    entityLayout->addWidget(radioButtonFunction);
    entityLayout->addWidget(radioButtonAddrRange);
    layout->addWidget(groupBoxEntity);

    groupBoxSetting = new QGroupBox(QStringLiteral("Function"), this);
    groupBoxSetting->setObjectName(QStringLiteral("groupBoxSetting"));
    auto* settingLayout = new QVBoxLayout(groupBoxSetting);
    // This frame and frameEditBoxes share one group box, and OnExportEntityChanged shows one of
    // them at a time.
    frameComboBox = new QFrame(groupBoxSetting);
    frameComboBox->setObjectName(QStringLiteral("frameComboBox"));
    auto* comboLayout = new QHBoxLayout(frameComboBox);
    comboLayout->setContentsMargins(0, 0, 0, 0);
    comboBoxFunction = new QComboBox(frameComboBox);
    comboBoxFunction->setObjectName(QStringLiteral("comboBoxFunction"));
    // Editable because GetExportRanges evaluates the text as an expression, so the user is not
    // limited to the listed names.
    comboBoxFunction->setEditable(true);
    comboLayout->addWidget(comboBoxFunction);
    frameEditBoxes = new QFrame(groupBoxSetting);
    frameEditBoxes->setObjectName(QStringLiteral("frameEditBoxes"));
    auto* editLayout = new QHBoxLayout(frameEditBoxes);
    editLayout->setContentsMargins(0, 0, 0, 0);
    editBoxStartAddr = new QLineEdit(frameEditBoxes);
    editBoxStartAddr->setObjectName(QStringLiteral("editBoxStartAddr"));
    label = new QLabel(QStringLiteral("to"), frameEditBoxes);
    label->setObjectName(QStringLiteral("label"));
    editBoxEndAddr = new QLineEdit(frameEditBoxes);
    editBoxEndAddr->setObjectName(QStringLiteral("editBoxEndAddr"));
    editLayout->addWidget(editBoxStartAddr);
    editLayout->addWidget(label);
    editLayout->addWidget(editBoxEndAddr);
    settingLayout->addWidget(frameComboBox);
    settingLayout->addWidget(frameEditBoxes);
    layout->addWidget(groupBoxSetting);

    groupBox_3 = new QGroupBox(QStringLiteral("Other Options"), this);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    auto* optionLayout = new QVBoxLayout(groupBox_3);
    checkBoxFilterNOPs = new QCheckBox(QStringLiteral("Remove trailing NOPs at the end of functions"), groupBox_3);
    checkBoxFilterNOPs->setObjectName(QStringLiteral("checkBoxFilterNOPs"));
    optionLayout->addWidget(checkBoxFilterNOPs);
    layout->addWidget(groupBox_3);

    groupBox = new QGroupBox(QStringLiteral("Output File"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* fileBoxLayout = new QVBoxLayout(groupBox);
    frameFile = new QFrame(groupBox);
    frameFile->setObjectName(QStringLiteral("frameFile"));
    auto* fileLayout = new QHBoxLayout(frameFile);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    editBoxFile = new QLineEdit(frameFile);
    editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    buttonSelectFile = new QToolButton(frameFile);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
    fileLayout->addWidget(editBoxFile);
    fileLayout->addWidget(buttonSelectFile);
    fileBoxLayout->addWidget(frameFile);
    layout->addWidget(groupBox);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CDisassemblyExportDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &CDisassemblyExportDialog::reject);
    layout->addWidget(buttonBox);
}

void CDisassemblyExportDialog::FillFunctionList()
{
    QStringList names;
    for (ELF_SYM_HANDLE h : GetFunctionList()) {
        const QString name = GetSymbolDisplayName(h, 2);
        if (!name.isEmpty())
            names.append(name);
    }
    // Functions with the same display name collapse into one entry, since the list holds names and
    // no symbol handles.
    names.removeDuplicates();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    comboBoxFunction->addItems(names);
    // A small explicit minimum keeps long function names from dictating the width of the dialog.
    comboBoxFunction->setMinimumWidth(30);
    // Takes the place of the completer an editable combo box creates for itself. A QCompleter
    // matches case-sensitively unless told otherwise, although the list is sorted without regard
    // to case.
    comboBoxFunction->setCompleter(new QCompleter(names, comboBoxFunction));
}

void CDisassemblyExportDialog::LoadSettings()
{
    m_directory = GetAppSetting(kDasmExportSettingsGroup, QStringLiteral("DefaultDirectory")).toString();
    // Only the exact text "CSV" selects that format; any other value selects assembly code.
    const bool csv = GetAppSetting(kDasmExportSettingsGroup, QStringLiteral("OutputFormat")).toString()
        == QLatin1String("CSV");
    radioButtonCSV->setChecked(csv);
    radioButtonText->setChecked(!csv);
}

void CDisassemblyExportDialog::SaveSettings()
{
    const QString path = ExpandedOutputPath(editBoxFile->text());
    SetAppSetting(kDasmExportSettingsGroup, QStringLiteral("DefaultDirectory"), DirectoryOfPath(path));
    // The button's caption is what gets stored, and LoadSettings compares it with "CSV". Changing
    // that caption without changing the comparison would lose the remembered format.
    SetAppSetting(kDasmExportSettingsGroup, QStringLiteral("OutputFormat"),
                  radioButtonCSV->isChecked() ? radioButtonCSV->text() : radioButtonText->text());
}

DasmExportParams CDisassemblyExportDialog::GetExportParams() const
{
    DasmExportParams p;
    p.entity = radioButtonAllFunctions->isChecked() ? 0
        : radioButtonFunction->isChecked()          ? 1
        : radioButtonAddrRange->isChecked()         ? 2
                                                    : 0;
    p.filePath = ExpandedOutputPath(editBoxFile->text());
    p.functionText = comboBoxFunction->currentText();
    // Both addresses must parse. Otherwise start and end keep their default 0, which IsInputValid
    // refuses for an address range.
    U64 start = 0;
    U64 end = 0;
    if (ParseHexAddress(editBoxStartAddr->text(), &start) && ParseHexAddress(editBoxEndAddr->text(), &end)) {
        // An end at or below the start gives size 0: 0x2000 to 0x1000 becomes start and end
        // 0x2000, an empty range. 0x1000 to 0x1800 gives size 0x800 and keeps its end.
        const U64 size = end > start ? end - start : 0;
        p.startAddr = start;
        p.endAddr = size > U64_ALL_ONES - start ? U64_ALL_ONES : start + size;
    }
    p.options = (checkBoxFilterNOPs->isChecked() ? DASM_EXPORT_REMOVE_NOPS : 0)
        | (radioButtonCSV->isChecked() ? DASM_EXPORT_CSV : 0);
    // SetExportParams compares with this same literal to recognize a whole program export, so the
    // two have to change together.
    if (p.entity == 0)
        p.entityText = QStringLiteral("whole program");
    else if (p.entity == 1)
        p.entityText = p.functionText;
    else
        p.entityText = PaddedHex(p.startAddr) + QLatin1Char('-') + PaddedHex(p.endAddr);
    return p;
}

// The entity number passed in is ignored and derived again from entityText: empty or "whole
// program" gives 0, a text that parses as an address range gives 2, anything else counts as a
// function and gives 1.
void CDisassemblyExportDialog::SetExportParams(const DasmExportParams& params)
{
    DasmExportParams p = params;
    if (p.entityText.isEmpty() || p.entityText == QLatin1String("whole program")) {
        p.entity = 0;
    } else {
        U64 start = 0;
        U64 end = 0;
        // The range is tried before the function, so a text that parses as a range is never looked
        // up as a name.
        if (ParseAddressRange(p.entityText, &start, &end)) {
            p.entity = 2;
            p.startAddr = start;
            p.endAddr = end;
        } else {
            p.entity = 1;
            p.functionText = p.entityText;
            p.startAddr = 0;
            p.endAddr = 0;
        }
    }
    // Assembly output covers the whole program only, the same rule OnRadioButtonFormatChanged
    // applies to the form.
    if (!(p.options & DASM_EXPORT_CSV))
        p.entity = 0;
    editBoxFile->setText(p.filePath);
    const int index = comboBoxFunction->findText(p.functionText, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        comboBoxFunction->setCurrentIndex(index);
    editBoxStartAddr->setText(QStringLiteral("0x") + QString::number(p.startAddr, 16).toUpper());
    editBoxEndAddr->setText(QStringLiteral("0x") + QString::number(p.endAddr, 16).toUpper());
    checkBoxFilterNOPs->setChecked(p.options & DASM_EXPORT_REMOVE_NOPS);
    // setChecked emits no clicked signal, so OnRadioButtonFormatChanged does not run and the
    // extension of the given path is not swapped.
    if (p.options & DASM_EXPORT_CSV)
        radioButtonCSV->setChecked(true);
    else
        radioButtonText->setChecked(true);
    QRadioButton* entity = p.entity == 1 ? radioButtonFunction : p.entity == 2 ? radioButtonAddrRange : radioButtonAllFunctions;
    entity->setChecked(true);
    // Called explicitly because the setters above emit nothing when their values are already in
    // place.
    Validate();
}

// Resolves the form into ranges when called. A function that cannot be resolved, or an empty
// address range, yields an empty list.
QList<CAddrRange> CDisassemblyExportDialog::GetExportRanges() const
{
    const DasmExportParams p = GetExportParams();
    QList<CAddrRange> ranges;
    if (p.entity == 0) {
        for (ELF_SYM_HANDLE h : GetFunctionList())
            ranges.append(GetSymAddrRange(h));
    } else if (p.entity == 1) {
        const CSymbol result = CExpression::EvaluateText(p.functionText, ExpressionContext::Current());
        const ELF_SYM_HANDLE handle = result.GetHandle();
        // Without a symbol the range gets the all-ones start that the check below treats as having
        // no address.
        CAddrRange range = handle ? GetSymAddrRange(handle) : CAddrRange{U64_ALL_ONES, 0};
        // A function that exists only inlined has no range of its own. The first of its inline
        // expansions then stands for it; further expansions are not exported.
        if (handle && (range.start == U64_ALL_ONES || (range.start == 0 && range.size == 0))) {
            const SymbolHandleList inlined = GetInlineExpansions(handle);
            if (!inlined.isEmpty())
                range = GetSymAddrRange(inlined.first());
        }
        if (range.start == U64_ALL_ONES || range.size == 0)
            {
            char text[256];
            WriteLogError(QString::fromLatin1(DiagPlainMessageFormat(17, text, int(sizeof text))) + QLatin1Char(' ')
                          + p.functionText);
        }
        else
            ranges.append(range);
    } else if (p.startAddr != U64_ALL_ONES && p.startAddr < p.endAddr) {
        // The end is exclusive, so the difference is the size: 0x1000 to 0x1800 gives 0x800 bytes.
        ranges.append({p.startAddr, p.endAddr - p.startAddr});
    }
    // The stable sort keeps functions with the same start address in the order of the function
    // list.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const CAddrRange& a, const CAddrRange& b) { return a.start < b.start; });
    return ranges;
}

QString CDisassemblyExportDialog::DefaultOutputPath() const
{
    const QString name = QStringLiteral("Quelt_Disassembly_") + QDate::currentDate().toString(QStringLiteral("yyMMdd"))
        + (radioButtonCSV->isChecked() ? QStringLiteral(".csv") : QStringLiteral(".asm"));
    const QString folder = m_directory.isEmpty() ? QDir::homePath() : m_directory;
    const QString path = folder + QLatin1Char('/') + name;
    // When the folder cannot take the file, the bare name is returned, leaving the directory for
    // the user to choose.
    return IsOutputUsable(path) ? path : name;
}

bool CDisassemblyExportDialog::IsInputValid() const
{
    if (!IsOutputUsable(ExpandedOutputPath(editBoxFile->text())))
        return false;
    const DasmExportParams p = GetExportParams();
    // Equal addresses are refused too, as the end is exclusive. The function text is not checked
    // here; an unresolvable one shows up as a logged error in GetExportRanges.
    return p.entity != 2 || p.startAddr < p.endAddr;
}

void CDisassemblyExportDialog::Validate()
{
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(IsInputValid());
}

// The check looks at the file system, so its answer can change without an edit in the form.
// Restarting after the check counts the 100 ms from its end, so slow checks cannot pile up.
void CDisassemblyExportDialog::OnValidateTimerTimeout()
{
    Validate();
    m_validateTimer->start();
}

void CDisassemblyExportDialog::AdjustHeight()
{
    // Keep the width, fit the height to what is visible, then let the user
    // resize again.
    const int width = this->width();
    setMinimumSize(0, 0);
    // Hiding or showing widgets only schedules a new layout. Activating it now makes the size hint
    // below reflect the current visibility.
    layout()->activate();
    // setFixedWidth sets both the minimum and the maximum width, which is why both are released
    // again after the resize.
    setFixedWidth(width);
    resize(width, minimumSizeHint().height());
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
}

void CDisassemblyExportDialog::OnExportEntityChanged()
{
    if (radioButtonAddrRange->isChecked()) {
        frameComboBox->hide();
        frameEditBoxes->show();
        groupBoxSetting->setTitle(QStringLiteral("Address Range"));
        groupBoxSetting->show();
    } else {
        frameEditBoxes->hide();
        frameComboBox->show();
        groupBoxSetting->setTitle(QStringLiteral("Function"));
        // The address range case is handled above, so the box is needed here for a single function
        // only.
        groupBoxSetting->setVisible(radioButtonFunction->isChecked());
    }
    AdjustHeight();
    Validate();
}

void CDisassemblyExportDialog::OnRadioButtonFormatChanged()
{
    QString file = editBoxFile->text();
    if (radioButtonText->isChecked()) {
        // If this changes the selection, OnExportEntityChanged runs at once. If whole program was
        // already selected no signal comes, so the settings box is hidden explicitly below.
        radioButtonAllFunctions->setChecked(true);
        groupBoxEntity->setEnabled(false);
        groupBoxSetting->hide();
        file.replace(QStringLiteral("csv"), QStringLiteral("asm"));
    } else {
        file.replace(QStringLiteral("asm"), QStringLiteral("csv"));
        groupBoxEntity->setEnabled(true);
        // Returning from assembly code leaves whole program selected, so the box stays hidden
        // until the user picks another entity.
        groupBoxSetting->setVisible(!radioButtonAllFunctions->isChecked());
    }
    // A changed text emits textChanged and so validates; no separate call is needed.
    editBoxFile->setText(file);
    AdjustHeight();
}

void CDisassemblyExportDialog::OnButtonSelectFileClicked()
{
    const QString filter = (radioButtonCSV->isChecked() ? QStringLiteral("CSV Files (*.csv)")
                                                        : QStringLiteral("Assembly Code Files (*.s *.asm)"))
        + QStringLiteral(";;All Files (*)");
    const QString chosen = AskSaveFileName(this, GetMainWindowWidget(), QStringLiteral("Export Disassembly Data"),
                                           ExpandedOutputPath(editBoxFile->text()), filter, true);
    // An empty result, as from a cancelled file dialog, keeps the path already entered.
    if (!chosen.isNull() && !chosen.isEmpty())
        editBoxFile->setText(chosen);
    Validate();
}

void CDisassemblyExportDialog::accept()
{
    const QString path = ExpandedOutputPath(editBoxFile->text());
    // Declining to overwrite closes the whole dialog as rejected instead of returning to the form.
    if (QFileInfo(path).isFile() && AskConfirmOverwrite(FileNameOfPath(path)) != 1) {
        reject();
        return;
    }
    m_directory = DirectoryOfPath(path);
    // The destructor saves the settings only when it finds this result.
    SetResult(1);
    CDialog::accept();
}

void CDisassemblyExportDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    editBoxFile->setText(DefaultOutputPath());
    Validate();
    const QFontMetrics metrics(GetApplicationFont(0));
    // The width is 55 digits of the application font, 440 pixels for a digit 8 pixels wide.
    // Centering has to follow because it depends on the final size.
    resize(55 * metrics.horizontalAdvance(QLatin1Char('0')), minimumSizeHint().height());
    CenterWidgetOnParent(this);
    // Started here and not in the constructor, so a dialog that is never shown does no periodic
    // checking.
    m_validateTimer->start();
}

void CDisassemblyExportDialog::hideEvent(QHideEvent* event)
{
    // The timeout handler keeps restarting the timer, so this stop is what ends the cycle.
    m_validateTimer->stop();
    CDialog::hideEvent(event);
}
