/*
 * Lets the user edit a list of named memory regions in a three-column table and keeps the result
 * for the caller. The regions and their names are two parallel lists in which one index means one
 * region; the table is only a view, rebuilt from them after a change. Regions come from a dialog,
 * an XML import, the memory map, or the device and the program file. Buttons, menu and shortcuts
 * all lead to one handler of the triggered actions. PrepareShowing has to run before a showing, as
 * it takes the copy that reject() puts back. Closing records an exit code, and writing to the
 * project is a separate call.
 */
#include "views/memory/usage/CMemMapConfigDialog.h"

#include "commands/CProject.h"
#include "commands/CommandIds.h"
#include "commands/ScriptHost.h"
#include "debuginfo/ElfReader.h"
#include "debuginfo/ElfRelocatedQueries.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AddressRanges.h"
#include "foundation/AppSettings.h"
#include "foundation/ColorFontTables.h"
#include "foundation/FileServices.h"
#include "foundation/MessageLog.h"
#include "foundation/NumberFormat.h"
#include "foundation/NumberParse.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/AppColors.h"
#include "ui/AppFonts.h"
#include "ui/CPopupMenu.h"
#include "ui/WidgetHelpers.h"
#include "views/memory/CGenericMemoryDialog.h"
#include "target/memmap/LightXmlReader.h"
#include "target/memmap/MemoryMap.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

namespace {

// ELF section types for contents stored in the file and for space without stored contents.
enum : U32 { kSectionProgBits = 1, kSectionNoBits = 8 };
// ELF section flag for sections that occupy memory while the program runs.
enum : U64 { kSectionAlloc = 2 };

// Only the digits are put in upper case, so the prefix keeps its small x: 0x2000ab becomes
// "0x2000AB". The table and the project command lines both use this form.
QString RegionHex(U64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

// The import's numbers: hexadecimal with or without "0x", an optional "-"
// that negates; no digit gives 0.
U64 ParseImportHex(const char* text)
{
    // Blanks are skipped only ahead of the sign, and the sign has to come before the prefix, as in
    // " -0x10".
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    const bool negative = *text == '-';
    if (negative)
        ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2;
    const U64 value = ParseMemMapHexDigits(text);
    // Negation wraps modulo 2^64, so "-0x10" gives 0xFFFFFFFFFFFFFFF0.
    return negative ? U64(0) - value : value;
}

// The object name is part of the settings key, so it must be set before the state is loaded, and
// renaming the dialog loses the stored folder.
QStringList MemMapDialogGroup(const QObject* dialog)
{
    return {QStringLiteral("AppData"), dialog->objectName()};
}

} // namespace

// BuildForm comes first because the later steps use its widgets and actions. The first table fill
// happens before cellChanged is connected.
CMemMapConfigDialog::CMemMapConfigDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    BuildForm();
    InitDialogStyle(this);
    // A shortcut works only for an action that belongs to a widget, so the actions are added to
    // the dialog as well as to the popup menu.
    addActions({actionAdd, actionRemove, actionRemoveAll, actionImport, actionLoadDefault});
    InitTable();
    UpdateTable();
    InitButtons();
    connect(tableWidget, &QWidget::customContextMenuRequested, this, &CMemMapConfigDialog::OnContextMenuRequested);
    connect(tableWidget, &QTableWidget::cellChanged, this, &CMemMapConfigDialog::OnTableCellEditingDone);
    for (QAction* a : {actionAdd, actionRemove, actionRemoveAll, actionImport, actionLoadDefault})
        connect(a, &QAction::triggered, this, &CMemMapConfigDialog::OnActionTriggered);
    // The buttons act on pressed, that is when the mouse button goes down, not on release.
    for (QPushButton* b : {buttonAdd, buttonRemove, buttonRemoveAll, buttonImport, buttonLoadDefault})
        connect(b, &QPushButton::pressed, this, &CMemMapConfigDialog::OnActionButtonPressed);
    LoadState();
}

CMemMapConfigDialog::~CMemMapConfigDialog()
{
    // The folder is stored when the dialog is destroyed, so it is kept even if the dialog was
    // cancelled.
    SaveState();
}

void CMemMapConfigDialog::BuildForm()
{
    setObjectName(QStringLiteral("MemMapConfigDialog"));
    setWindowTitle(QStringLiteral("Edit Memory Regions"));
    resize(502, 366);
    // The captions given here are more than display text: OnActionTriggered searches them to
    // choose the operation. Changing a word, or putting the & inside a searched word, changes
    // which branch runs.
    const auto makeAction = [this](const char* name, const char* text, const char* shortcut, const char* icon) {
        auto* action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setText(QString::fromUtf8(text));
        if (shortcut)
            action->setShortcut(QKeySequence(QLatin1String(shortcut)));
        action->setIcon(QIcon(QLatin1String(icon)));
        return action;
    };
    actionAdd = makeAction("actionAdd", "&Add", "+", ":/Resources/Icons/table-insert-row.png");
    actionAdd->setToolTip(QStringLiteral("Add"));
    actionRemove = makeAction("actionRemove", "&Remove", "Del", ":/Resources/Icons/table-delete-row.png");
    actionRemoveAll = makeAction("actionRemoveAll", "R&emove All", "Alt+Del", ":/Resources/Icons/broom.png");
    actionImport = makeAction("actionImport", "&Import...", nullptr, ":/Resources/Icons/folder-open-table.png");
    actionLoadDefault = makeAction("actionLoadDefault", "&Load Default Regions", nullptr,
                                   ":/Resources/Icons/reset-program.png");
    actionLoadDefault->setToolTip(QStringLiteral("Load defaults regions"));

    auto* layout = new QVBoxLayout(this);
    frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    layout->addWidget(frame);
    tableWidget = new QTableWidget(0, 3, this);
    tableWidget->setObjectName(QStringLiteral("tableWidget"));
    tableWidget->setFocusPolicy(Qt::StrongFocus);
    // Without this policy the table does not emit customContextMenuRequested, and the popup menu
    // would not open.
    tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab moves on to the next widget instead of walking through the cells.
    tableWidget->setTabKeyNavigation(false);
    // With one whole row selected at a time, the current row is enough to tell what Remove works
    // on.
    tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
    tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableWidget->horizontalHeader()->setDefaultSectionSize(60);
    tableWidget->horizontalHeader()->setHighlightSections(false);
    tableWidget->horizontalHeader()->setSortIndicatorShown(true);
    tableWidget->horizontalHeader()->setStretchLastSection(true);
    tableWidget->verticalHeader()->hide();
    layout->addWidget(tableWidget);

    frameToolButtons = new QFrame(this);
    frameToolButtons->setObjectName(QStringLiteral("frameToolButtons"));
    auto* tools = new QHBoxLayout(frameToolButtons);
    tools->setContentsMargins(0, 0, 0, 0);
    // The icon is taken from the action, so the actions must exist before the buttons are made.
    const auto makeButton = [this, tools](const char* name, const char* text, QAction* action) {
        auto* button = new QPushButton(QString::fromUtf8(text), frameToolButtons);
        button->setObjectName(QLatin1String(name));
        button->setIcon(action->icon());
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then
        // press the focused one instead of OK.
        button->setAutoDefault(false);
        tools->addWidget(button);
        return button;
    };
    buttonAdd = makeButton("buttonAdd", " &Add ", actionAdd);
    buttonRemove = makeButton("buttonRemove", " &Remove ", actionRemove);
    buttonRemoveAll = makeButton("buttonRemoveAll", "R&emove All", actionRemoveAll);
    buttonImport = makeButton("buttonImport", "&Import...", actionImport);
    buttonImport->setToolTip(QStringLiteral("Import Tessavo Memory Map"));
    buttonLoadDefault = makeButton("buttonLoadDefault", "  Load Default Regions  ", actionLoadDefault);
    tools->addStretch();
    layout->addWidget(frameToolButtons);
    layout->addSpacing(4);
    line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    frameButtons = new QFrame(this);
    frameButtons->setObjectName(QStringLiteral("frameButtons"));
    auto* buttons = new QHBoxLayout(frameButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttonBox = new QDialogButtonBox(frameButtons);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttons->addWidget(buttonBox);
    layout->addWidget(frameButtons);
}

void CMemMapConfigDialog::InitTable()
{
    tableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("Region Name"), QStringLiteral("Base Address"), QStringLiteral("Size")});
    QPalette palette = tableWidget->palette();
    // Setting all three groups keeps the selection colours the same when the window is inactive or
    // the table disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, GetApplicationColor(COLOR_SELECTION_HIGHLIGHT));
        palette.setColor(group, QPalette::HighlightedText, GetApplicationColor(COLOR_SELECTION_HIGHLIGHT_TEXT));
    }
    tableWidget->setPalette(palette);
    // Names and values have separate fonts, so the taller of the two decides the row height.
    tableWidget->verticalHeader()->setDefaultSectionSize(
        std::max(GetLineHeight(FONT_ITEM_VALUE), GetLineHeight(FONT_ITEM_NAME)) + 3);
    tableWidget->horizontalHeader()->setFixedHeight(GetLineHeight(FONT_ITEM_NAME) + 7);
    // At a dialog width of 502 each column gets (502 - 20) / 3 = 160 pixels; the last one then
    // stretches over the rest.
    for (int i = 0; i < 3; ++i)
        tableWidget->setColumnWidth(i, (width() - 20) / 3);
    // Rows must stay in list order, because a row number is used directly as an index into the
    // regions and names. Sorting the table would make edits and removals hit the wrong region.
    tableWidget->setSortingEnabled(false);
}

void CMemMapConfigDialog::InitButtons()
{
    // The standard Save button is used under another caption. The buttons are connected one by
    // one, not through the box's accepted signal, so that Save and OK can leave different exit
    // codes.
    buttonBox->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* save = buttonBox->button(QDialogButtonBox::Save);
    save->setText(QStringLiteral("  Save to Project  "));
    save->setToolTip(QStringLiteral("Save configuration to project file"));
    QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
    ok->setToolTip(QStringLiteral("Accept configuration and close dialog"));
    ok->setDefault(true);
    QPushButton* cancel = buttonBox->button(QDialogButtonBox::Cancel);
    cancel->setToolTip(QStringLiteral("Reject configuration"));
    connect(save, &QPushButton::clicked, this, &CMemMapConfigDialog::OnButtonSaveToProjectClicked);
    connect(ok, &QPushButton::clicked, this, &CMemMapConfigDialog::OnButtonOkClicked);
    connect(cancel, &QPushButton::clicked, this, &CMemMapConfigDialog::OnButtonCancelClicked);
}

void CMemMapConfigDialog::LoadState()
{
    // Without a stored folder, the import starts in the folder of the current project, if there is
    // one.
    m_lastDirectory = GetAppSetting(MemMapDialogGroup(this), QStringLiteral("DefaultDir"), QString()).toString();
    if (m_lastDirectory.isEmpty()) {
        const QString project = CurrentProjectFilePath();
        if (!project.isEmpty())
            m_lastDirectory = QFileInfo(project).absolutePath();
    }
}

void CMemMapConfigDialog::SaveState()
{
    SetAppSetting(MemMapDialogGroup(this), QStringLiteral("DefaultDir"), m_lastDirectory);
}

// ---------------------------------------------------------------- The list

void CMemMapConfigDialog::AddRegion(const QString& name, U64 start, U64 size)
{
    // A region that runs past the end of the address space cannot be read.
    if (size == 0 || start + size < start)
        size = 0;
    // A region refused above is still appended, with size 0. For example, start 0xFFFFFFFFFFFFFFF0
    // with size 0x20 wraps to 0x10, which is below the start. Both lists must grow before the
    // table is rebuilt, as UpdateTable reads them by the same index.
    m_regions.append({start, size});
    m_names.append(name);
    UpdateTable();
}

// The row may be -1 when the table has no current cell; the lists are then left alone. Both are
// cut at the same index to stay in step.
void CMemMapConfigDialog::RemoveRegion(int row)
{
    if (row >= 0 && row < m_regions.size()) {
        m_regions.removeAt(row);
        m_names.removeAt(row);
    }
    UpdateTable();
}

void CMemMapConfigDialog::RemoveAllRegions()
{
    m_regions.clear();
    m_names.clear();
    UpdateTable();
}

// The class name of the parent selects the source: under the main window the memory map's segments
// are used, elsewhere the device areas followed by the program's sections. Regions are appended
// here, so the caller clears the list first.
void CMemMapConfigDialog::LoadDefaultRegions()
{
    QWidget* parent = parentWidget();
    if (parent && parent->inherits("CMainWindow")) {
        AddMemoryMapRegions();
    } else {
        AddDeviceRegions();
        AddElfRegions();
    }
}

void CMemMapConfigDialog::AddMemoryMapRegions()
{
    for (U32 i = 0, n = GetMemMapRegionCount(REGION_SEGMENT); i < n; ++i) {
        MEM_REGION* r = nullptr;
        if (GetMemMapRegion(REGION_SEGMENT, i, &r) != 0)
            continue;
        const char* name = nullptr;
        // A segment whose name cannot be fetched is still listed, with an empty name.
        AddRegion(GetMemMapRegionName(r, &name) == 0 ? QString::fromLocal8Bit(name) : QString(), r->start, r->size);
    }
}

void CMemMapConfigDialog::AddDeviceRegions()
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    const std::vector<U64> flash = device->GetFlashAreas();
    // The areas are a flat list of start and size pairs: four numbers give FLASH0 from the first
    // two and FLASH1 from the last two. Testing i + 1 leaves out an unpaired last number and also
    // works for an empty list.
    for (size_t i = 0; i + 1 < flash.size(); i += 2)
        AddRegion(QStringLiteral("FLASH%1 (auto)").arg(i / 2), flash[i], flash[i + 1]);
    const std::vector<U64> ram = device->GetRamAreas();
    for (size_t i = 0; i + 1 < ram.size(); i += 2)
        AddRegion(QStringLiteral("RAM%1 (auto)").arg(i / 2), ram[i], ram[i + 1]);
}

void CMemMapConfigDialog::AddElfRegions()
{
    QAddrRanges ranges;
    {
        // The lock covers only the reading of the program file. The ranges are collected first so
        // that merging and the table updates run after it is released.
        QMutexLocker lock(&SymbolLayerMutex);
        const ElfFile* file = ProgramDatabase::Current().ProgramFile;
        if (!file || !ProgramDatabase::Current().ProgramSymbolsReady)
            return;
        for (U32 i = 0, n = ELF_GetNumSections(file); i < n; ++i) {
            const U32 type = ELF_GetSectionType(file, i);
            const U64 size = ELF_GetSectionSize(file, i);
            // Only sections that take up memory at run time count, so debug information and the
            // like is left out, as are empty sections and sizes from 0xFFFFFFFF up.
            if ((type != kSectionProgBits && type != kSectionNoBits) || !(ELF_GetSectionFlags(file, i) & kSectionAlloc)
                || size == 0 || size >= 0xFFFFFFFFull)
                continue;
            ranges.append({ELF_GetSectionAddrRelocated(file, i), size});
        }
    }
    MergeAddressRanges(ranges, 0);
    // The numbers count the ranges left after merging, not the sections of the file.
    for (int j = 0; j < ranges.size(); ++j)
        AddRegion(QStringLiteral("Region%1 (ELF)").arg(j), ranges[j].start, ranges[j].size);
}

// Rebuilds all rows from the two lists and keeps the current row where possible. The flag is false
// during the rebuild because setItem emits cellChanged, which would otherwise be taken for a
// user's edit and start another rebuild.
void CMemMapConfigDialog::UpdateTable()
{
    m_refill = false;
    // Read before the row count changes, since removing rows can move the current cell.
    const int current = tableWidget->currentRow();
    tableWidget->clearContents();
    tableWidget->setRowCount(int(m_regions.size()));
    // Two hex digits per address byte: 4 bytes give 8 digits and 8 bytes give 16. Before the core
    // is initialized, 8 digits are used.
    const int digits = Core::IsInitialized() ? int(Core::GetStaticInfo().AddressSize) * 2 : 8;
    const QFont nameFont = GetApplicationFont(FONT_ITEM_NAME);
    const QFont valueFont = GetApplicationFont(FONT_ITEM_VALUE);
    for (int row = 0; row < m_regions.size(); ++row) {
        const CAddrRange& r = m_regions[row];
        // A region of size 0 keeps its row, with empty cells, so that rows and list indexes still
        // match.
        const bool shown = r.size > 0;
        auto* name = new QTableWidgetItem(shown ? m_names.value(row) : QString());
        auto* start = new QTableWidgetItem(shown ? FormatHexValue(r.start, digits, false, true, false) : QString());
        auto* size = new QTableWidgetItem(shown ? RegionHex(r.size) : QString());
        name->setFont(nameFont);
        start->setFont(valueFont);
        size->setFont(valueFont);
        tableWidget->setItem(row, 0, name);
        tableWidget->setItem(row, 1, start);
        tableWidget->setItem(row, 2, size);
    }
    // After the last of 4 rows is removed, row 3 is clamped to 2; no current row (-1) becomes 0.
    // The empty list is excluded because clamp needs an upper bound that is not below the lower
    // one.
    if (!m_regions.isEmpty())
        tableWidget->setCurrentCell(std::clamp(current, 0, int(m_regions.size()) - 1), 0);
    m_refill = true;
}

void CMemMapConfigDialog::OnTableCellEditingDone(int row, int column)
{
    // Changes made by UpdateTable itself arrive here too and are dropped by the flag.
    if (!m_refill || row < 0 || row >= m_regions.size())
        return;
    QTableWidgetItem* item = tableWidget->item(row, column);
    const QString text = item ? item->text() : QString();
    bool ok = false;
    if (column == 0) {
        m_names[row] = text;
    } else if (column == 1) {
        const I64 value = ParseIntegerText(text, 16, &ok);
        if (ok)
            m_regions[row].start = U64(value);
    } else if (column == 2) {
        const I64 value = ParseIntegerText(text, 0, &ok);
        if (ok)
            m_regions[row].size = U64(value);
    }
    // Text that does not parse leaves the region as it was, and the rebuild puts the old value
    // back in the cell. A valid entry is rewritten in the usual format, and a size of 0 blanks the
    // row.
    UpdateTable();
}

// ---------------------------------------------------------------- Actions

void CMemMapConfigDialog::OnActionButtonPressed()
{
    // Buttons only pass the press on to their action, so a click, a menu entry and a shortcut run
    // the same code.
    const QObject* button = sender();
    QAction* action = button == buttonAdd           ? actionAdd
                      : button == buttonRemove      ? actionRemove
                      : button == buttonRemoveAll   ? actionRemoveAll
                      : button == buttonImport      ? actionImport
                      : button == buttonLoadDefault ? actionLoadDefault
                                                    : nullptr;
    if (action)
        action->trigger();
}

void CMemMapConfigDialog::OnActionTriggered()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // The order of the tests matters: "All" is looked for before "Remove", so Remove All is
    // settled before the single-row case.
    const QString text = action->text();
    if (text.contains(QLatin1String("Add"))) {
        AddRegionFromDialog();
    } else if (text.contains(QLatin1String("All"))) {
        RemoveAllRegions();
    } else if (text.contains(QLatin1String("Remove"))) {
        RemoveRegion(tableWidget->currentRow());
    } else if (text.contains(QLatin1String("Default"))) {
        // Defaults replace the current list, whereas an import adds to it.
        RemoveAllRegions();
        LoadDefaultRegions();
    } else if (text.contains(QLatin1String("Import"))) {
        const QString path = AskImportFileName();
        if (!path.isEmpty())
            ImportTessavoMemoryMap(path);
    }
}

void CMemMapConfigDialog::OnContextMenuRequested(QPoint pos)
{
    auto* menu = new CPopupMenu(static_cast<QWidget*>(this));
    menu->AddActions({actionAdd, actionRemove, actionRemoveAll, actionImport, actionLoadDefault});
    // The position is relative to the viewport, which starts below the header, so the viewport has
    // to do the mapping.
    menu->ExecMenu(tableWidget->viewport()->mapToGlobal(pos));
    delete menu;
}

void CMemMapConfigDialog::AddRegionFromDialog()
{
    auto* dialog = new CGenericMemoryDialog(this);
    dialog->mode = CGenericMemoryDialog::MODE_ADD_REGION;
    // The dialog's file name field serves as the region name here and starts empty.
    dialog->SetFileName(QString());
    if (dialog->RunModal() == 1)
        AddRegion(dialog->GetFileName(), dialog->GetStartAddress(), dialog->GetNumBytes());
    delete dialog;
}

QString CMemMapConfigDialog::AskImportFileName()
{
    const QString path = AskOpenFileName(this, this, QStringLiteral("Import Tessavo Memory Map"), m_lastDirectory,
                                         XmlFilesFilter() + QStringLiteral(";;") + AllFilesFilter());
    // A cancelled dialog gives an empty path and leaves the remembered folder as it was.
    if (!path.isEmpty())
        m_lastDirectory = QFileInfo(path).absolutePath();
    return path;
}

// Adds one region and returns 0, or returns -1 without adding any. The element name needs only to
// contain "MemorySegment", in that case; an element with another name is refused without a log
// line, while a missing attribute is logged.
int CMemMapConfigDialog::ParseMemorySegment(const XML_ELEMENT* element)
{
    if (!element->name || !std::strstr(element->name, "MemorySegment"))
        return -1;
    const XML_ATTRIBUTE* found[3] = {};
    // The order of the keys fixes the indexes used below: 0 is the start, 1 the size and 2 the
    // name.
    const char* keys[3] = {"start", "size", "name"};
    for (int i = 0; i < 3; ++i) {
        found[i] = XmlFindAttributeNoCase(element, keys[i]);
        if (!found[i]) {
            WriteLogWarning(QStringLiteral("Cannot parse segment description. '%1' attribute expected but missing.")
                                .arg(QLatin1String(keys[i])));
            return -1;
        }
    }
    AddRegion(QString::fromLocal8Bit(found[2]->value), ParseImportHex(found[0]->value), ParseImportHex(found[1]->value));
    return 0;
}

// Returns the number of regions added, 0 for a file that cannot be read, or -1 when an element is
// refused. The import stops at that element but keeps what it has added: if the second of three
// segments is bad, the first stays in the list.
int CMemMapConfigDialog::ImportTessavoMemoryMap(const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    XML_DOC* document = XmlReadFile(file.constData());
    if (!document)
        return 0;
    int added = 0;
    for (const XML_ELEMENT* e = document->root ? document->root->firstChild : nullptr; e; e = e->nextSibling) {
        if (ParseMemorySegment(e) != 0) {
            added = -1;
            break;
        }
        ++added;
    }
    // The tree is reached through the document, so it is freed first.
    XmlFreeTree(document->root);
    XmlFree(document);
    return added;
}

bool CMemMapConfigDialog::SaveToProject()
{
    // Makes one command per region in list order, with name, start and size as arguments, such as
    // 0x20000000 and 0x8000. Regions of size 0 are written too, with 0x0.
    QStringList lines;
    for (int i = 0; i < m_regions.size(); ++i)
        lines.append(CProject::ComposeCommandLine(
            CommandId::TargetAddMemorySegment,
            {m_names.value(i), RegionHex(m_regions[i].start), RegionHex(m_regions[i].size)}));
    return CProject::Instance()->SaveMemoryMap(lines);
}

// ---------------------------------------------------------------- Showing and closing

void CMemMapConfigDialog::PrepareShowing()
{
    // This copy is what a cancelled showing returns to, so it must be taken before the user can
    // edit.
    m_savedRegions = m_regions;
    m_savedNames = m_names;
    // Each showing has its own closing button: an Escape now must not read
    // as the Save to Project of an earlier showing.
    m_exitButton = -1;
    UpdateTable();
    // UpdateTable keeps the former current row; a new showing starts at the top instead.
    if (tableWidget->rowCount() > 0)
        tableWidget->setCurrentCell(0, 0);
}

int CMemMapConfigDialog::Run()
{
    PrepareShowing();
    return RunModal();
}

void CMemMapConfigDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Run() has prepared this showing already.
    if (m_savedRegions != m_regions || m_savedNames != m_names || m_exitButton != -1)
        PrepareShowing();
}

void CMemMapConfigDialog::reject()
{
    // Cancel and Escape both end here, so the edits of this showing are undone in both lists.
    // Escape leaves the exit code at -1, while the Cancel button has set its own.
    m_regions = m_savedRegions;
    m_names = m_savedNames;
    UpdateTable();
    CDialog::reject();
}

void CMemMapConfigDialog::OnButtonSaveToProjectClicked()
{
    // Set before accept(), which ends the showing, so that the code is there once the dialog has
    // closed. Nothing is written to the project here.
    m_exitButton = EXIT_SAVE_TO_PROJECT;
    accept();
}

void CMemMapConfigDialog::OnButtonOkClicked()
{
    m_exitButton = EXIT_OK;
    accept();
}

void CMemMapConfigDialog::OnButtonCancelClicked()
{
    // The code is set first here too; reject() restores the lists but does not touch it.
    m_exitButton = EXIT_CANCEL;
    reject();
}
