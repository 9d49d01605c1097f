/*
 * Lets the user describe a data breakpoint by expression or by address and mask, with an access
 * type, an access size and an optional value match. The widgets are the only store: edits lead to
 * UpdateControls, which builds a record with GetWatchpoint and enables Ok only if that record is
 * valid. The constructor fills the lists, connects the signals and then restores the last inputs,
 * while the destructor saves them. To edit an existing record, a caller uses SetMode(1) and
 * SetWatchpoint after construction, then reads the result back with GetWatchpoint.
 */
#include "views/breakpoints/CWatchpointDialog.h"

#include "commands/ScriptConstants.h"
#include "debuginfo/symbollayer/LocalScope.h"
#include "debuginfo/symbollayer/SymbolQueries.h"
#include "debuginfo/symbollayer/SymbolSearch.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "foundation/NumberParse.h"
#include "symbols/CExpression.h"
#include "symbols/CSymbol.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/WidgetHelpers.h"
#include "commands/BreakpointEnums.h"
#include "commands/breakpoints/BreakpointProperties.h"
#include "commands/breakpoints/WatchpointRecord.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// RestoreSettings and SaveSettings share this group, so the inputs carry over from one dialog
// object to the next.
const QStringList kDataBreakpointDialogGroup{QStringLiteral("AppData"), QStringLiteral("DataBreakpointDialog")};

const char* const kMaskItems[] = {"00000000", "000000FF", "0000FFFF", "00FFFFFF",
                                  "FFFFFFFF", "FFFFFF00", "FFFF0000", "FF000000"};

QComboBox* MaskComboBox(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    // A typed mask is accepted as text but not added to the list. The items are only suggestions.
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const char* item : kMaskItems)
        box->addItem(QLatin1String(item));
    return box;
}

// A hexadecimal field (an optional "0x"); false when it is not a number.
bool ReadHexField(const QString& text, U64* value)
{
    bool ok = false;
    // Base 16 applies without a prefix too, so "20" reads as 32. On failure *value keeps what the
    // caller put there.
    const I64 read = ParseIntegerText(text.trimmed(), 16, &ok);
    if (ok)
        *value = U64(read);
    return ok;
}

void SelectItemOrFirst(QComboBox* box, const QString& text)
{
    // The match is exact and respects case, so "Main" does not find "main". A text that is no
    // longer in the list falls back to the first item.
    const int found = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(found >= 0 ? found : 0);
}

// The names of the current function's locals and of all globals, sorted
// without regard to case.
QStringList WatchableNames()
{
    // Locals and globals are joined before duplicates go, so a local that shares its name with a
    // global is listed once.
    QStringList names = GetSymbolNameList(GetLocalVariableList(true)) + GetSymbolNameList(GetGlobalVariableList());
    names.removeAll(QString());
    names.removeDuplicates();
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

} // namespace

CWatchpointDialog::CWatchpointDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    BuildForm();
    InitDialogStyle(this);
    // GetWatchpoint parses these display texts back into numbers, so each text must stay readable
    // for ParseValueText.
    for (const int type : {AT_READ_ONLY, AT_WRITE_ONLY, AT_READ_WRITE})
        ui.comboBoxAccessType->addItem(AccessTypeDisplayText(type));
    // The order is relied on elsewhere: OnComboBoxExpressionTextChanged selects by index, with 0
    // for any, 1 for byte, 2 for half word and 3 for word.
    for (const int size : {AW_ANY, AW_BYTE, AW_HALF_WORD, AW_WORD})
        ui.comboBoxAccessSize->addItem(AccessSizeDisplayText(size));
    ui.comboBoxExpression->addItems(WatchableNames());
    // Long symbol names would otherwise dictate the dialog's width; a third of the size hint lets
    // the box shrink.
    ui.comboBoxExpression->setMinimumWidth(int(0.33 * ui.comboBoxExpression->sizeHint().width()));

    // These starting values are set before the signals are connected, so they do not run the
    // handlers on a half-prepared form.
    ui.editBoxAddress->setText(QStringLiteral("0"));
    ui.comboBoxAddrMask->setCurrentIndex(0);
    ui.editBoxValue->setText(QStringLiteral("0"));
    ui.comboBoxValueMask->setEditText(QStringLiteral("0"));
    ui.comboBoxExpression->setEditText(QStringLiteral("main"));
    ui.comboBoxAccessType->setCurrentIndex(0);
    ui.comboBoxAccessSize->setCurrentIndex(0);
    ui.radioButtonExpression->setChecked(true);
    ui.frameValue->hide();

    // All four captions get one width, the wider of the two address captions plus 25 pixels, so
    // that the fields behind them line up.
    const int labelWidth = qMax(GetTextWidth(FONT_APP, ui.labelAddress->text()),
                                GetTextWidth(FONT_APP, ui.labelAddrMask->text())) + 25;
    for (QLabel* label : {ui.labelAddress, ui.labelAddrMask, ui.labelValue, ui.labelValueMask})
        label->setFixedWidth(labelWidth);
    // Ok is the default button and has the focus, so Enter confirms the restored inputs at once.
    if (QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok)) {
        ok->setDefault(true);
        ok->setFocus();
    }

    connect(ui.radioButtonExpression, &QRadioButton::toggled, this, &CWatchpointDialog::OnRadioGroupSelectionChanged);
    connect(ui.radioButtonManual, &QRadioButton::toggled, this, &CWatchpointDialog::OnRadioGroupSelectionChanged);
    // clicked fires for user actions only. Setting the box from code, as RestoreSettings does,
    // skips the handler with its resizing and event processing, so such code needs its own
    // UpdateControls call.
    connect(ui.checkBoxIgnoreValue, &QCheckBox::clicked, this, &CWatchpointDialog::OnCheckboxIgnoreValueClicked);
    // The expression box has two handlers, and Qt calls them in the order of connection: this one
    // first adjusts the access size, then OnInputFieldTextChanged checks the form with that size.
    connect(ui.comboBoxExpression, &QComboBox::editTextChanged, this,
            &CWatchpointDialog::OnComboBoxExpressionTextChanged);
    for (QComboBox* box : {ui.comboBoxExpression, ui.comboBoxAddrMask, ui.comboBoxValueMask})
        connect(box, &QComboBox::editTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    for (QComboBox* box : {ui.comboBoxAccessType, ui.comboBoxAccessSize})
        connect(box, &QComboBox::currentTextChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    for (QLineEdit* edit : {ui.editBoxAddress, ui.editBoxValue})
        connect(edit, &QLineEdit::textChanged, this, &CWatchpointDialog::OnInputFieldTextChanged);
    // Restoring runs with the signals connected, so several handlers fire on the way. The
    // UpdateControls call after it settles the final state, including the ignore box, which sends
    // no signal that is handled here.
    RestoreSettings();
    UpdateControls();

    adjustSize();
    // Shrinks to the smallest layout and then widens by 30 percent, so a minimum width of 400
    // becomes 520. This has to follow UpdateControls, because hidden frames do not count towards
    // the hint.
    resize(minimumSizeHint());
    resize(int(1.3 * width()), minimumSizeHint().height());
    // A new dialog starts in the mode for setting a breakpoint; a caller that edits one switches
    // to mode 1 afterwards.
    SetMode(0);
}

CWatchpointDialog::~CWatchpointDialog()
{
    // Runs however the dialog was closed, so cancelled inputs are remembered too. The child
    // widgets can still be read here, as the base class destroys them after this body.
    SaveSettings();
}

void CWatchpointDialog::BuildForm()
{
    setObjectName(QStringLiteral("WatchpointDialog"));
    setWindowTitle(QStringLiteral("Set Data Breakpoint"));
    setWindowIcon(GetIcon(QStringLiteral("watchpoint-add.png")));
    auto* outer = new QVBoxLayout(this);

    ui.groupBoxDataLocation = new QGroupBox(QStringLiteral("Data Location"), this);
    ui.groupBoxDataLocation->setObjectName(QStringLiteral("groupBoxDataLocation"));
    ui.groupBoxDataLocation->setToolTip(QStringLiteral("Data Location"));
    auto* locationLayout = new QVBoxLayout(ui.groupBoxDataLocation);
    auto* radios = new QHBoxLayout;
    ui.radioButtonExpression = new QRadioButton(QStringLiteral("From Expression  "), ui.groupBoxDataLocation);
    ui.radioButtonExpression->setObjectName(QStringLiteral("radioButtonExpression"));
    ui.radioButtonManual = new QRadioButton(QStringLiteral("Manual"), ui.groupBoxDataLocation);
    ui.radioButtonManual->setObjectName(QStringLiteral("radioButtonManual"));
    // The group makes the two radios exclusive, so checking one clears the other.
    ui.buttonGroup = new QButtonGroup(this);
    ui.buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    ui.buttonGroup->addButton(ui.radioButtonExpression);
    ui.buttonGroup->addButton(ui.radioButtonManual);
    radios->addWidget(ui.radioButtonExpression);
    radios->addWidget(ui.radioButtonManual);
    radios->addStretch(1);
    locationLayout->addLayout(radios);

    auto* fields = new QHBoxLayout;
    // The expression and address parts each sit in a frame of their own, so UpdateControls can
    // swap them by showing one and hiding the other.
    ui.frameExpression = new QFrame(ui.groupBoxDataLocation);
    ui.frameExpression->setObjectName(QStringLiteral("frameExpression"));
    auto* expressionLayout = new QHBoxLayout(ui.frameExpression);
    expressionLayout->setContentsMargins(0, 0, 0, 0);
    ui.labelExpression = new QLabel(QStringLiteral("Expression:"), ui.frameExpression);
    ui.labelExpression->setObjectName(QStringLiteral("labelExpression"));
    ui.comboBoxExpression = new QComboBox(ui.frameExpression);
    ui.comboBoxExpression->setObjectName(QStringLiteral("comboBoxExpression"));
    ui.comboBoxExpression->setEditable(true);
    // Free expressions may be typed, but they do not join the list of names.
    ui.comboBoxExpression->setInsertPolicy(QComboBox::NoInsert);
    expressionLayout->addWidget(ui.labelExpression);
    expressionLayout->addWidget(ui.comboBoxExpression, 1);
    fields->addWidget(ui.frameExpression, 1);

    ui.frameAddress = new QFrame(ui.groupBoxDataLocation);
    ui.frameAddress->setObjectName(QStringLiteral("frameAddress"));
    auto* addressLayout = new QHBoxLayout(ui.frameAddress);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    ui.labelAddress = new QLabel(QStringLiteral("Address:"), ui.frameAddress);
    ui.labelAddress->setObjectName(QStringLiteral("labelAddress"));
    ui.editBoxAddress = new QLineEdit(ui.frameAddress);
    ui.editBoxAddress->setObjectName(QStringLiteral("editBoxAddress"));
    ui.labelAddrMask = new QLabel(QStringLiteral("Mask:"), ui.frameAddress);
    ui.labelAddrMask->setObjectName(QStringLiteral("labelAddrMask"));
    ui.comboBoxAddrMask = MaskComboBox(ui.frameAddress, "comboBoxAddrMask");
    addressLayout->addWidget(ui.labelAddress);
    addressLayout->addWidget(ui.editBoxAddress, 1);
    addressLayout->addWidget(ui.labelAddrMask);
    addressLayout->addWidget(ui.comboBoxAddrMask);
    fields->addWidget(ui.frameAddress, 1);
    locationLayout->addLayout(fields);
    outer->addWidget(ui.groupBoxDataLocation);

    ui.groupBoxAccessCondition = new QGroupBox(QStringLiteral("Access Condition"), this);
    ui.groupBoxAccessCondition->setObjectName(QStringLiteral("groupBoxAccessCondition"));
    ui.groupBoxAccessCondition->setToolTip(QStringLiteral("Access Condition"));
    auto* accessLayout = new QHBoxLayout(ui.groupBoxAccessCondition);
    ui.comboBoxAccessType = new QComboBox(ui.groupBoxAccessCondition);
    ui.comboBoxAccessType->setObjectName(QStringLiteral("comboBoxAccessType"));
    ui.frameAccessSize = new QFrame(ui.groupBoxAccessCondition);
    ui.frameAccessSize->setObjectName(QStringLiteral("frameAccessSize"));
    auto* sizeLayout = new QHBoxLayout(ui.frameAccessSize);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    ui.labelAccessSize = new QLabel(QStringLiteral("Access Size:"), ui.frameAccessSize);
    ui.labelAccessSize->setObjectName(QStringLiteral("labelAccessSize"));
    ui.comboBoxAccessSize = new QComboBox(ui.frameAccessSize);
    ui.comboBoxAccessSize->setObjectName(QStringLiteral("comboBoxAccessSize"));
    sizeLayout->addWidget(ui.labelAccessSize);
    sizeLayout->addWidget(ui.comboBoxAccessSize, 1);
    accessLayout->addWidget(ui.comboBoxAccessType, 1);
    accessLayout->addWidget(ui.frameAccessSize, 1);
    outer->addWidget(ui.groupBoxAccessCondition);

    ui.groupBoxValueCondition = new QGroupBox(QStringLiteral("Value Condition"), this);
    ui.groupBoxValueCondition->setObjectName(QStringLiteral("groupBoxValueCondition"));
    ui.groupBoxValueCondition->setToolTip(QStringLiteral("Value Match Condition"));
    ui.groupBoxValueCondition->setWhatsThis(
        QStringLiteral("The breakpoint is only triggered when it's data matches the given value"));
    auto* valueLayout = new QVBoxLayout(ui.groupBoxValueCondition);
    ui.checkBoxIgnoreValue = new QCheckBox(QStringLiteral("Ignored"), ui.groupBoxValueCondition);
    ui.checkBoxIgnoreValue->setObjectName(QStringLiteral("checkBoxIgnoreValue"));
    // The value condition is off by default; the constructor hides frameValue to match.
    ui.checkBoxIgnoreValue->setChecked(true);
    ui.frameValue = new QFrame(ui.groupBoxValueCondition);
    ui.frameValue->setObjectName(QStringLiteral("frameValue"));
    auto* valueFields = new QHBoxLayout(ui.frameValue);
    valueFields->setContentsMargins(0, 0, 0, 0);
    ui.labelValue = new QLabel(QStringLiteral("Value (hex):"), ui.frameValue);
    ui.labelValue->setObjectName(QStringLiteral("labelValue"));
    ui.editBoxValue = new QLineEdit(ui.frameValue);
    ui.editBoxValue->setObjectName(QStringLiteral("editBoxValue"));
    ui.labelValueMask = new QLabel(QStringLiteral("Mask (hex):"), ui.frameValue);
    ui.labelValueMask->setObjectName(QStringLiteral("labelValueMask"));
    ui.comboBoxValueMask = MaskComboBox(ui.frameValue, "comboBoxValueMask");
    valueFields->addWidget(ui.labelValue);
    valueFields->addWidget(ui.editBoxValue, 1);
    valueFields->addWidget(ui.labelValueMask);
    valueFields->addWidget(ui.comboBoxValueMask);
    valueLayout->addWidget(ui.checkBoxIgnoreValue);
    valueLayout->addWidget(ui.frameValue);
    outer->addWidget(ui.groupBoxValueCondition);

    ui.buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &CWatchpointDialog::accept);
    connect(ui.buttonBox, &QDialogButtonBox::rejected, this, &CWatchpointDialog::reject);
    outer->addWidget(ui.buttonBox);

    // The tab order starts at the button box and then follows the form from top to bottom. A new
    // input field has to be entered here at its place.
    QWidget* order[] = {ui.buttonBox,        ui.radioButtonExpression, ui.radioButtonManual,
                        ui.comboBoxExpression, ui.editBoxAddress,     ui.comboBoxAddrMask,
                        ui.comboBoxAccessType, ui.comboBoxAccessSize, ui.checkBoxIgnoreValue,
                        ui.editBoxValue,       ui.comboBoxValueMask};
    // Links each neighbouring pair in turn, which is how Qt expects a chain to be built: 11
    // widgets give 10 calls.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void CWatchpointDialog::RestoreSettings()
{
    // The key strings must match those in SaveSettings letter for letter, odd spellings included;
    // a key that differs would bring back the fallback instead of the saved input.
    const auto get = [](const char* key, const QVariant& fallback) {
        return GetAppSetting(kDataBreakpointDialogGroup, QLatin1String(key), fallback);
    };
    ui.radioButtonManual->setChecked(get("Manual Data Location", false).toBool());
    // Exactly one radio ends up checked. Clearing a checked radio in an exclusive group has no
    // effect, so the choice is made by checking the other one.
    ui.radioButtonExpression->setChecked(!ui.radioButtonManual->isChecked());
    // Only names in the current list come back; a saved free expression gives way to the first
    // item. This must stay ahead of the access size, since a changed expression text makes its
    // handler pick a size, which the saved one then replaces.
    SelectItemOrFirst(ui.comboBoxExpression, get("Symbol Name", QString()).toString());
    ui.checkBoxIgnoreValue->setChecked(get("Ingnore Value Conditon", true).toBool());
    ui.editBoxAddress->setText(get("Address", QStringLiteral("0")).toString());
    // The mask boxes take their saved text as it is, because a typed mask need not be one of the
    // items.
    ui.comboBoxAddrMask->setEditText(get("Address Mask", QStringLiteral("0")).toString());
    SelectItemOrFirst(ui.comboBoxAccessType, get("Access Condition", QString()).toString());
    SelectItemOrFirst(ui.comboBoxAccessSize, get("Access Size", QString()).toString());
    ui.editBoxValue->setText(get("Value", QStringLiteral("0")).toString());
    ui.comboBoxValueMask->setEditText(get("Value Mask", QStringLiteral("FFFFFFFF")).toString());
}

void CWatchpointDialog::SaveSettings() const
{
    // Choices are stored as their visible text, not as indexes, so a list that is reordered or has
    // grown still finds the right item.
    const auto set = [](const char* key, const QVariant& value) {
        SetAppSetting(kDataBreakpointDialogGroup, QLatin1String(key), value);
    };
    set("Manual Data Location", ui.radioButtonManual->isChecked());
    set("Symbol Name", ui.comboBoxExpression->currentText());
    set("Ingnore Value Conditon", ui.checkBoxIgnoreValue->isChecked());
    set("Address", ui.editBoxAddress->text());
    set("Address Mask", ui.comboBoxAddrMask->currentText());
    set("Access Condition", ui.comboBoxAccessType->currentText());
    set("Access Size", ui.comboBoxAccessSize->currentText());
    set("Value", ui.editBoxValue->text());
    set("Value Mask", ui.comboBoxValueMask->currentText());
}

void CWatchpointDialog::SetMode(int mode)
{
    // A value other than 0 or 1 is stored but changes nothing on the form.
    m_mode = mode;
    if (mode == 0) {
        setWindowTitle(QStringLiteral("Set Data Beakpoint"));
        ui.groupBoxDataLocation->setEnabled(true);
    } else if (mode == 1) {
        setWindowTitle(QStringLiteral("Edit Data Breakpoint"));
        // When editing, the location is locked, so only the access and value conditions can be
        // altered by the user.
        ui.groupBoxDataLocation->setEnabled(false);
    }
}

void CWatchpointDialog::SetWatchpoint(const WP& record)
{
    // The record's own expression decides the mode: an empty text means that it was set by
    // address, which selects Manual.
    const QString expression = WatchpointExpressionText(record);
    (expression.isEmpty() ? ui.radioButtonManual : ui.radioButtonExpression)->setChecked(true);
    // Pads with zeros to the target's address width and shows capitals: with 8 digits, 0x2000ab
    // becomes 002000AB. ReadHexField reads it back without a prefix.
    ui.editBoxAddress->setText(QStringLiteral("%1").arg(record.Addr, TargetAddressDigits(), 16, QLatin1Char('0')).toUpper());
    // Unlike in RestoreSettings, an expression missing from the list is kept as free text, because
    // it belongs to the record being shown.
    const int item = ui.comboBoxExpression->findText(expression, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0)
        ui.comboBoxExpression->setCurrentIndex(item);
    else
        ui.comboBoxExpression->setEditText(expression);
    // Set after the expression, whose handler may just have picked a size from the symbol; the
    // record's own width has to win. A width without a matching item leaves the selection alone.
    const int size = ui.comboBoxAccessSize->findText(AccessSizeDisplayText(record.AccessWidth));
    if (size >= 0)
        ui.comboBoxAccessSize->setCurrentIndex(size);
    const int type = ui.comboBoxAccessType->findText(AccessTypeDisplayText(record.AccessType));
    if (type >= 0)
        ui.comboBoxAccessType->setCurrentIndex(type);
    // The texts may have been equal to the old ones, in which case no signal fired, so the form is
    // brought up to date explicitly.
    UpdateControls();
}

// Builds the record from the widgets without changing them, so UpdateControls can call it on every
// edit just to test the input. Unusable input gives InvalidWatchpoint().
WP CWatchpointDialog::GetWatchpoint() const
{
    const I64 type = ParseValueText(ui.comboBoxAccessType->currentText());
    // The type must fit in 0 to 255; a negative parse result is refused here as well.
    if (type < 0 || type > 255)
        return InvalidWatchpoint();
    I64 size = ParseValueText(ui.comboBoxAccessSize->currentText());
    // An unreadable size is not an error, unlike the type: it widens to any size.
    if (size < 0)
        size = AW_ANY;
    // With the value ignored, these defaults stand: match 0 and a mask of 64 one bits. The hidden
    // fields are not parsed, so bad text in them cannot block Ok.
    U64 match = 0;
    U64 valueMask = ~U64(0);
    if (!ui.checkBoxIgnoreValue->isChecked()) {
        if (!ReadHexField(ui.editBoxValue->text(), &match) || !ReadHexField(ui.comboBoxValueMask->currentText(), &valueMask))
            return InvalidWatchpoint();
        // Keeps the low 32 bits, so 123456789 in hex becomes 23456789.
        match &= 0xFFFFFFFFu;
    }
    // Returns before the address fields are read, so leftover text in the hidden address frame has
    // no effect in expression mode.
    if (ui.radioButtonExpression->isChecked())
        return MakeWatchpointOnSymbol(ui.comboBoxExpression->currentText(), BP_STATE_ON, AT_TYPES(type),
                                      AW_WIDTHS(size), U32(match), valueMask);
    U64 address = 0;
    U64 mask = 0;
    if (!ReadHexField(ui.editBoxAddress->text(), &address) || !ReadHexField(ui.comboBoxAddrMask->currentText(), &mask))
        return InvalidWatchpoint();
    // Starts from the invalid record and then sets the fields that make it a real one. Address and
    // mask are cut to 32 bits like the match value.
    WP record = InvalidWatchpoint();
    record.Addr = address & 0xFFFFFFFFu;
    record.AddrMask = mask & 0xFFFFFFFFu;
    record.Data = match;
    record.DataMask = valueMask;
    record.State = BP_STATE_ON;
    record.ErrorCode = 0;
    record.InTable = 1;
    record.AccessType = AT_TYPES(type);
    record.AccessWidth = AW_WIDTHS(size);
    // Ends the expression at its first character, so the record is placed by its address alone.
    record.Expression[0] = 0;
    return record;
}

void CWatchpointDialog::UpdateControls()
{
    const bool manual = ui.radioButtonManual->isChecked();
    ui.frameAddress->setVisible(manual);
    ui.frameExpression->setVisible(!manual);
    ui.frameValue->setVisible(!ui.checkBoxIgnoreValue->isChecked());
    // Ok follows the record that GetWatchpoint would return now, so the dialog cannot be accepted
    // through it with input that IsWatchpointValid refuses.
    if (QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(IsWatchpointValid(GetWatchpoint()));
}

void CWatchpointDialog::OnRadioGroupSelectionChanged()
{
    UpdateControls();
}

void CWatchpointDialog::OnInputFieldTextChanged()
{
    UpdateControls();
}

void CWatchpointDialog::OnCheckboxIgnoreValueClicked()
{
    // Painting is held back while the value frame appears or goes and the window changes height,
    // which avoids showing the steps in between.
    setUpdatesEnabled(false);
    UpdateControls();
    // Lets the layout take in the changed visibility before minimumSizeHint is read; otherwise the
    // old height could be used. User input is excluded, so another click cannot enter this handler
    // midway.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Only the height follows the content; a width chosen by the user stays.
    resize(width(), minimumSizeHint().height());
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    setUpdatesEnabled(true);
}

void CWatchpointDialog::OnComboBoxExpressionTextChanged()
{
    const QString text = ui.comboBoxExpression->currentText().trimmed();
    if (text.isEmpty())
        return;
    CExpression expression;
    // This runs on each change of the text, so half-typed expressions are normal. Failure at
    // either step silently leaves the access size as it is.
    if (expression.Compile(text) != 0 || expression.Evaluate(ExpressionContext::Current()) < 0)
        return;
    const CSymbol result = expression.GetResult();
    // A result with an all-ones address is passed over, as there is no location to take a size
    // from.
    if (!result.IsValid() || result.GetAddress() == ~U64(0))
        return;
    const U64 size = result.GetByteSize();
    // Turns the byte size into a list index. Sizes 0 to 3 are used directly, so 3 bytes select
    // word, and 4 also gives index 3. Anything larger, such as an 8-byte value or a big array,
    // selects index 0, any size.
    ui.comboBoxAccessSize->setCurrentIndex(size <= 3 ? int(size) : size == 4 ? 3 : 0);
}

void CWatchpointDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Centred when shown rather than in the constructor, because only by then are the final size
    // and the parent's position known.
    CenterWidgetOnParent(this);
}
