// The hex editor's frame: its form (actions, tool bar, text view, scroll
// bar), timers, persistent settings, the address box list, the view buffer
// and the writing of typed bytes.
#include "views/memory/hexedit/CHexEditor.h"

#include "ui/AppIcons.h"
#include "views/memory/hexedit/CEditOverlay.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCompleter>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstring>

namespace {

// The address width and the highest address are shared by all editors in the process and have to
// change together: the highest address is the largest value that fits the width.
// SetHexAddressBytes keeps the pair in step.
int gHexAddressBytes = 4;
U64 gHexHighestAddress = 0xFFFFFFFFull;

// The order is a contract: LoadSettings, ApplyLoadedSetting and SaveSettings match values to keys
// by position, and a host callback gets the list in this order too. A new key goes at the end,
// with a value or a case added in each of the three.
const QString kHexSettingKeys =
    QStringLiteral("Base Address,Bytes Per Item,Access Width,Show Toolbar,Address Box Items,Last Input Text");

// Base 16 takes the text with or without a 0x prefix, so "1f" and "0x1F" both pass. Empty text,
// other characters and values beyond 64 bits fail.
bool IsHexNumberText(const QString& text)
{
    bool ok = false;
    text.trimmed().toULongLong(&ok, 16);
    return ok;
}

// "0x1f" becomes "0x1F"; text without the prefix is only upper-cased.
QString NormaliseHexText(QString text)
{
    // The prefix comes off before upper-casing so that its x stays small. The test is
    // case-sensitive, so "0X1f" takes the other path and becomes "0X1F".
    if (text.startsWith(QLatin1String("0x"))) {
        text.remove(QLatin1String("0x"));
        return QLatin1String("0x") + text.toUpper();
    }
    return text.toUpper();
}

} // namespace

// Texts and intervals are parallel lists: the index chosen in the rate box selects the entry in
// both. The last entry is off, with interval 0, and CreateRefreshRateBox relies on it being last.
const QStringList CHexEditor::kRefreshRateTexts = {
    QStringLiteral(" 100 ms"), QStringLiteral(" 200 ms"), QStringLiteral(" 500 ms"), QStringLiteral(" 1 s"),
    QStringLiteral(" 2 s"),    QStringLiteral(" 5 s"),    QStringLiteral(" off")};
const int CHexEditor::kRefreshRateIntervals[7] = {100, 200, 500, 1000, 2000, 5000, 0};

int HexAddressBytes()
{
    return gHexAddressBytes;
}

U64 HexHighestAddress()
{
    return gHexHighestAddress;
}

void SetHexAddressBytes(int bytes)
{
    // An unsupported width falls back to 4 bytes instead of being refused.
    if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
        bytes = 4;
    gHexAddressBytes = bytes;
    // Eight bytes need their own case, since shifting a 64-bit value by 64 is undefined. For 2
    // bytes the result is (1 << 16) - 1 = 0xFFFF.
    gHexHighestAddress = bytes == 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
}

QString HexAddressText(U64 address)
{
    // Bits above the address width are cut off, then the digits are padded to two per byte. With
    // 4-byte addresses 0x1F gives "0x0000001F"; with 2-byte addresses 0x12345678 gives "0x5678".
    const U64 cut = gHexAddressBytes == 8 ? address : address & gHexHighestAddress;
    return QStringLiteral("0x") + QString::number(cut, 16).toUpper().rightJustified(2 * gHexAddressBytes, u'0');
}

// ---------------------------------------------------------------- Construction

CHexEditor::CHexEditor(QWidget* parent, Qt::WindowFlags flags, const QString& name,
                       const HexEditorHostCallbacks& host)
    : QMainWindow(parent, flags)
    , m_host(host)
{
    // QMainWindow makes itself a window whatever the flags say; inside a
    // host window it must be a plain child, or showing it would activate it
    // and take the host's shortcuts away.
    if (parent && !(flags & Qt::Window))
        setWindowFlags(flags);
    // The name is also the settings group, so it must be set before LoadSettings runs, and two
    // editors with the same name share their stored settings.
    setObjectName(name);
    // The order matters: InitForm creates the widgets that the following calls use, and the
    // defaults are set before LoadSettings so that stored values replace them.
    InitForm();
    ConnectSignals();
    SetFont(font());
    SetAccessWidth(0);
    ClearSelection();
    InvalidateCache();
    LoadSettings();
    UpdateWindowTitle();
}

CHexEditor::~CHexEditor()
{
    // Bytes typed in the last half second still reach the target.
    FlushPendingWrites();
    // The child widgets still exist here, because Qt deletes them in the base class destructor, so
    // the tool bar state and the address list can still be read.
    SaveSettings();
}

// Builds one action owned by the editor. An empty shortcut or a null icon leaves that property
// unset. The action is not attached to any widget here; InitForm does that.
QAction* CHexEditor::NewAction(const char* name, const QString& text, const QString& tip, const QString& statusTip,
                               const QString& shortcut, const char* icon, bool checkable)
{
    auto* action = new QAction(text, this);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(tip);
    action->setStatusTip(statusTip);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    // The shortcut acts while the focus is in the editor or one of its children, so several
    // editors in one window can use the same keys without ambiguity.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (icon)
        action->setIcon(GetIcon(QLatin1String(icon)));
    action->setCheckable(checkable);
    return action;
}

void CHexEditor::CreateActions()
{
    const auto same = [](const char* t) { return QString::fromLatin1(t); };
    pActionMemoryView1ByteItems = NewAction("pActionMemoryView1ByteItems", same("Display &1 Byte Items"),
                                            same("Display 1 Byte Items"), same("Display 1 Byte Items"),
                                            same("Ctrl+1"), "notification-counter.png", true);
    pActionMemoryView2ByteItems = NewAction("pActionMemoryView2ByteItems", same("Display &2 Byte Items"),
                                            same("Display 2 Byte Items"), same("Display 2 Byte Items"),
                                            same("Ctrl+2"), "notification-counter-02.png", true);
    pActionMemoryView4ByteItems = NewAction("pActionMemoryView4ByteItems", same("Display &4 Byte Items"),
                                            same("Display 4 Byte Items"), same("Display 4 Byte Items"),
                                            same("Ctrl+3"), "notification-counter-04.png", true);
    pActionMemoryView8ByteItems = NewAction("pActionMemoryView8ByteItems", same("Display &8 Byte Items"),
                                            same("Display 8 Byte Items"), same("Display 8 Byte Items"),
                                            same("Ctrl+4"), "notification-counter-08.png", true);
    // The access width actions use one text for label, tip and status line, have no shortcut and
    // are checkable.
    const auto access = [&](const char* name, const char* text, const char* icon) {
        return NewAction(name, same(text), same(text), same(text), QString(), icon, true);
    };
    pActionMemoryAccess1ByteItems =
        access("pActionMemoryAccess1ByteItems", "Access 1 Byte Items", "notification-counter-blue.png");
    pActionMemoryAccess2ByteItems =
        access("pActionMemoryAccess2ByteItems", "Access 2 Byte Items", "notification-counter-02-blue.png");
    pActionMemoryAccess4ByteItems =
        access("pActionMemoryAccess4ByteItems", "Access 4 Byte Items", "notification-counter-04-blue.png");
    pActionMemoryAccess8ByteItems =
        access("pActionMemoryAccess8ByteItems", "Access 8 Byte Items", "notification-counter-08-blue.png");
    pActionMemoryAccessWidthAuto =
        access("pActionMemoryAccessWidthAuto", "Automatic Access Width", "notification-counter-0-blue.png");
    pActionMemoryFill = NewAction("pActionMemoryFill", same("&Fill..."), same("Fill Memory Area"),
                                  same("Fill Memory Area"), same("Ctrl+I"), "document--pencil.png", false);
    pActionMemoryLoad = NewAction("pActionMemoryLoad", same("&Load..."), same("Load Memory Data from File"),
                                  same("Load Memory Data from File"), same("Ctrl+L"), "drive-upload.png", false);
    pActionMemorySave = NewAction("pActionMemorySave", same("Sav&e..."), same("Save Memory Data to File"),
                                  same("Save Memory Data to File"), same("Ctrl+E"), "drive-download.png", false);
    pActionMemoryGoto = NewAction("pActionMemoryGoto", same("&Go To..."), same("Go To Memory Location"),
                                  same("Go To Memory Location"), same("Ctrl+G"), "go-to.png", false);
    pActionMemoryAutoRefresh =
        NewAction("pActionMemoryAutoRefresh", same("Periodic &Refresh..."), same("Set Auto Refresh Interval"),
                  same("Set Auto Refresh Interval"), same("Ctrl+R"), "clock-select.png", false);
    pActionMemoryShowToolbar = NewAction("pActionMemoryShowToolbar", same("&Toolbar"), same("Show/Hide Toolbar"),
                                         same("Toggles the Memory Window Toolbar"), QString(), nullptr, true);
    // Like the others, Copy acts only where the editor has the focus: inside
    // the main window a window-wide Ctrl+C would clash with every other
    // window's copy.
    pActionMemoryCopy = NewAction("pActionMemoryCopy", same("&Copy"), same("Copy"), same("Copy"), same("Ctrl+C"),
                                  nullptr, false);
    pActionMemoryPaste = NewAction("pActionMemoryPaste", same("&Paste"), same("Paste"), same("Paste"),
                                   same("Ctrl+V"), nullptr, false);
    pActionMemoryCopyText = NewAction("pActionMemoryCopyText", same("Copy &Text"), same("Copy Text"),
                                      same("Copy As Text"), QString(), nullptr, false);
    pActionMemoryCopyHex = NewAction("pActionMemoryCopyHex", same("Copy &Hex"), same("Copy Hex"), same("Copy Hex"),
                                     QString(), nullptr, false);
    pActionMemoryCopyBinary = NewAction("pActionMemoryCopyBinary", same("Copy &Binary"), same("Copy Binary"),
                                        same("Copy Raw Binary Data"), QString(), nullptr, false);
    pActionMemoryCopyIntList =
        NewAction("pActionMemoryCopyIntList", same("Copy Hex As C &Initializer"), same("Copy Hex as C &Initializer"),
                  same("Copy As C Initializer"), QString(), nullptr, false);
    pActionMemoryGoBack = NewAction("pActionMemoryGoBack", same("&Go Back"), same("Return to previous address"),
                                    same("Return to previous address"), same("Alt+Left"), "go-back.png", false);
    pActionMemoryShowData = NewAction("pActionMemoryShowData", same("&Show Data"), same("Show Data"),
                                      same("Show Data"), same("Ctrl+T"), "document-binary.png", false);
    pActionMemoryShowDasm = NewAction("pActionMemoryShowDasm", same("&Show Disassembly"), same("Show Disassembly"),
                                      same("Show Disassembly"), same("Ctrl+D"), "document-block.png", false);
    pActionMemoryShowSrc = NewAction("pActionMemoryShowSrc", same("&Show Source"), same("Show Source"),
                                     same("Show Source"), same("Ctrl+U"), "document-attribute-c.png", false);
    // This matches the item size of 1 that LoadSettings uses as its default. ConnectSignals has
    // not run yet, so the check reaches no handler of the editor.
    pActionMemoryView1ByteItems->setChecked(true);
}

void CHexEditor::InitForm()
{
    resize(555, 396);
    setWindowTitle(QStringLiteral("Form"));
    setContextMenuPolicy(Qt::CustomContextMenu);
    CreateActions();

    m_centralWidget = new QWidget(this);
    m_centralWidget->setObjectName(QStringLiteral("pCentralWidget"));
    m_layout = new QHBoxLayout(m_centralWidget);
    m_layout->setObjectName(QStringLiteral("pHLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);

    pTextEditor = new QPlainTextEdit(m_centralWidget);
    pTextEditor->setObjectName(QStringLiteral("pTextEditor"));
    pTextEditor->setFont(QFont(QStringLiteral("Courier"), 9));
    pTextEditor->viewport()->setCursor(Qt::IBeamCursor);
    pTextEditor->setFocusPolicy(Qt::StrongFocus);
    pTextEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    pTextEditor->setFrameShape(QFrame::Box);
    pTextEditor->setFrameShadow(QFrame::Sunken);
    // The view's own scroll bars stay off because the separate pScrollBar next to it takes their
    // place.
    pTextEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pTextEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pTextEditor->setReadOnly(true);
    // Qt's own caret and text selection are switched off; the editor keeps its own state in
    // m_cursor and m_selection.
    pTextEditor->setTextInteractionFlags(Qt::NoTextInteraction);
    pTextEditor->setMinimumWidth(25 * m_charWidth);
    pTextEditor->setAcceptDrops(true);
    pTextEditor->viewport()->setAcceptDrops(true);
    // Qt no longer clears the viewport before a paint event, so the painting code has to cover
    // every pixel of the area it is asked to draw, or old content stays visible.
    pTextEditor->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    pTextEditor->document()->setDocumentMargin(m_margin);
    QPalette palette = pTextEditor->palette();
    // The disabled background takes the normal colour, so the view does not turn grey when it is
    // disabled.
    palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Normal, QPalette::Base));
    pTextEditor->setPalette(palette);

    pScrollBar = new QScrollBar(Qt::Vertical, m_centralWidget);
    pScrollBar->setObjectName(QStringLiteral("pScrollBar"));
    pScrollBar->setRange(0, 100);
    m_layout->addWidget(pTextEditor);
    m_layout->addWidget(pScrollBar);
    setCentralWidget(m_centralWidget);
    // Giving the focus to the editor passes it to the text view, which is where keys are typed.
    setFocusProxy(pTextEditor);

    pToolBar = new QToolBar(this);
    pToolBar->setObjectName(QStringLiteral("pToolBar"));
    pToolBar->setMovable(false);
    pToolBar->setIconSize(QSize(16, 16));
    pToolBar->setMaximumHeight(24);
    pToolBar->setAutoFillBackground(true);
    addToolBar(Qt::TopToolBarArea, pToolBar);
    pToolBar->addAction(pActionMemoryGoBack);
    pToolBar->addSeparator();
    for (QAction* a : {pActionMemoryView1ByteItems, pActionMemoryView2ByteItems, pActionMemoryView4ByteItems,
                       pActionMemoryView8ByteItems, pActionMemoryAccess1ByteItems, pActionMemoryAccess2ByteItems,
                       pActionMemoryAccess4ByteItems, pActionMemoryAccess8ByteItems, pActionMemoryAccessWidthAuto,
                       pActionMemoryFill, pActionMemoryLoad, pActionMemorySave})
        pToolBar->addAction(a);
    pActionMemoryShowToolbar->setChecked(false);

    // The box is a child of the viewport, so its position is in viewport coordinates, and
    // CEditOverlay::CloseByKey gives the focus back to that parent.
    m_overlay = new CEditOverlay(pTextEditor->viewport());

    // A shortcut with a widget context works through the widgets its action is added to. Adding
    // the actions to the editor itself keeps the keys working for those that have no tool button
    // and while the tool bar is hidden.
    addActions({pActionMemoryGoto, pActionMemoryShowData, pActionMemoryShowDasm, pActionMemoryShowSrc,
                pActionMemoryView1ByteItems, pActionMemoryView2ByteItems, pActionMemoryView4ByteItems,
                pActionMemoryView8ByteItems, pActionMemoryAccess1ByteItems, pActionMemoryAccess2ByteItems,
                pActionMemoryAccess4ByteItems, pActionMemoryAccess8ByteItems, pActionMemoryAccessWidthAuto,
                pActionMemoryFill, pActionMemorySave, pActionMemoryLoad, pActionMemoryAutoRefresh,
                pActionMemoryShowToolbar, pActionMemoryCopy, pActionMemoryPaste, pActionMemoryCopyText,
                pActionMemoryCopyHex, pActionMemoryCopyBinary, pActionMemoryCopyIntList, pActionMemoryGoBack});

    AutoUpdateTimer = new QTimer(this);
    // Interval 0 stands for off in the rate list. The timer is not started here; a running Qt
    // timer with interval 0 would fire on every pass of the event loop.
    AutoUpdateTimer->setInterval(0);
    m_autoScrollTimer = new QTimer(this);
    m_autoScrollTimer->setInterval(20);
    // Both 500 ms timers are single-shot, and starting one again restarts its wait, so a burst of
    // events can end in one timeout. For EditUpdateTimer that timeout writes the collected typed
    // bytes.
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setInterval(500);
    m_resizeTimer->setSingleShot(true);
    EditUpdateTimer = new QTimer(this);
    EditUpdateTimer->setInterval(500);
    EditUpdateTimer->setSingleShot(true);

    // The address box goes in front of the first existing tool bar action, so the tool bar must be
    // filled before this call. The tab order below needs both boxes to exist.
    CreateAddressBox();
    CreateRefreshRateBox();
    // Tab runs from the address box through the tool buttons to the rate box.
    QWidget* previous = pAddressBox;
    for (QAction* a : pToolBar->actions()) {
        // Separators and labels are not buttons and are skipped. TabFocus lets the Tab key reach a
        // button, while a click on it leaves the focus where it was, for example in the text view.
        if (QWidget* w = pToolBar->widgetForAction(a); w && qobject_cast<QAbstractButton*>(w)) {
            w->setFocusPolicy(Qt::TabFocus);
            setTabOrder(previous, w);
            previous = w;
        }
    }
    setTabOrder(previous, pRefreshRateBox);
    pToolBar->setFocusProxy(pAddressBox);
}

void CHexEditor::CreateAddressBox()
{
    pAddressBox = new QComboBox(pToolBar);
    pAddressBox->setObjectName(QStringLiteral("pAddressBox"));
    pAddressBox->setEditable(true);
    pAddressBox->setFrame(false);
    // The combo box must not add entries by itself: AddAddressToHistory decides on order,
    // duplicates and length.
    pAddressBox->setInsertPolicy(QComboBox::NoInsert);
    pAddressBox->setMinimumContentsLength(7);
    pAddressBox->setDuplicatesEnabled(false);
    // Qt's default completer for an editable combo box ignores case; this setting completes typed
    // text to entries of the same case.
    if (QCompleter* completer = pAddressBox->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
    // Each widget is inserted before the same action, so they end up in call order: label, box,
    // spacer. On an empty tool bar value(0) gives null and the box is simply appended.
    QAction* first = pToolBar->actions().value(0);
    if (first) {
        pToolBar->insertWidget(first, new QLabel(QStringLiteral(" Go To:  "), pToolBar));
        pToolBar->insertWidget(first, pAddressBox);
        pToolBar->insertWidget(first, new QLabel(QStringLiteral(" "), pToolBar));
    } else {
        pToolBar->addWidget(pAddressBox);
    }
    // The flag is lowered again in SetAddressBoxItems while the list is being rebuilt, to tell
    // those changes from a user's choice.
    m_addrBoxReady = true;
}

void CHexEditor::CreateRefreshRateBox()
{
    pRefreshRateBox = new QComboBox(pToolBar);
    pRefreshRateBox->setObjectName(QStringLiteral("pRefreshRateBox"));
    pRefreshRateBox->addItems(kRefreshRateTexts);
    pRefreshRateBox->setFrame(false);
    pRefreshRateBox->setEditable(false);
    // The index is set to off before the signal is connected, so building the box does not call
    // the rate handler.
    pRefreshRateBox->setCurrentIndex(int(kRefreshRateTexts.size()) - 1);
    connect(pRefreshRateBox, &QComboBox::currentIndexChanged, this, &CHexEditor::OnComboBoxRefreshRateIndexChanged);
    // The tool bar wraps each widget in an action, and a widget in a tool bar is shown or hidden
    // through that action, so both are kept.
    m_refreshLabelAction = pToolBar->addWidget(new QLabel(QStringLiteral(" Periodic Refresh: "), pToolBar));
    m_refreshBoxAction = pToolBar->addWidget(pRefreshRateBox);
}

// The overlay and the window get the font as given, while the text view gets a fixed-pitch
// variant. The row and column metrics come from that variant, so a call here must be followed by a
// full repaint, as cached rows were laid out for the old cell size.
void CHexEditor::SetFont(const QFont& font)
{
    QMainWindow::setFont(font);
    if (m_overlay)
        m_overlay->setFont(font);
    QFont fixed = font;
    fixed.setFixedPitch(true);
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setHintingPreference(QFont::PreferFullHinting);
    pTextEditor->setFont(fixed);
    const QFontMetrics metrics(fixed);
    m_lineHeight = std::max(1, metrics.height());
    // The width of one digit serves as the column width, which holds because the pitch is fixed.
    // The lower bound of 1 keeps the cell size from becoming zero.
    m_charWidth = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    pToolBar->setFixedHeight(QFontMetrics(font).height() + 11);
    RepaintAll();
}

void CHexEditor::SetToolbarVisible(bool on)
{
    // Setting the check mark here keeps the menu entry in step when the call comes from the stored
    // settings and not from the action.
    pActionMemoryShowToolbar->setChecked(on);
    pToolBar->setVisible(on);
    Refresh();
}

void CHexEditor::UpdateAddressBoxWidth()
{
    pAddressBox->setMinimumWidth(24 * QFontMetrics(pAddressBox->font()).horizontalAdvance(QLatin1Char('0')));
}

// Picks the range to offer: the selection if there is one, else from the cursor to the end of the
// view, else the whole view. With a view of 0x80 bytes at 0x100 and the cursor at 0x130, the
// result is start 0x130 and size 0x50.
void CHexEditor::GetDefaultRange(U64* start, U64* size) const
{
    const U64 view = BytesPerView();
    if (m_selection.length != 0) {
        *start = std::min(m_selection.anchor, m_selection.end);
        *size = m_selection.length;
    } else if (m_cursor.address >= m_view.address && m_cursor.address - m_view.address < view) {
        *start = m_cursor.address;
        *size = m_view.address + view - m_cursor.address;
    } else {
        *start = m_view.address;
        *size = view;
    }
}

// The second argument is the level: 1 for information, 2 in LogWarning. Without a host log
// callback the text is dropped.
void CHexEditor::LogInfo(const QString& text) const
{
    if (m_host.log)
        m_host.log(text, 1);
}

void CHexEditor::LogWarning(const QString& text) const
{
    if (m_host.log)
        m_host.log(text, 2);
}

void CHexEditor::HideEditOverlay()
{
    if (m_overlay && m_overlay->isVisible()) {
        // The fields are cleared before hiding because the overlay's hideEvent can emit Closed at
        // once. The receiver then finds an edit that was not accepted, with no result text and
        // address 0.
        m_overlay->Accepted = 0;
        m_overlay->Result.clear();
        m_overlay->ItemAddress = 0;
        m_overlay->hide();
    }
}

void CHexEditor::RepaintAll()
{
    MarkAllRowsDirty();
    RequestRepaint();
}

// ---------------------------------------------------------------- Settings

void CHexEditor::LoadSettings()
{
    const QStringList keys = kHexSettingKeys.split(QLatin1Char(','));
    QList<QVariant> values;
    // A host callback replaces QSettings completely, so the defaults below do not apply to it; it
    // has to supply its own.
    if (m_host.loadSetting) {
        m_host.loadSetting(objectName(), keys, values);
    } else {
        QSettings store;
        store.beginGroup(QStringLiteral("AppData"));
        store.beginGroup(objectName());
        values << store.value(keys[0], qulonglong(0)) << store.value(keys[1], 1) << store.value(keys[2], 0)
               << store.value(keys[3], true) << store.value(keys[4], QStringList()) << store.value(keys[5], "0");
        store.endGroup();
        store.endGroup();
    }
    // The values are applied in key order, the view address before the item size. If the host
    // returned too few, value(i) gives an invalid QVariant, which converts to 0, false or an empty
    // list or text.
    for (int i = 0; i < keys.size(); ++i)
        ApplyLoadedSetting(i, values.value(i));
}

void CHexEditor::ApplyLoadedSetting(int index, const QVariant& value)
{
    // The index is the key's position in kHexSettingKeys.
    switch (index) {
    case 0:
        MoveViewTo(value.toULongLong());
        break;
    case 1:
        SetBytesPerItem(int(value.toUInt()));
        break;
    case 2:
        SetAccessWidth(int(value.toUInt()));
        break;
    case 3:
        SetToolbarVisible(value.toBool());
        break;
    case 4:
        SetAddressBoxItems(value.toStringList());
        break;
    case 5:
        LastInputText = value.toString();
        break;
    default:
        break;
    }
}

void CHexEditor::SaveSettings()
{
    const QStringList keys = kHexSettingKeys.split(QLatin1Char(','));
    // The values stand in the order of kHexSettingKeys. The address is stored as qulonglong, the
    // type LoadSettings uses for its default and reads back.
    const QList<QVariant> values = {QVariant::fromValue<qulonglong>(m_view.address), m_bytesPerItem,
                                    m_accessWidth, pActionMemoryShowToolbar->isChecked(),
                                    GetAddressBoxItems(), LastInputText};
    // As in loading, a host callback takes over completely and QSettings is left untouched.
    if (m_host.saveSetting) {
        m_host.saveSetting(objectName(), keys, values);
        return;
    }
    QSettings store;
    store.beginGroup(QStringLiteral("AppData"));
    store.beginGroup(objectName());
    for (int i = 0; i < keys.size(); ++i)
        store.setValue(keys[i], values[i]);
    store.endGroup();
    store.endGroup();
}

// ---------------------------------------------------------------- Address box list

void CHexEditor::AddAddressToHistory(QString text)
{
    // Normalising first lets "0x1f" and "0x1F" count as the same entry. Text that is not a
    // hexadecimal number is kept as typed.
    if (IsHexNumberText(text))
        text = NormaliseHexText(text);
    pAddressBox->setEditText(text);
    QStringList items = GetAddressBoxItems();
    // The list holds the latest entry first. Adding "0x20" to "0x10", "0x20" gives "0x20", "0x10".
    // Removing the old copy already frees a place, so the oldest of ten entries is dropped only
    // for a text that is new.
    if (items.contains(text))
        items.removeAll(text);
    else if (items.size() >= 10)
        items.removeLast();
    items.prepend(text);
    SetAddressBoxItems(items);
    pAddressBox->setEditText(text);
}

void CHexEditor::SetAddressBoxItems(const QStringList& items)
{
    if (!pAddressBox)
        return;
    m_addrBoxReady = false;
    // Clearing an editable combo box also empties its edit field, and the first item added becomes
    // the current one and fills it. The typed text is therefore saved here and put back after the
    // loop.
    const QString edit = pAddressBox->currentText();
    pAddressBox->clear();
    for (const QString& item : items)
        pAddressBox->addItem(IsHexNumberText(item) ? NormaliseHexText(item) : item);
    pAddressBox->setEditText(edit);
    m_addrBoxReady = true;
}

QStringList CHexEditor::GetAddressBoxItems() const
{
    QStringList items;
    if (pAddressBox) {
        for (int i = 0; i < pAddressBox->count(); ++i)
            items << pAddressBox->itemText(i);
    }
    return items;
}

QString CHexEditor::GetAddressBoxText() const
{
    return pAddressBox ? pAddressBox->currentText() : QString();
}

// ---------------------------------------------------------------- Typed bytes

void CHexEditor::MergePendingWrites(QList<Block>& blocks)
{
    // A stable sort keeps typing order, so the last typed value of a byte wins.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const Block& a, const Block& b) { return a.address < b.address; });
    QList<Block> runs;
    for (const Block& block : std::as_const(blocks)) {
        const U64 end = block.address + block.size();
        // A block that overlaps the current run or directly follows it joins it; a gap starts a
        // new run. With two bytes at 0x10, one at 0x11 and one at 0x13, the first run ends before
        // 0x12, so 0x11 joins and 0x13 starts a second run. Fewer runs mean fewer target writes.
        if (!runs.isEmpty() && block.address <= runs.last().address + runs.last().size()) {
            Block& run = runs.last();
            const U64 runEnd = run.address + run.size();
            // The run grows by just the part that sticks out past its end; a block lying inside it
            // changes bytes but not the length. The zeros are placeholders that the copy below
            // overwrites.
            if (end > runEnd)
                run.data.append(QByteArray(qsizetype(end - runEnd), '\0'));
            std::memcpy(run.data.data() + (block.address - run.address), block.data.constData(),
                        size_t(block.size()));
        } else {
            runs.append(Block{block.address, block.data, QByteArray()});
        }
    }
    blocks = runs;
}

void CHexEditor::OnEditUpdateTimerTimeout()
{
    FlushPendingWrites();
}

void CHexEditor::FlushPendingWrites()
{
    // A flush can also come from outside the timer, as in the destructor; stopping the timer
    // avoids a second, needless timeout.
    EditUpdateTimer->stop();
    QList<Block> blocks = m_pending;
    // The list is emptied before the first write, so a flush started during a write cannot send
    // the same bytes again, and bytes typed meanwhile collect in a fresh list.
    m_pending.clear();
    MergePendingWrites(blocks);
    for (const Block& block : std::as_const(blocks)) {
        // A failed run does not stop the loop: the remaining runs are still written, and the
        // failed bytes are not queued again.
        if (WriteTargetMem(block.address, block.size(), reinterpret_cast<const U8*>(block.data.constData())) < 0) {
            // WriteTargetMem has said so already.
        }
    }
}

// ---------------------------------------------------------------- View buffer

void CHexEditor::BufferReset()
{
    // The length stays as it is. A zero in the data says nothing by itself; the matching state
    // marks the byte as not yet known.
    const qsizetype n = m_view.data.size();
    m_view.data.fill('\0', n);
    m_view.states.fill(char(BYTE_UNKNOWN), n);
}

void CHexEditor::BufferResize(U64 size)
{
    // Data and states must keep the same length, since the other buffer methods use one offset for
    // both. The old content is discarded, while the view address stays.
    m_view.data.resize(qsizetype(size));
    m_view.states.resize(qsizetype(size));
    BufferReset();
}

// Moves the buffer's window and keeps the bytes that stay in view, so just the newly exposed ones
// need reading. With 0x40 bytes at 0x100 and a delta of 0x10, the last 0x30 bytes move to the
// front, the address becomes 0x110 and the final 0x10 bytes become unknown.
void CHexEditor::BufferScroll(I64 delta)
{
    const U64 size = m_view.size();
    if (delta == 0 || size == 0)
        return;
    U64 n = U64(delta < 0 ? -delta : delta);
    // One call moves the window by at most its own length; at that limit nothing is kept and the
    // whole buffer becomes unknown.
    n = std::min(n, size);
    // The start may not pass the highest address or go below 0: from address 8 a delta of -0x10
    // moves by 8. The inner minimum makes the room 0 when the address already lies above the
    // highest one, where the subtraction would wrap.
    if (delta > 0)
        n = std::min(n, HexHighestAddress() - std::min(HexHighestAddress(), m_view.address));
    else
        n = std::min(n, m_view.address);
    if (n == 0)
        return;
    const U64 keep = size - n;
    char* data = m_view.data.data();
    char* states = m_view.states.data();
    if (delta > 0) {
        m_view.address += n;
        // The source and target ranges can overlap, which memmove permits and memcpy does not.
        std::memmove(data, data + n, size_t(keep));
        std::memmove(states, states + n, size_t(keep));
        std::memset(data + keep, 0, size_t(n));
        std::memset(states + keep, BYTE_UNKNOWN, size_t(n));
    } else {
        m_view.address -= n;
        std::memmove(data + n, data, size_t(keep));
        std::memmove(states + n, states, size_t(keep));
        std::memset(data, 0, size_t(n));
        std::memset(states, BYTE_UNKNOWN, size_t(n));
    }
}

// Copies the part of a row that the view buffer covers and leaves the rest zero and unknown. Both
// targets must hold length bytes. The result is 0 when the whole row was covered and -1 otherwise,
// but a partly covered row is still filled as far as possible.
int CHexEditor::FillRowBuffers(U64 address, U32 length, U8* data, U8* states) const
{
    const U64 h = HexHighestAddress();
    const U64 rowLast = ClampedLastAddress(address, length);
    const U64 size = m_view.size();
    const U64 base = m_view.address;
    // Last addresses are inclusive, so a range that ends at the top of the 64-bit space does not
    // wrap to 0. The 0 for an empty buffer is not used, as the size test below returns first.
    const U64 bufLast = size ? ClampedLastAddress(base, size) : 0;
    std::memset(data, 0, length);
    std::memset(states, BYTE_UNKNOWN, length);
    if (size == 0 || address > h || rowLast < base || bufLast < address)
        return -1;
    const U64 first = std::max(address, base);
    const U64 off = first - base;
    const U64 pos = first - address;
    // The count is limited by the room left in the row, the bytes left in the buffer and the
    // inclusive overlap, hence the + 1. For a buffer of 0x20 bytes at 0x100 and a row of 0x10 at
    // 0xF8, off is 0, pos is 8 and n is 8, so the second half of the row is filled and the result
    // is -1.
    const U64 n = std::min({U64(length) - pos, size - off, std::min(rowLast, bufLast) - first + 1});
    std::memcpy(data + pos, m_view.data.constData() + off, size_t(n));
    std::memcpy(states + pos, m_view.states.constData() + off, size_t(n));
    return n == length ? 0 : -1;
}

// Gives the inclusive last address of a range, cut at the highest address. A count of 0 returns
// the address itself, the same as a count of 1, so callers have to test for empty ranges
// themselves.
U64 CHexEditor::ClampedLastAddress(U64 address, U64 count) const
{
    const U64 h = HexHighestAddress();
    if (count == 0)
        return address;
    // Comparing against the remaining room avoids an overflowing sum. With 4-byte addresses and a
    // start of 0xFFFFFFF0, a count of 0x10 just fits and ends at 0xFFFFFFFF; 0x20 is cut to the
    // same address.
    if (address > h || count - 1 > h - address)
        return h;
    return address + count - 1;
}
