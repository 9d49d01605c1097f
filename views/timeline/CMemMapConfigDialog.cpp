/*
 * Two parallel lists, one of address ranges and one of names, hold the data, and a read-only table
 * is rebuilt from them after each change. Regions enter through one method, whether they come from
 * a caller, the current device's memory areas or the sections of the loaded program. A modal run
 * first copies both lists, so that a rejected dialog can put them back while an accepted one keeps
 * them as they stand. The button handlers note which button was used before they close the dialog.
 */
#include "views/timeline/CMemMapConfigDialog.h"

#include "debuginfo/ElfReader.h"
#include "debuginfo/symbollayer/ProgramDatabase.h"
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "foundation/AddressRanges.h"
#include "foundation/NumberFormat.h"
#include "target/CDevice.h"
#include "target/CoreModule.h"
#include "ui/WidgetHelpers.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMutexLocker>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Section types and flag of the ELF standard: type 1 has its bytes in the file, type 8 (such as
// .bss) takes memory only, and flag 2 marks a section that occupies memory at run time.
enum : U32 { kSectionProgBits = 1, kSectionNoBits = 8 };
enum : U64 { kSectionAlloc = 2 };

} // namespace

CMemMapConfigDialog::CMemMapConfigDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    setObjectName(QStringLiteral("MemMapConfigDialog"));
    setWindowTitle(QStringLiteral("Memory Map"));
    resize(420, 300);
    auto* layout = new QVBoxLayout(this);
    table = new QTableWidget(0, 3, this);
    table->setObjectName(QStringLiteral("tableWidget"));
    table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Base Address"), QStringLiteral("Size")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(table);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->button(QDialogButtonBox::Save)->setText(QStringLiteral("  Save to Project  "));
    layout->addWidget(buttonBox);
    InitDialogStyle(this);
    // Save and OK both have Qt's accept role, so the box's accepted signal could not tell them
    // apart; each button's own click is connected instead.
    connect(buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
            &CMemMapConfigDialog::OnButtonSaveToProjectClicked);
    connect(buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CMemMapConfigDialog::OnButtonOkClicked);
    connect(buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &CMemMapConfigDialog::OnButtonCancelClicked);
}

void CMemMapConfigDialog::AddRegion(const QString& name, U64 start, U64 size)
{
    // A region that runs past the end of the address space cannot be read.
    if (size == 0 || start + size < start)
        size = 0;
    // Both lists must grow together, because table row n takes range n and name n. For example,
    // start 0xFFFFFFFFFFFFF000 with size 0x2000 wraps to 0x1000, which is below the start, so the
    // row is stored with size 0.
    m_regions.append({start, size});
    m_names.append(name);
    UpdateTable();
}

void CMemMapConfigDialog::RemoveAllRegions()
{
    m_regions.clear();
    m_names.clear();
    UpdateTable();
}

void CMemMapConfigDialog::AddDeviceRegions()
{
    CDevice* device = CDevice::Current();
    if (!device)
        return;
    const std::vector<U64> flash = device->GetFlashAreas();
    // The list holds start and size in turn, so the values at 2 and 3 become FLASH1, and an odd
    // value at the end is ignored. Regions are appended to those already listed; RemoveAllRegions
    // has to come first where they should be replaced.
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
        // The lock is held only while the sections are read. The ranges are a local copy, so
        // merging and the table updates run after its release.
        QMutexLocker lock(&SymbolLayerMutex);
        const ElfFile* file = ProgramDatabase::Current().ProgramFile;
        if (!file || !ProgramDatabase::Current().ProgramSymbolsReady)
            return;
        for (U32 i = 0, n = ELF_GetNumSections(file); i < n; ++i) {
            const U32 type = ELF_GetSectionType(file, i);
            const U64 size = ELF_GetSectionSize(file, i);
            if ((type != kSectionProgBits && type != kSectionNoBits) || !(ELF_GetSectionFlags(file, i) & kSectionAlloc)
                || size == 0 || size >= 0xFFFFFFFFull)
                continue;
            ranges.append({ELF_GetSectionAddr(file, i), size});
        }
    }
    // Merging comes before naming, so the numbers count merged ranges and not sections.
    MergeAddressRanges(ranges, 0);
    for (int j = 0; j < ranges.size(); ++j)
        AddRegion(QStringLiteral("Region%1 (ELF)").arg(j), ranges[j].start, ranges[j].size);
}

void CMemMapConfigDialog::UpdateTable()
{
    const int current = table->currentRow();
    table->clearContents();
    table->setRowCount(int(m_regions.size()));
    // Two hex digits for each address byte: a 4-byte address gives 8 digits, which is also the
    // width before the core is initialized.
    const int digits = Core::IsInitialized() ? int(Core::GetStaticInfo().AddressSize) * 2 : 8;
    for (int row = 0; row < m_regions.size(); ++row) {
        const CAddrRange& r = m_regions[row];
        // An empty region keeps its row with blank cells, so that row numbers stay equal to list
        // indexes.
        const bool shown = r.size > 0;
        table->setItem(row, 0, new QTableWidgetItem(shown ? m_names.value(row) : QString()));
        table->setItem(row, 1, new QTableWidgetItem(shown ? FormatHexValue(r.start, digits, false, true, false) : QString()));
        table->setItem(row, 2, new QTableWidgetItem(shown ? FormatHexValue(r.size, 0, true, false, false) : QString()));
    }
    // The clamp needs a non-empty list, or its upper bound would be -1. With three rows, a former
    // row 7 becomes 2 and no current row (-1) becomes 0.
    if (!m_regions.isEmpty())
        table->setCurrentCell(std::clamp(current, 0, int(m_regions.size()) - 1), 0);
}

int CMemMapConfigDialog::Run()
{
    m_savedRegions = m_regions;
    m_savedNames = m_names;
    UpdateTable();
    return RunModal();
}

void CMemMapConfigDialog::reject()
{
    // Qt also routes Escape to this method, so the restore sits here and not in the Cancel
    // handler.
    m_regions = m_savedRegions;
    m_names = m_savedNames;
    UpdateTable();
    CDialog::reject();
}

void CMemMapConfigDialog::OnButtonSaveToProjectClicked()
{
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
    m_exitButton = EXIT_CANCEL;
    reject();
}
