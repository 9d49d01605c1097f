// The table model base: item keys, stored roles and their caches, flags,
// header roles, tool tips, edit texts, change signals and resets.
#include "ModelViewTestSupport.h"
#include "UiTestSupport.h"

#include "foundation/TextHelpers.h"
#include "ui/CToolTip.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

using namespace mv_test;

namespace {

// A flat model that keeps the table model's own indexes: every cell has
// internal id 0.
class FlatModel : public CTableModel {
public:
    using CTableModel::CTableModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (role == Qt::DisplayRole && index.isValid())
            return rows[index.row()] + QString::number(index.column());
        return CTableModel::data(index, role);
    }
    QStringList rows;
};

struct TableModelFixture {
    TableModelFixture()
        : window(nullptr, QStringLiteral("Watch"), {"Name", "Value", "Type", "Location"})
        , model(*window.treeModel)
    {
        a = model.root.Add({"a", "1", "int", "0x20000000"});
        a1 = a->Add({"x", "5", "char", ""});
        a1a = a1->Add({"deep", "7", "int", ""});
        b = model.root.Add({"b", "2", "int", "0x20000004"});
        model.Reset();
    }
    QModelIndex Idx(Node* node, int column = 0) const { return model.IndexOf(node, column); }
    TestWindow window;
    TreeModel& model;
    Node* a = nullptr;
    Node* a1 = nullptr;
    Node* a1a = nullptr;
    Node* b = nullptr;
};

} // namespace

TEST(TableModel, ItemKeys)
{
    TableModelFixture f;
    // A child: 23 + 31·1·H(item) + 31·2·H(parent), and so on up the chain.
    const U32 child = 23u + 31u * 1u * StringHash(QStringLiteral("x")) + 31u * 2u * StringHash(QStringLiteral("a"));
    EXPECT_EQ(f.model.GetItemPathHash(f.Idx(f.a1)), child);
    const U32 deep = 23u + 31u * StringHash(QStringLiteral("deep")) + 62u * StringHash(QStringLiteral("x"))
        + 93u * StringHash(QStringLiteral("a"));
    EXPECT_EQ(f.Idx(f.a1a).data(ItemKeyRole).toUInt(), deep);
    // Any column answers the key of column 0; an invalid index has key 0.
    EXPECT_EQ(f.Idx(f.a1, 3).data(ItemKeyRole).toUInt(), child);
    EXPECT_EQ(f.model.GetItemPathHash(QModelIndex()), 0u);

    // Top-level rows of equal text share a key unless the window asks for
    // distinct ones: then the lower row's key is one greater.
    f.model.root.Add({"a", "3", "int", ""});
    f.model.Reset();
    const QModelIndex upper = f.model.index(0, 0);
    const QModelIndex lower = f.model.index(2, 0);
    EXPECT_EQ(f.model.GetItemPathHash(upper), StringHash(QStringLiteral("a")));
    EXPECT_EQ(f.model.GetItemPathHash(lower), f.model.GetItemPathHash(upper));
    f.window.SetFlag(WF_DISTINCT_TOP_LEVEL_KEYS, true);
    f.model.Reset();
    EXPECT_EQ(f.model.GetItemPathHash(lower), f.model.GetItemPathHash(upper) + 1);
    // Whichever row is asked first, each counts the rows of its text above
    // it, and a row added later is counted too.
    f.model.root.Add({"a", "4", "int", ""});
    f.model.Reset();
    const int last = f.model.rowCount() - 1;
    EXPECT_EQ(f.model.GetItemPathHash(f.model.index(last, 0)), StringHash(QStringLiteral("a")) + 2);
    EXPECT_EQ(f.model.GetItemPathHash(f.model.index(2, 0)), StringHash(QStringLiteral("a")) + 1);
    EXPECT_EQ(f.model.GetItemPathHash(f.model.index(0, 0)), StringHash(QStringLiteral("a")));
}

TEST(TableModel, FlatTableRowsGetTheirOwnKeys)
{
    // Every index of a plain table model has internal id 0: the key cache
    // must still tell the rows apart.
    TestWindow window(nullptr, QStringLiteral("Flat"), {"A", "B"});
    FlatModel flat(&window);
    flat.rows = {"r", "s", "t"};
    EXPECT_EQ(flat.GetItemPathHash(flat.index(0, 0)), StringHash(QStringLiteral("r0")));
    EXPECT_EQ(flat.GetItemPathHash(flat.index(1, 1)), StringHash(QStringLiteral("s0")));
    EXPECT_EQ(flat.GetItemPathHash(flat.index(2, 0)), StringHash(QStringLiteral("t0")));
}

TEST(TableModel, StoredRolesAndCaches)
{
    TableModelFixture f;
    const QModelIndex a1 = f.Idx(f.a1);
    // Stored roles return false and send no signal.
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    EXPECT_FALSE(f.model.setData(a1, 5, ExpandedRole));
    EXPECT_EQ(a1.data(ExpandedRole).toInt(), 5);
    EXPECT_FALSE(f.model.setData(a1, 0x1FF, UpdateStateRole)); // low byte
    EXPECT_EQ(a1.data(UpdateStateRole).toInt(), 0xFF);
    EXPECT_FALSE(f.model.setData(a1, QVariant(qulonglong(0xFFFFFFFFFFull)), PreviousValueRole));
    EXPECT_EQ(a1.data(PreviousValueRole).toULongLong(), 0xFFFFFFFFFFull);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(a1.data(DisplayFormatRole).isValid());

    // Refresh rate and memory zone are inherited from the nearest ancestor.
    EXPECT_FALSE(f.Idx(f.a1a).data(RefreshRateRole).isValid());
    f.model.setData(f.Idx(f.a), 2, RefreshRateRole);
    f.model.setData(f.Idx(f.a1), QStringLiteral("Zone"), MemZoneRole);
    EXPECT_EQ(f.Idx(f.a1a).data(RefreshRateRole).toInt(), 2);
    EXPECT_EQ(f.Idx(f.a1a).data(MemZoneRole).toString(), QStringLiteral("Zone"));

    // Caches are kept by key across a reset; ClearCache takes role + 1.
    f.model.setData(a1, 16, DisplayFormatRole);
    f.model.Reset();
    const QModelIndex again = f.Idx(f.a1);
    EXPECT_EQ(again.data(DisplayFormatRole).toInt(), 16);
    f.model.ClearCache(DisplayFormatRole + 1);
    EXPECT_FALSE(again.data(DisplayFormatRole).isValid());
    EXPECT_EQ(again.data(ExpandedRole).toInt(), 5);
    f.model.ClearValueCache();
    EXPECT_FALSE(again.data(UpdateStateRole).isValid());
    f.model.RemoveCachedItem(again, ItemKindRole); // not a cached role: nothing
    EXPECT_EQ(again.data(ExpandedRole).toInt(), 5);
    f.model.RemoveCachedItem(again, -1);
    EXPECT_FALSE(again.data(ExpandedRole).isValid());
    EXPECT_FALSE(again.data(PreviousValueRole).isValid());

    // Backup and restore of the per-item settings.
    f.model.setData(again, 10, DisplayFormatRole);
    f.model.BackupItemSettings();
    f.model.ClearCache(0);
    EXPECT_FALSE(again.data(DisplayFormatRole).isValid());
    f.model.RestoreItemSettings();
    EXPECT_EQ(again.data(DisplayFormatRole).toInt(), 10);
}

TEST(TableModel, FlagsFollowTheOwner)
{
    TableModelFixture f;
    f.window.SetActive(true);
    const QModelIndex a = f.Idx(f.a, 1);
    const QModelIndex b = f.Idx(f.b, 1);
    EXPECT_EQ(int(f.model.flags(a)), int(Qt::ItemIsEnabled));
    EXPECT_EQ(int(f.model.flags(QModelIndex())), 0); // the root, as Qt wants it
    f.window.SetColumnEditable(1, true);
    EXPECT_TRUE(f.model.flags(a) & Qt::ItemIsEditable);
    f.window.SetColumnEditable(1, false);

    // The entry row: only the last top-level row is editable.
    f.window.SetFlag(WF_ENTRY_ROW, true);
    EXPECT_TRUE(f.model.flags(b) & Qt::ItemIsEditable);
    EXPECT_FALSE(f.model.flags(a) & Qt::ItemIsEditable);
    EXPECT_FALSE(f.model.flags(f.Idx(f.a1, 1)) & Qt::ItemIsEditable); // row 1, but a child

    // Inactive: enabled plus the inactive marker, never editable.
    f.window.SetActive(false);
    EXPECT_EQ(int(f.model.flags(b)), 32 | 0x408);
    EXPECT_EQ(b.data(InactiveRole).toInt(), 1);

    // A window that refreshes while the target runs keeps its items active
    // when memory can be read meanwhile: its update cycle hands the device
    // state to the model.
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "background access" : "no background access");
        WindowDeviceState running;
        running.connected = running.running = true;
        running.backgroundAccess = background;
        ui_test::DeviceStateScope state(running);
        f.window.SetFlag(WF_REFRESH_WHILE_RUNNING, true);
        f.window.Update(0, 1);
        EXPECT_EQ(b.data(InactiveRole).toInt(), background ? 0 : 1);
        EXPECT_EQ(bool(f.model.flags(b) & Qt::ItemIsEditable), background);
    }
}

// The model shows what the settings it was handed say and nothing of its
// own: unattached it answers rows and caches only.
TEST(TableModel, ShowsTheSettingsItIsHanded)
{
    FlatModel model(nullptr);
    model.rows = {QStringLiteral("a"), QStringLiteral("b")};
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex a = model.index(0, 1);
    const QModelIndex b = model.index(1, 1);
    const int presentation[] = {Qt::FontRole, Qt::BackgroundRole, Qt::ForegroundRole, Qt::SizeHintRole};
    for (const int role : presentation)
        EXPECT_FALSE(a.data(role).isValid()) << role;
    EXPECT_EQ(int(model.flags(a)), int(Qt::ItemIsEnabled));
    EXPECT_NE(a.data(ItemKeyRole).toUInt(), 0u);

    CTableSettings settings;
    model.Attach(&settings, nullptr);
    EXPECT_TRUE(model.IsAttachedTo(&settings));
    settings.SetColumnFlags(1, COLUMN_HEX);
    settings.SetFittedWidth(1, 80);
    settings.rowHeight = 17;
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, ColumnFlagsRole).toInt(), COLUMN_HEX | COLUMN_NUMERIC);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, DisplayFormatRole).toInt(), 16);
    EXPECT_EQ(a.data(Qt::SizeHintRole).toSize(), QSize(80, 17));
    EXPECT_EQ(a.data(Qt::FontRole).value<QFont>(), settings.ColumnFont(1));
    // No delegate: no colours.
    EXPECT_FALSE(a.data(Qt::BackgroundRole).isValid());

    settings.entryRow = true;
    EXPECT_FALSE(model.flags(a) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(b) & Qt::ItemIsEditable);
    settings.itemsActive = false;
    EXPECT_EQ(int(model.flags(b)), int(Qt::ItemIsEnabled) | ITEM_INACTIVE_FLAGS);

    model.Detach();
    EXPECT_FALSE(model.IsAttachedTo(&settings));
    EXPECT_FALSE(a.data(Qt::FontRole).isValid());
    EXPECT_EQ(int(model.flags(b)), int(Qt::ItemIsEnabled));
}

TEST(TableModel, HeaderRoles)
{
    TableModelFixture f;
    f.window.SetColumnFlags(1, COLUMN_DEC);
    f.window.SetColumnFlags(2, COLUMN_HEX);
    EXPECT_EQ(f.model.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 130);
    EXPECT_EQ(f.model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole),
              f.model.QAbstractTableModel::headerData(0, Qt::Horizontal, Qt::TextAlignmentRole));
    EXPECT_EQ(f.model.headerData(1, Qt::Horizontal, ColumnFlagsRole).toInt(), COLUMN_DEC | COLUMN_NUMERIC);
    EXPECT_EQ(f.model.headerData(2, Qt::Horizontal, DisplayFormatRole).toInt(), 16);
    EXPECT_EQ(f.model.headerData(0, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(), 0);
    EXPECT_EQ(f.model.headerData(0, Qt::Vertical, Qt::SizeHintRole),
              f.model.QAbstractTableModel::headerData(0, Qt::Vertical, Qt::SizeHintRole));
    EXPECT_EQ(f.model.headerData(0, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), 27);
    // Cells answer their column header's alignment and font.
    EXPECT_EQ(f.Idx(f.a, 1).data(Qt::TextAlignmentRole).toInt(), 130);
}

TEST(TableModel, ToolTipAndEditText)
{
    TableModelFixture f;
    f.model.m_headers[2] = QString(); // a column without header text still gives a row
    f.model.extraRoles.insert({f.a, ToolTipTitleColumnRole}, 0);
    f.model.extraRoles.insert({f.a, ToolTipExcludeRole}, 0);
    EXPECT_EQ(f.Idx(f.a).data(Qt::ToolTipRole).toString(), QStringLiteral("a"));
    CToolTip* tip = CToolTip::Instance();
    EXPECT_EQ(tip->GetTitle(), QStringLiteral("a"));
    // Without a title column there is no title, so the views show nothing.
    EXPECT_TRUE(f.Idx(f.b).data(Qt::ToolTipRole).toString().isEmpty());

    struct Case {
        const char* display;
        const char* edit;
    };
    const Case cases[] = {
        {"65 ('A')", "65"},
        {"'a' 'b'", ""},
        {"\"x\" \"y\"", ""},
        {"'a'", ""},
        {"a'b", "a'b"},
        {"f(x)", "f(x)"},
    };
    for (const Case& c : cases) {
        f.a->texts[1] = QString::fromLatin1(c.display);
        EXPECT_EQ(f.Idx(f.a, 1).data(Qt::EditRole).toString(), QString::fromLatin1(c.edit)) << c.display;
    }
}

TEST(TableModel, SetItemRoleRecursiveAndSignals)
{
    TableModelFixture f;
    QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
    const QModelIndex a = f.Idx(f.a);
    // Re-reading an item already current still repaints its row, once.
    f.model.setData(a, ITEM_DATA_CURRENT, UpdateStateRole);
    f.model.SetItemRoleRecursive(a, UpdateStateRole, ITEM_DATA_CURRENT, false, true);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), f.Idx(f.a, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), f.Idx(f.a, 3));

    // Recursion stops at collapsed items.
    changed.clear();
    f.model.SetItemRoleRecursive(a, DisplayFormatRole, 16, true, true);
    EXPECT_EQ(a.data(DisplayFormatRole).toInt(), 16);
    EXPECT_FALSE(f.Idx(f.a1).data(DisplayFormatRole).isValid());
    f.model.setData(a, 1, ExpandedRole);
    f.model.SetItemRoleRecursive(a, DisplayFormatRole, 2, true, false);
    EXPECT_EQ(a.data(DisplayFormatRole).toInt(), 16);
    EXPECT_EQ(f.Idx(f.a1).data(DisplayFormatRole).toInt(), 2);
    EXPECT_FALSE(f.Idx(f.a1a).data(DisplayFormatRole).isValid()); // a1 is collapsed

    // The whole table, and nothing at all for an empty one.
    changed.clear();
    f.model.EmitDataChanged(QModelIndex(), QModelIndex());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][1].toModelIndex(), f.model.index(1, 3));
    changed.clear();
    f.model.Clear();
    f.model.EmitDataChanged(QModelIndex(), QModelIndex());
    EXPECT_EQ(changed.count(), 0);
}

TEST(TableModel, ResetsPassTheModelTester)
{
    TableModelFixture f;
    QAbstractItemModelTester tester(&f.model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy aboutToReset(&f.model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);

    f.model.BeginReset();
    f.a->Add({"y", "6", "short", ""});
    f.model.root.Add({"c", "3", "int", ""});
    f.model.EndReset();
    f.model.Reset();
    f.model.SetItemRoleRecursive(f.Idx(f.a), UpdateStateRole, ITEM_DATA_CURRENT, false, true);
    f.model.EmitDataChanged(QModelIndex(), QModelIndex());
    f.model.Clear();
    EXPECT_EQ(f.model.rowCount(), 0);
    f.model.EmitDataChanged(QModelIndex(), QModelIndex());
    EXPECT_EQ(aboutToReset.count(), 3);
    EXPECT_EQ(reset.count(), 3);
    // The tester also walks the window's proxy.
    QAbstractItemModelTester proxyTester(f.window.GetProxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    f.model.root.Add({"d", "4", "int", ""});
    f.model.Reset();
}
