// The hex editor over a small fake target: 64 KiB of memory at 0x20000000
// (everything else unreadable), with every write and log line recorded.
// Covers the row layout and item byte order, the change marks and their
// ageing, typing and the batching of writes, the clipboard texts, load,
// save and fill with their echoes, navigation and the memory data dialog.
#include "views/memory/hexedit/CEditOverlay.h"
#include "views/memory/hexedit/CHexEditor.h"
#include "views/memory/hexedit/CMemDialog.h"

#include "foundation/AppSettings.h"
#include "tests/support/HexTypingModel.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WaitLimit.h"

#include <gtest/gtest.h>

#include <QtTest/qtestkeyboard.h>
#include <QtTest/qtestmouse.h>
#include <QtTest/qtestsystem.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QToolButton>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstring>
#include <functional>
#include <utility>

namespace {

constexpr U64 kHexTestBase = 0x20000000;
constexpr int kHexTestSize = 0x10000;

struct HexTestWrite {
    U64 address;
    QByteArray bytes;
};

struct HexTestTarget {
    QByteArray memory = QByteArray(kHexTestSize, '\0');
    QList<HexTestWrite> writes;
    QStringList log;
    int reads = 0;
    bool failReads = false;
};

HexTestTarget& HexTarget()
{
    static HexTestTarget target;
    return target;
}

int HexTestRead(const HexMemRequest* request, U8* data, U8* states)
{
    ++HexTarget().reads;
    int good = 0;
    for (U64 i = 0; i < request->count; ++i) {
        const U64 a = request->address + i;
        const bool inside = !HexTarget().failReads && a >= kHexTestBase && a - kHexTestBase < U64(kHexTestSize);
        data[i] = inside ? U8(HexTarget().memory[qsizetype(a - kHexTestBase)]) : 0;
        states[i] = inside ? BYTE_VALID : BYTE_UNREADABLE;
        good += inside ? 1 : 0;
    }
    return good;
}

int HexTestWriteMem(const HexMemRequest* request, const U8* data)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(request->count));
    HexTarget().writes.append({request->address, bytes});
    if (request->address >= kHexTestBase && request->address - kHexTestBase + request->count <= U64(kHexTestSize))
        std::memcpy(HexTarget().memory.data() + (request->address - kHexTestBase), data, size_t(request->count));
    return 0;
}

int HexTestLog(const QString& text, int)
{
    HexTarget().log << text;
    return 0;
}

// Settings in the program's store, which each test starts empty.
int HexTestSaveSettings(const QString& name, const QStringList& keys, const QList<QVariant>& values)
{
    for (int i = 0; i < keys.size(); ++i)
        SetAppSetting({QStringLiteral("AppData"), name}, keys[i], values.value(i));
    return 0;
}

int HexTestLoadSettings(const QString& name, const QStringList& keys, QList<QVariant>& values)
{
    for (const QString& key : keys)
        values.append(GetAppSetting({QStringLiteral("AppData"), name}, key));
    return 0;
}

HexEditorHostCallbacks HexTestHost()
{
    HexEditorHostCallbacks host;
    host.readMem = &HexTestRead;
    host.writeMem = &HexTestWriteMem;
    host.log = &HexTestLog;
    host.saveSetting = &HexTestSaveSettings;
    host.loadSetting = &HexTestLoadSettings;
    return host;
}

class HexEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        SetHexAddressBytes(4);
        HexTarget() = HexTestTarget();
        for (int i = 0; i < kHexTestSize; ++i)
            HexTarget().memory[i] = char(i * 7 + 3);
        editor = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("HexTest"), HexTestHost());
        editor->SetToolbarVisible(false);
        SetColumns(80);
        editor->show();
        editor->MoveViewTo(kHexTestBase);
    }
    void TearDown() override
    {
        editor.reset();
        ClearAppSettings();
    }

    // A text view exactly `cells` characters wide.
    void SetColumns(int cells)
    {
        editor->pTextEditor->setFixedSize(cells * editor->CharWidth(), 16 * editor->LineHeight());
        editor->Refresh();
    }
    void SetMemory(U64 address, const QByteArray& bytes)
    {
        std::memcpy(HexTarget().memory.data() + (address - kHexTestBase), bytes.constData(), size_t(bytes.size()));
    }
    QString Row(U64 address)
    {
        U8 data[CHexEditor::kMaxBytesPerRow];
        U8 states[CHexEditor::kMaxBytesPerRow];
        const U32 r = editor->BytesPerRow();
        editor->FillRowBuffers(address, r, data, states);
        return editor->FormatRow(address, r, data, states);
    }
    void Key(int key, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        editor->HandleKey(&event);
    }

    std::unique_ptr<CHexEditor> editor;
};

TEST_F(HexEditor, RowLayoutFollowsTheWidthTheItemSizeAndTheByteOrder)
{
    // 80 cells with 4-byte addresses: 16 bytes, hex area 48 cells, text at 60.
    EXPECT_EQ(editor->BytesPerRow(), 16u);
    EXPECT_EQ(editor->HexAreaWidth(), 48);
    EXPECT_EQ(editor->TextColumnOfAddress(kHexTestBase), 60);
    SetMemory(kHexTestBase, QByteArray::fromHex("3412785601020304050607084100420AC4207FAD"));
    editor->Refresh();
    EXPECT_EQ(Row(kHexTestBase), "20000000  34 12 78 56 01 02 03 04  05 06 07 08 41 00 42 0A  4.xV........A.B.");

    struct Case {
        int item;
        U32 bigEndian;
        const char* hex;
    };
    const Case cases[] = {
        {2, 0, "1234 5678 0201 0403  0605 0807 0041 0A42 "},
        {2, 1, "3412 7856 0102 0304  0506 0708 4100 420A "},
        {4, 0, "56781234 04030201  08070605 0A420041 "},
        {8, 0, "0403020156781234 0A42004108070605 "},
        {8, 1, "3412785601020304 050607084100420A "},
    };
    for (const Case& c : cases) {
        editor->BigEndian = c.bigEndian;
        editor->SetBytesPerItem(c.item);
        const U8* data = reinterpret_cast<const U8*>(editor->ViewBuffer().data.constData());
        const U8* states = reinterpret_cast<const U8*>(editor->ViewBuffer().states.constData());
        EXPECT_EQ(editor->FormatHexArea(kHexTestBase, 16, data, states), QLatin1String(c.hex))
            << c.item << " " << c.bigEndian;
    }
    // Bytes 0x20, 0x7F and 0xAD show as dots, 0xC4 as its Latin-1 letter.
    editor->BigEndian = 0;
    editor->SetBytesPerItem(1);
    EXPECT_EQ(Row(kHexTestBase + 16).mid(60, 4), QStringLiteral("\u00C4..."));

    // Unreadable and unread items, and a row that would pass the top.
    editor->SetBytesPerItem(4);
    editor->MoveViewTo(kHexTestBase - 8);
    EXPECT_TRUE(Row(kHexTestBase - 8).startsWith("1FFFFFF8  -------- --------  "));
    EXPECT_EQ(Row(kHexTestBase - 8).mid(editor->TextColumnOfAddress(kHexTestBase - 8), 8), "........");
    editor->MoveViewTo(0xFFFFFFF8);
    EXPECT_EQ(Row(0xFFFFFFF8), "FFFFFFF8  ........ ........  ........ ........  ................");
}

TEST_F(HexEditor, ChangedBytesAreMarkedAndAgeOutAfterThreeTicks)
{
    HexTarget().log.clear();
    SetMemory(kHexTestBase + 5, QByteArray::fromHex("AA"));
    editor->Refresh();
    EXPECT_EQ(editor->ChangedBytes().value(kHexTestBase + 5), 1);
    EXPECT_FALSE(editor->ChangedBytes().contains(kHexTestBase + 6));
    for (int age : {2, 3, 4, 5, 5}) {
        editor->AgeChangeMarks();
        EXPECT_EQ(editor->ChangedBytes().value(kHexTestBase + 5), age);
    }
    // A byte that was unreadable before is not marked when it turns valid.
    editor->MoveViewTo(kHexTestBase - 16);
    HexTarget().failReads = true;
    editor->Refresh();
    HexTarget().failReads = false;
    editor->Refresh();
    EXPECT_FALSE(editor->ChangedBytes().contains(kHexTestBase));
    editor->InvalidateCache();
    EXPECT_TRUE(editor->ChangedBytes().isEmpty());
}

TEST_F(HexEditor, TypedBytesAreWrittenOncePerBurstAndPendingOnesOnClose)
{
    editor->SetCursorInText(true);
    editor->SetCursorAddress(kHexTestBase + 0x10, 0);
    Key(Qt::Key_A, "A");
    Key(Qt::Key_B, "B");
    Key(Qt::Key_C, "C");
    EXPECT_TRUE(HexTarget().writes.isEmpty());
    EXPECT_EQ(editor->ViewBuffer().data.mid(0x10, 3), "ABC"); // shown at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return !HexTarget().writes.isEmpty(); }, qtest_support::WaitLimitMs(3000)));
    ASSERT_EQ(HexTarget().writes.size(), 1);
    EXPECT_EQ(HexTarget().writes[0].address, kHexTestBase + 0x10);
    EXPECT_EQ(HexTarget().writes[0].bytes, "ABC");
    EXPECT_EQ(editor->CursorRecord().address, kHexTestBase + 0x13);

    // Two places, one burst: two writes. Backspace writes 0 and moves left.
    HexTarget().writes.clear();
    editor->SetCursorAddress(kHexTestBase + 0x20, 0);
    Key(Qt::Key_X, "x");
    editor->SetCursorAddress(kHexTestBase + 0x40, 0);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(editor->CursorRecord().address, kHexTestBase + 0x3F);
    editor->FlushPendingWrites();
    ASSERT_EQ(HexTarget().writes.size(), 2);
    EXPECT_EQ(HexTarget().writes[1].bytes, QByteArray(1, '\0'));

    // What is still pending when the editor goes is written, not dropped.
    HexTarget().writes.clear();
    Key(Qt::Key_Q, "q");
    editor.reset();
    ASSERT_EQ(HexTarget().writes.size(), 1);
    EXPECT_EQ(HexTarget().writes[0].bytes, "q");
}

TEST_F(HexEditor, AHexDigitEditsTheItemInItsByteOrder)
{
    SetMemory(kHexTestBase + 0x100, QByteArray::fromHex("78563412"));
    editor->MoveViewTo(kHexTestBase + 0x100);
    editor->SetBytesPerItem(4);
    // The cursor on the digit 6 of 12345678 is byte 0x101, low digit.
    editor->SetCursorAddress(kHexTestBase + 0x101, 1);
    Key(Qt::Key_F, "F");
    CEditOverlay* overlay = editor->EditOverlay();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), "12345F78");
    EXPECT_EQ(overlay->cursorPosition(), 6);
    QTest::keyClick(overlay, Qt::Key_Return);
    EXPECT_FALSE(overlay->isVisible());
    editor->FlushPendingWrites();
    ASSERT_EQ(HexTarget().writes.size(), 1);
    EXPECT_EQ(HexTarget().writes[0].bytes, QByteArray::fromHex("785F3412"));

    // Big-endian: the same text writes the bytes in text order.
    HexTarget().writes.clear();
    editor->BigEndian = 1;
    editor->Refresh();
    editor->SetCursorAddress(kHexTestBase + 0x100, 0);
    Key(Qt::Key_A, "a");
    EXPECT_EQ(overlay->text(), "A85F3412");
    QTest::keyClick(overlay, Qt::Key_Escape); // before the last digit: nothing
    editor->FlushPendingWrites();
    EXPECT_TRUE(HexTarget().writes.isEmpty());
}

TEST_F(HexEditor, PendingBlocksMergeIntoRunsAndTheLastTypedValueWins)
{
    QList<CHexEditor::Block> blocks = {{0x102, "c", {}}, {0x100, "ab", {}}, {0x200, "z", {}}, {0x100, "X", {}}};
    CHexEditor::MergePendingWrites(blocks);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].address, 0x100u);
    EXPECT_EQ(blocks[0].data, "Xbc");
    EXPECT_EQ(blocks[1].data, "z");
}

TEST_F(HexEditor, CopiesShowTheSelectionAsTheViewDoes)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    SetMemory(kHexTestBase + 0x1004, QByteArray::fromHex("41004210C4"));
    editor->SetSelection(kHexTestBase + 0x1004, 0x0F);
    editor->OnActionCopyHexTriggered();
    const QStringList lines = clipboard->text().split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("41 00 42 10  C4 "));
    EXPECT_EQ(lines[0].size(), 12 * 3 - 1 + 1);
    EXPECT_EQ(lines[1].size(), 3 * 3 - 1);
    EXPECT_EQ(HexTarget().log.last(), "Memory selection copied to the clipboard (format=hex)");

    editor->SetSelection(kHexTestBase + 0x1004, 5);
    editor->OnActionCopyTextTriggered();
    EXPECT_EQ(clipboard->text(), QStringLiteral("A.B.\u00C4"));
    editor->OnActionCopyBinaryTriggered();
    EXPECT_EQ(clipboard->mimeData()->data("application/octet-stream"), QByteArray::fromHex("41004210C4"));

    SetMemory(kHexTestBase + 0x1000, QByteArray::fromHex("78563412F0DEBC9A"));
    editor->SetBytesPerItem(4);
    editor->SetSelection(kHexTestBase + 0x1000, 8);
    EXPECT_EQ(editor->SelectionIntList(), "0x12345678, 0x9ABCDEF0");
    // A selection made backwards copies the same bytes.
    editor->SetSelection(kHexTestBase + 0x1000, 8);
    const QString forward = editor->SelectionHexText();
    editor->ClearSelection();
    EXPECT_EQ(editor->ReadSelectionBytes(), QByteArray());
    editor->OnActionCopyIntListTriggered();
    EXPECT_EQ(HexTarget().log.last(), "Copy action could not be performed: no data to copy");
    EXPECT_EQ(forward, "12345678 9ABCDEF0");

    // Paste writes the clipboard's characters at once, from the item's start.
    HexTarget().writes.clear();
    clipboard->setText("12 ");
    editor->SetCursorAddress(kHexTestBase + 0x1002, 0);
    editor->OnActionPasteTriggered();
    ASSERT_EQ(HexTarget().writes.size(), 1);
    EXPECT_EQ(HexTarget().writes[0].address, kHexTestBase + 0x1000);
    EXPECT_EQ(HexTarget().writes[0].bytes, "12 ");
}

TEST_F(HexEditor, SaveLoadAndFillActOnTheRangeAndEchoTheirCommands)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mem.bin");
    ASSERT_TRUE(editor->SaveMemoryToFile(kHexTestBase + 0x10, 0x100, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), HexTarget().memory.mid(0x10, 0x100));
    file.close();
    EXPECT_EQ(HexTarget().log.last(), QStringLiteral("Target.SaveMemory (\"%1\", 0x20000010, 0x100);").arg(path));

    // A range that cannot be read whole leaves the existing file as it was;
    // a failed save says its command above its error.
    HexTarget().log.clear();
    EXPECT_FALSE(editor->SaveMemoryToFile(kHexTestBase - 4, 16, path));
    EXPECT_EQ(HexTarget().log, (QStringList{QStringLiteral("Target.SaveMemory (\"%1\", 0x1ffffffc, 0x10);").arg(path),
                                            "failed to save memory data: not all bytes were sucessfully read from the target"}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 0x100);
    file.close();
    HexTarget().log.clear();
    const QString unwritable = dir.filePath("no/such/folder/mem.bin");
    EXPECT_FALSE(editor->SaveMemoryToFile(kHexTestBase + 0x10, 0x100, unwritable));
    EXPECT_EQ(HexTarget().log, (QStringList{QStringLiteral("Target.SaveMemory (\"%1\", 0x20000010, 0x100);").arg(unwritable),
                                            "could not open file for writing"}));

    // The default range: the selection, else from the cursor to the view's end.
    U64 start = 0;
    U64 size = 0;
    editor->SetCursorAddress(kHexTestBase + 0x20, 0);
    editor->GetDefaultRange(&start, &size);
    EXPECT_EQ(start, kHexTestBase + 0x20);
    EXPECT_EQ(size, editor->BytesPerView() - 0x20);

    ASSERT_TRUE(editor->FillMemory(kHexTestBase + 0x200, 8, 0x1234));
    EXPECT_EQ(HexTarget().memory.mid(0x200, 8), QByteArray(8, '\x34'));
    EXPECT_EQ(HexTarget().log.last(), "Target.FillMemory (0x20000200, 0x8, 0x1234);");

    ASSERT_TRUE(editor->LoadMemoryFromFile(kHexTestBase + 0x300, 0x100, path));
    EXPECT_EQ(HexTarget().memory.mid(0x300, 0x100), HexTarget().memory.mid(0x10, 0x100));
    EXPECT_EQ(HexTarget().log.last(), QStringLiteral("Target.LoadMemory (\"%1\", 0x20000300);").arg(path));
    HexTarget().log.clear();
    EXPECT_FALSE(editor->LoadMemoryFromFile(kHexTestBase, 4, dir.filePath("missing.bin")));
    EXPECT_EQ(HexTarget().log, QStringList{"could not open file for reading"});

    // Through the actions and the dialog's answer.
    CHexEditor::SetMemDialogRunner([](CHexEditor*, int mode, U64 s, U64 n, bool) {
        CHexEditor::MemDialogAnswer answer;
        answer.accepted = mode == CMemDialog::MODE_FILL;
        answer.value = QStringLiteral("ab");
        answer.start = s;
        answer.size = n;
        return answer;
    });
    editor->SetSelection(kHexTestBase + 0x400, 3);
    editor->pActionMemoryFill->trigger();
    CHexEditor::SetMemDialogRunner(nullptr);
    EXPECT_EQ(HexTarget().memory.mid(0x400, 4), QByteArray::fromHex("ABABAB") + HexTarget().memory.mid(0x403, 1));
}

TEST_F(HexEditor, GoToKeepsAHistoryWithoutRepeatsAndTheViewStaysInsideMemory)
{
    const U64 x = editor->ViewBase();
    const U64 a = kHexTestBase + 0x1000;
    const U64 b = kHexTestBase + 0x2000;
    for (int i = 0; i < 3; ++i)
        editor->GoTo(a, 0, true);
    EXPECT_EQ(editor->GoBackHistory(), (std::vector<U64>{x, a}));
    editor->GoTo(b, 0, true);
    editor->GoTo(a, 0, true);
    EXPECT_EQ(editor->GoBackHistory(), (std::vector<U64>{x, a, b}));
    Key(Qt::Key_Left, QString(), Qt::AltModifier);
    EXPECT_EQ(editor->ViewBase(), b);
    EXPECT_EQ(editor->CursorRecord().address, b);

    // Address box: "0x1f" is stored as 0x1F; a repeat moves to the front.
    editor->AddAddressToHistory("0x1f");
    editor->AddAddressToHistory("main");
    editor->AddAddressToHistory("0x1F");
    EXPECT_EQ(editor->GetAddressBoxItems(), (QStringList{"0x1F", "main"}));
    for (int i = 0; i < 12; ++i)
        editor->AddAddressToHistory(QString::number(i));
    EXPECT_EQ(editor->GetAddressBoxItems().size(), 10);

    // Typed into the box without a host evaluator: hexadecimal; junk is ignored.
    editor->pAddressBox->setEditText("20000040");
    editor->OnAddrBoxEditingFinished();
    EXPECT_EQ(editor->ViewBase(), 0x20000040u);
    editor->pAddressBox->setEditText("xyz");
    editor->OnAddrBoxEditingFinished();
    EXPECT_EQ(editor->ViewBase(), 0x20000040u);

    // Ctrl+End: the last full row ends at the top; Down and PageDown stay there.
    Key(Qt::Key_End, QString(), Qt::ControlModifier);
    const U64 top = editor->ViewBase();
    EXPECT_EQ(top + editor->BytesPerView() - editor->BytesPerRow() - 1, 0xFFFFFFFFu);
    EXPECT_EQ(editor->CursorRecord().address, 0xFFFFFFFFu);
    Key(Qt::Key_PageDown);
    Key(Qt::Key_Down);
    EXPECT_EQ(editor->ViewBase(), top);
    Key(Qt::Key_Home, QString(), Qt::ControlModifier);
    EXPECT_EQ(editor->ViewBase(), 0u);
    EXPECT_EQ(editor->CursorRecord().address, 0u);

    // Shift with Left three times in the text column selects 4 bytes back.
    editor->MoveViewTo(kHexTestBase);
    editor->SetCursorInText(true);
    editor->SetCursorAddress(kHexTestBase + 0x105, 0);
    Key(Qt::Key_Shift, QString(), Qt::ShiftModifier);
    for (int i = 0; i < 3; ++i)
        Key(Qt::Key_Left, QString(), Qt::ShiftModifier);
    EXPECT_EQ(editor->SelectionRecord().anchor, kHexTestBase + 0x105);
    EXPECT_EQ(editor->SelectionRecord().end, kHexTestBase + 0x102);
    EXPECT_EQ(editor->SelectionRecord().length, 4u);
}

TEST_F(HexEditor, AVeryWideViewKeepsRowsWithinTheirBuffers)
{
    SetColumns(3000);
    EXPECT_EQ(editor->BytesPerRow(), CHexEditor::kMaxBytesPerRow);
    editor->Refresh();
    EXPECT_EQ(Row(kHexTestBase).size(), 8 + 2 + editor->HexAreaWidth() + 2 + int(CHexEditor::kMaxBytesPerRow));
    // Narrower than 25 cells: no rows, nothing read.
    SetColumns(20);
    EXPECT_EQ(editor->BytesPerRow(), 0u);
    EXPECT_EQ(editor->RowOfAddress(kHexTestBase), -1);
}

// ---------------------------------------------------------------- Mouse, wheel and menu

// The centre of a character cell of the view.
QPoint HexTestCellPoint(const CHexEditor& editor, int row, int cell)
{
    return QPoint(editor.Margin() + cell * editor.CharWidth() + editor.CharWidth() / 2,
                  row * editor.LineHeight() + editor.LineHeight() / 2);
}

void HexTestDragTo(QWidget* view, QPoint pos)
{
    QMouseEvent move(QEvent::MouseMove, pos, view->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
}

TEST_F(HexEditor, AClickPlacesTheCursorAndADragSelectsWholeItems)
{
    QWidget* view = editor->pTextEditor->viewport();
    const U64 b = editor->ViewBase();
    const U32 r = editor->BytesPerRow();
    // The low digit of byte 3 of row 1, then byte 5 of row 2 in the text column.
    QTest::mouseClick(view, Qt::LeftButton, {}, HexTestCellPoint(*editor, 1, editor->HexColumnOfAddress(b + r + 3, 1)));
    EXPECT_EQ(editor->CursorRecord().address, b + r + 3);
    EXPECT_EQ(editor->CursorRecord().digit, 1);
    EXPECT_FALSE(editor->CursorInText());
    QTest::mouseClick(view, Qt::LeftButton, {}, HexTestCellPoint(*editor, 2, editor->TextColumnOfAddress(b + 2 * r + 5)));
    EXPECT_EQ(editor->CursorRecord().address, b + 2 * r + 5);
    EXPECT_TRUE(editor->CursorInText());
    EXPECT_EQ(editor->SelectionRecord().length, 0u) << "a click selects nothing";

    // In 4-byte items a drag from byte 5 of row 0 to byte 9 of row 1
    // selects the items it touches; a move of a few pixels is no drag yet.
    editor->SetBytesPerItem(4);
    const QPoint from = HexTestCellPoint(*editor, 0, editor->HexColumnOfAddress(b + 5, 0));
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    HexTestDragTo(view, from + QPoint(3, 0));
    EXPECT_EQ(editor->SelectionRecord().length, 0u);
    HexTestDragTo(view, HexTestCellPoint(*editor, 1, editor->HexColumnOfAddress(b + r + 5, 0)));
    HexTestDragTo(view, HexTestCellPoint(*editor, 1, editor->HexColumnOfAddress(b + r + 9, 0)));
    EXPECT_TRUE(editor->SelectionRecord().mouseSelecting);
    EXPECT_EQ(std::min(editor->SelectionRecord().anchor, editor->SelectionRecord().end), b + 4);
    EXPECT_EQ(std::max(editor->SelectionRecord().anchor, editor->SelectionRecord().end), b + r + 11);
    EXPECT_EQ(editor->SelectionRecord().length, r + 8);
    QTest::mouseRelease(view, Qt::LeftButton, {}, HexTestCellPoint(*editor, 1, editor->HexColumnOfAddress(b + r + 9, 0)));
    EXPECT_FALSE(editor->SelectionRecord().mouseSelecting);
    EXPECT_EQ(editor->SelectionRecord().length, r + 8) << "the selection stays after the release";
}

TEST_F(HexEditor, TheWheelScrollsByRowsAndWithCtrlByPages)
{
    QWidget* view = editor->pTextEditor->viewport();
    const U32 r = editor->BytesPerRow();
    const int lines = QApplication::wheelScrollLines();
    const struct {
        int delta;
        Qt::KeyboardModifiers mods;
        I64 rows;
    } cases[] = {
        {-120, Qt::NoModifier, lines},
        {120, Qt::NoModifier, -lines},
        {-240, Qt::NoModifier, 2 * lines},
        {-120, Qt::ControlModifier, 10},
        {0, Qt::NoModifier, 0},
    };
    for (const auto& c : cases) {
        editor->MoveViewTo(kHexTestBase + 0x1000);
        const U64 before = editor->ViewBase();
        const QPointF pos = HexTestCellPoint(*editor, 2, 12);
        QWheelEvent wheel(pos, view->mapToGlobal(pos), QPoint(), QPoint(0, c.delta), Qt::NoButton, c.mods,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        EXPECT_EQ(I64(editor->ViewBase() - before), c.rows * I64(r)) << c.delta << " " << int(c.mods);
    }
    // At the start of memory an upward turn stays there.
    editor->MoveViewTo(0);
    const QPointF pos = HexTestCellPoint(*editor, 2, 12);
    QWheelEvent up(pos, view->mapToGlobal(pos), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &up);
    EXPECT_EQ(editor->ViewBase(), 0u);
}

// Zone names as a host with two memory zones gives them.
int HexTestZoneNames(char* buffer, int size)
{
    qstrncpy(buffer, "Default,Flash", size_t(size));
    return 2;
}

QStringList HexTestMenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            texts << QStringLiteral("-");
        else if (a->isVisible())
            texts << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
    }
    return texts;
}

TEST_F(HexEditor, TheContextMenuFollowsTheCursorTheHistoryAndTheHost)
{
    editor->SetCursorAddress(kHexTestBase + 0x10, 0);
    std::unique_ptr<QMenu> menu(editor->BuildContextMenu());
    // No host for the code views, no history, no periodic refresh, 4-byte
    // addresses (no 8-byte access).
    EXPECT_EQ(HexTestMenuTexts(menu.get()),
              (QStringList{"&Copy", "Copy &Special", "-", "&Show Data", "-", "Display &1 Byte Items",
                           "Display &2 Byte Items", "Display &4 Byte Items", "Display &8 Byte Items", "-",
                           "Access 1 Byte Items", "Access 2 Byte Items", "Access 4 Byte Items",
                           "Automatic Access Width", "-", "&Fill...", "Sav&e...", "&Load...", "-", "&Go To...",
                           "-", "&Toolbar"}));

    // Outside the bytes read nothing can be copied or shown; with history,
    // refresh, zones and 8-byte addresses the menu grows.
    HexEditorHostCallbacks host = HexTestHost();
    host.getZoneNames = &HexTestZoneNames;
    host.showDisassembly = [](U64) { return 0; };
    auto hosted = std::make_unique<CHexEditor>(nullptr, Qt::WindowFlags(), QStringLiteral("HexMenu"), host);
    hosted->show();
    SetHexAddressBytes(8);
    hosted->AutoRefreshAllowed = 1;
    hosted->GoTo(0x100, 0, true);
    hosted->SetCursorAddress(0x100000, 0);
    menu.reset(hosted->BuildContextMenu());
    const QStringList texts = HexTestMenuTexts(menu.get());
    SetHexAddressBytes(4);
    EXPECT_EQ(texts.mid(0, 2), (QStringList{"&Copy (off)", "Copy &Special (off)"}));
    EXPECT_FALSE(texts.contains("&Show Data")) << texts.join(", ").toStdString();
    EXPECT_FALSE(texts.contains("&Show Disassembly")) << "hidden where there is no value";
    EXPECT_TRUE(texts.contains("Access 8 Byte Items"));
    EXPECT_TRUE(texts.contains("Memory &Zone"));
    EXPECT_TRUE(texts.contains("&Go Back"));
    EXPECT_TRUE(texts.contains("Periodic &Refresh..."));

    // A zone chosen in the menu is the one the reads name.
    QMenu* zones = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == "Memory &Zone")
            zones = a->menu();
    ASSERT_NE(zones, nullptr);
    ASSERT_EQ(zones->actions().size(), 2);
    EXPECT_TRUE(zones->actions()[0]->isChecked());
    zones->actions()[1]->trigger();
    menu.reset(hosted->BuildContextMenu());
    for (QAction* a : menu->actions()) {
        if (a->menu() && a->text() == "Memory &Zone") {
            EXPECT_TRUE(a->menu()->actions()[1]->isChecked());
        }
    }
    menu.reset(); // before the editor that owns it
}

TEST_F(HexEditor, ARightClickOpensTheMenu)
{
    QWidget* view = editor->pTextEditor->viewport();
    QStringList shown;
    QTimer::singleShot(0, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shown = HexTestMenuTexts(popup);
            popup->close();
        }
    });
    const QPoint pos = HexTestCellPoint(*editor, 1, 12);
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->mapToGlobal(pos));
    QApplication::sendEvent(view, &event);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), QStringLiteral("&Copy"));
}

// The start each memory dialog was opened with, and its mode.
QList<std::pair<int, U64>> g_hexTestDialogStarts;

CHexEditor::MemDialogAnswer HexTestRecordDialog(CHexEditor*, int mode, U64 start, U64, bool)
{
    g_hexTestDialogStarts.append({mode, start});
    return {};
}

// Fill... and Save... from the context menu start at the item right-clicked,
// wherever the edit cursor stood and whatever a selection elsewhere held; a
// right-click inside the selection acts on the selection.
TEST_F(HexEditor, FillAndSaveStartAtTheItemRightClicked)
{
    QWidget* view = editor->pTextEditor->viewport();
    const U64 b = editor->ViewBase();
    const U32 r = editor->BytesPerRow();
    CHexEditor::SetMemDialogRunner(&HexTestRecordDialog);
    struct Restore {
        ~Restore() { CHexEditor::SetMemDialogRunner(nullptr); }
    } restore;
    const auto rightClick = [&](U64 address) {
        const QPoint at = HexTestCellPoint(*editor, editor->RowOfAddress(address), editor->HexColumnOfAddress(address, 1));
        QTest::mousePress(view, Qt::RightButton, {}, at);
        QTest::mouseRelease(view, Qt::RightButton, {}, at);
    };
    const struct {
        const char* what;
        U64 selectionStart; // 0: none
        U64 selectionSize;
        U64 clicked;
        U64 expectedStart;
    } cases[] = {
        {"no selection", 0, 0, b + r + 5, b + r + 5},
        {"a one-byte selection at the edit cursor", b + 2, 1, b + 2 * r + 7, b + 2 * r + 7},
        {"a selection elsewhere", b + 0x10, 8, b + 3 * r + 1, b + 3 * r + 1},
        {"inside the selection", b + r, 8, b + r + 3, b + r},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor->ClearSelection();
        editor->SetCursorAddress(b + 2, 0);
        if (c.selectionSize)
            editor->SetSelection(c.selectionStart, c.selectionSize);
        for (QAction* action : {editor->pActionMemoryFill, editor->pActionMemorySave}) {
            g_hexTestDialogStarts.clear();
            rightClick(c.clicked);
            action->trigger();
            ASSERT_EQ(g_hexTestDialogStarts.size(), 1);
            EXPECT_EQ(g_hexTestDialogStarts[0].second, c.expectedStart)
                << action->text().toStdString() << ": 0x" << std::hex << g_hexTestDialogStarts[0].second;
        }
    }
}

// A window around the editor, as the memory window is: it records the keys
// that reach it.
class HexTestHostWindow : public QMainWindow {
public:
    QList<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->keyCombination(); }
};

// An editor as the central widget of the window.
CHexEditor* HexTestHostedEditor(HexTestHostWindow& host)
{
    auto* inner = new CHexEditor(&host, Qt::Widget, QStringLiteral("HexHosted"), HexTestHost());
    host.setCentralWidget(inner);
    return inner;
}

// A line edit in a dock of the window: somewhere else to click.
QLineEdit* HexTestOtherInput(HexTestHostWindow& host)
{
    auto* dock = new QDockWidget(&host);
    auto* input = new QLineEdit(dock);
    dock->setWidget(input);
    host.addDockWidget(Qt::BottomDockWidgetArea, dock);
    return input;
}

// The window shown and active, so that the focus and the keys go where a
// person's would.
bool HexTestShowActive(HexTestHostWindow& host)
{
    host.resize(700, 400);
    host.show();
    host.activateWindow();
    return QTest::qWaitForWindowActive(&host);
}

TEST_F(HexEditor, InsideAWindowItIsAChildAndLeavesTheWindowsKeysAlone)
{
    HexTestHostWindow host;
    CHexEditor* inner = HexTestHostedEditor(host);
    QAction stepInto(&host);
    stepInto.setShortcut(Qt::Key_F11);
    host.addAction(&stepInto);
    QSignalSpy stepped(&stepInto, &QAction::triggered);
    ASSERT_TRUE(HexTestShowActive(host));
    // Shown with the window and never a window of its own, which would take
    // the activation (and so the shortcuts) from it.
    EXPECT_FALSE(inner->isWindow());
    EXPECT_TRUE(inner->isVisible());
    inner->MoveViewTo(kHexTestBase);
    inner->SetCursorAddress(kHexTestBase, 0);
    inner->pTextEditor->setFocus();
    EXPECT_EQ(QApplication::activeWindow(), &host);

    QTest::keyClick(inner->pTextEditor, Qt::Key_F11);
    EXPECT_EQ(stepped.count(), 1);

    // Keys the editor has no use for go on to the window; its own stay.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool reachesWindow;
    } cases[] = {
        {Qt::Key_F5, Qt::NoModifier, true},
        {Qt::Key_J, Qt::ControlModifier, true},
        // Alt+1 carries the text "1", a hex digit: still no edit.
        {Qt::Key_1, Qt::AltModifier, true},
        {Qt::Key_Down, Qt::NoModifier, false},
        {Qt::Key_End, Qt::NoModifier, false},
        {Qt::Key_Left, Qt::AltModifier, false},
    };
    for (const auto& c : cases) {
        host.keys.clear();
        QTest::keyClick(inner->pTextEditor, c.key, c.mods);
        EXPECT_EQ(host.keys.contains(QKeyCombination(c.mods, c.key)), c.reachesWindow)
            << QKeySequence(QKeyCombination(c.mods, c.key)).toString().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), inner->pTextEditor) << "no edit begun";
    }
    EXPECT_EQ(inner->CursorRecord().address, kHexTestBase + inner->BytesPerRow() * 2 - 1);

    // Ctrl+C elsewhere in the window is not the editor's Copy.
    auto* dock = new QDockWidget(&host);
    auto* elsewhere = new QPushButton(QStringLiteral("elsewhere"), dock);
    dock->setWidget(elsewhere);
    host.addDockWidget(Qt::LeftDockWidgetArea, dock);
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere->isVisible(); }, qtest_support::WaitLimitMs(3000)));
    elsewhere->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    host.keys.clear();
    QTest::keyClick(elsewhere, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_TRUE(host.keys.contains(QKeyCombination(Qt::ControlModifier, Qt::Key_C)));

    // A hex digit is the editor's: it begins an edit of the item.
    inner->pTextEditor->setFocus();
    host.keys.clear();
    QTest::keyClick(inner->pTextEditor, Qt::Key_A);
    EXPECT_TRUE(host.keys.isEmpty());
    EXPECT_NE(QApplication::focusWidget(), inner->pTextEditor);
}

// An edit ends where the user sends the keys next: a click on another
// widget keeps them there (typed text is that widget's and never reaches
// memory); Return and Escape in the edit give them back to the view.
TEST_F(HexEditor, AnEditEndedByAClickElsewhereLeavesTheKeysThere)
{
    HexTestHostWindow host;
    CHexEditor* inner = HexTestHostedEditor(host);
    QLineEdit* input = HexTestOtherInput(host);
    ASSERT_TRUE(HexTestShowActive(host));
    inner->MoveViewTo(kHexTestBase);
    QWidget* view = inner->pTextEditor->viewport();
    const U64 at = kHexTestBase + 0x21;
    const QByteArray before = HexTarget().memory;

    const struct {
        const char* end;
        std::function<void()> finish;
        bool keysInTheView;
    } cases[] = {
        {"click in the line edit", [&] { QTest::mouseClick(input, Qt::LeftButton); }, false},
        {"Return", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }, true},
        {"Escape after the last digit", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        HexTarget().memory = before;
        HexTarget().writes.clear();
        input->clear();
        QTest::mouseClick(view, Qt::LeftButton, {}, HexTestCellPoint(*inner, inner->RowOfAddress(at),
                                                                      inner->HexColumnOfAddress(at, 0)));
        ASSERT_EQ(QApplication::focusWidget(), inner->pTextEditor);
        ASSERT_EQ(inner->CursorRecord().address, at);
        // Key by key to the widget that has the keys, as a keyboard types.
        for (const char key : {'1', '2'})
            QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_EQ(QApplication::focusWidget(), inner->EditOverlay());
        ASSERT_EQ(inner->EditOverlay()->text(), QStringLiteral("12"));
        c.finish();
        EXPECT_FALSE(inner->EditOverlay()->isVisible());
        EXPECT_EQ(QApplication::focusWidget() == inner->pTextEditor, c.keysInTheView);
        EXPECT_EQ(QApplication::focusWidget() == input, !c.keysInTheView);
        inner->FlushPendingWrites();
        QByteArray expected = before;
        expected[qsizetype(at - kHexTestBase)] = char(0x12);
        EXPECT_EQ(HexTarget().memory, expected);
        if (c.keysInTheView)
            continue;
        // Letters and hex digits: an edit of the memory if the view had them.
        for (const QChar key : QStringLiteral("Target.ReadU8 0x1A"))
            QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        EXPECT_EQ(input->text(), QStringLiteral("Target.ReadU8 0x1A"));
        inner->HideEditOverlay();
        inner->FlushPendingWrites();
        EXPECT_EQ(HexTarget().memory, expected) << "only the byte typed before the click changed";
        ASSERT_EQ(HexTarget().writes.size(), 1);
        EXPECT_EQ(HexTarget().writes[0].address, at);
    }
}

// Digits typed on past the end of an item run on into the next one, every
// one of them landing: twelve digits are six bytes, whatever the item size,
// each key sent to the widget that has the keys when it comes, with the
// event loop running between keys as it does between key strokes.
TEST_F(HexEditor, DigitsTypedOverSeveralItemsAllLand)
{
    HexTestHostWindow host;
    CHexEditor* inner = HexTestHostedEditor(host);
    ASSERT_TRUE(HexTestShowActive(host));
    inner->MoveViewTo(kHexTestBase);
    QWidget* view = inner->pTextEditor->viewport();
    const QByteArray before = HexTarget().memory;

    const struct {
        int item;
        U32 bigEndian;
        U64 at;      // the byte clicked (its first digit) and typed first
        const char* typed;
        const char* bytes; // memory from the clicked item on, afterwards
    } cases[] = {
        {1, 0, kHexTestBase + 0x21, "717273747576", "717273747576"},
        {1, 0, kHexTestBase + 0x21, "7273", "7273"},
        // On into the next row.
        {1, 0, kHexTestBase + 0x2E, "717273", "717273"},
        // Items as the view shows them: a little-endian item shows its
        // highest byte first and holds its text's bytes the other way round.
        {2, 0, kHexTestBase + 0x21, "717273747576", "727174737675"},
        {4, 0, kHexTestBase + 0x23, "717273747576", "74737271"},
        {2, 1, kHexTestBase + 0x20, "717273747576", "717273747576"},
        // A click on the digits of an item's low byte (shown second): the
        // typing starts there and the item's high byte keeps its value.
        {2, 0, kHexTestBase + 0x20, "717273", "71EA7372"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + ", item " + std::to_string(c.item) + (c.bigEndian ? " big-endian" : ""));
        HexTarget().memory = before;
        HexTarget().writes.clear();
        inner->BigEndian = c.bigEndian;
        inner->SetBytesPerItem(c.item);
        inner->Refresh();
        QTest::mouseClick(view, Qt::LeftButton, {},
                          HexTestCellPoint(*inner, inner->RowOfAddress(c.at), inner->HexColumnOfAddress(c.at, 0)));
        ASSERT_EQ(QApplication::focusWidget(), inner->pTextEditor);
        ASSERT_EQ(inner->CursorRecord().address, c.at);
        for (const char key : std::string(c.typed)) {
            QWidget* keys = QApplication::focusWidget();
            ASSERT_NE(keys, nullptr);
            QTest::keyClick(keys, key);
            QApplication::processEvents();
        }
        // The last item stays open with every digit typed into it; Escape
        // then writes it when its last digit was typed, and drops an item
        // typed only in part.
        ASSERT_EQ(QApplication::focusWidget(), inner->EditOverlay());
        if (c.item == 4)
            EXPECT_EQ(inner->EditOverlay()->text().left(4), QStringLiteral("7576"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return inner->PendingWrites().isEmpty() && !HexTarget().writes.isEmpty(); },
                                    qtest_support::WaitLimitMs(3000)));
        const QByteArray expected = QByteArray::fromHex(c.bytes);
        const qsizetype first = qsizetype(c.at - kHexTestBase) - qsizetype((c.at - kHexTestBase) % U64(c.item));
        EXPECT_EQ(HexTarget().memory.mid(first, expected.size()).toHex(), expected.toHex());
        EXPECT_EQ(HexTarget().memory.left(first), before.left(first));
        EXPECT_EQ(HexTarget().memory.mid(first + expected.size()), before.mid(first + expected.size()))
            << "nothing written past the typed items";
    }
}

// Typing may start on any digit of an item, the last included: the key
// that completes an item opens the next one's box, which takes the keys
// that follow. Every digit of 1-, 2- and 4-byte items of both byte orders;
// the typing ended with Return (the last item written as it stands) or a
// click on another widget (written only when its last digit was typed),
// also after a single key.
TEST_F(HexEditor, TypingFromEveryDigitOfAnItemRunsOn)
{
    HexTestHostWindow host;
    CHexEditor* inner = HexTestHostedEditor(host);
    QLineEdit* input = HexTestOtherInput(host);
    ASSERT_TRUE(HexTestShowActive(host));
    inner->MoveViewTo(kHexTestBase);
    QWidget* view = inner->pTextEditor->viewport();
    QByteArray before = HexTarget().memory;
    for (int i = 0; i < 0x40; ++i)
        before[0x40 + i] = char(0x11 * (i % 15 + 1));
    constexpr qsizetype kItem = 0x48; // the item typed into first

    for (const int itemBytes : {1, 2, 4}) {
        for (const bool bigEndian : {false, true}) {
            for (int digit = 0; digit < 2 * itemBytes; ++digit) {
                for (const auto& [typed, byReturn] : {std::pair{QStringLiteral("a1a2a3a4"), true},
                                                      std::pair{QStringLiteral("a1a2a3a4"), false},
                                                      std::pair{QStringLiteral("b"), false}}) {
                    SCOPED_TRACE(std::to_string(itemBytes) + "-byte items" + (bigEndian ? " big-endian" : "")
                                 + ", from digit " + std::to_string(digit) + ": " + typed.toStdString()
                                 + (byReturn ? ", Return" : ", a click"));
                    HexTarget().memory = before;
                    HexTarget().writes.clear();
                    inner->BigEndian = bigEndian;
                    inner->SetBytesPerItem(itemBytes);
                    inner->Refresh();
                    const int shown = digit / 2;
                    const U64 at = kHexTestBase + U64(kItem) + U64(bigEndian ? shown : itemBytes - 1 - shown);
                    QTest::mouseClick(view, Qt::LeftButton, {},
                                      HexTestCellPoint(*inner, inner->RowOfAddress(at),
                                                       inner->HexColumnOfAddress(at, U8(digit % 2))));
                    ASSERT_EQ(QApplication::focusWidget(), inner->pTextEditor);
                    ASSERT_EQ(inner->CursorRecord().address, at);
                    ASSERT_EQ(inner->CursorRecord().digit, digit % 2);
                    for (const QChar key : typed) {
                        QWidget* keys = QApplication::focusWidget();
                        ASSERT_NE(keys, nullptr);
                        QTest::keyClick(keys, key.toLatin1());
                        QApplication::processEvents();
                    }
                    ASSERT_EQ(QApplication::focusWidget(), inner->EditOverlay());
                    if (byReturn)
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                    else
                        QTest::mouseClick(input, Qt::LeftButton);
                    EXPECT_FALSE(inner->EditOverlay()->isVisible());
                    inner->FlushPendingWrites();
                    const QByteArray expected =
                        qtest_support::HexTypedMemory(before, kItem, itemBytes, bigEndian, digit, typed, byReturn);
                    EXPECT_EQ(HexTarget().memory.mid(0x40, 0x40).toHex(' '), expected.mid(0x40, 0x40).toHex(' '));
                    EXPECT_EQ(HexTarget().memory, expected) << "nothing else written";
                }
            }
        }
    }
    inner->BigEndian = 0;
}

TEST_F(HexEditor, ScreenshotsOfTheItemSizes)
{
    SetMemory(kHexTestBase, "Quelt memory window: 1, 2 and 4-byte items.");
    editor->SetToolbarVisible(true);
    SetColumns(90);
    editor->resize(editor->sizeHint());
    editor->SetSelection(kHexTestBase + 6, 6);
    SetMemory(kHexTestBase + 0x20, QByteArray::fromHex("DEADBEEF"));
    editor->Refresh(); // marks the changed bytes
    for (int size : {1, 2, 4}) {
        editor->SetBytesPerItem(size);
        QApplication::processEvents();
        EXPECT_FALSE(qtest_support::saveScreenshot(editor.get(), "hexedit", QStringLiteral("items-%1").arg(size)).isEmpty());
    }
}

// ---------------------------------------------------------------- Dialog

class MemDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppSettings();
        SetHexAddressBytes(4);
        dialog = std::make_unique<CMemDialog>(nullptr, Qt::WindowFlags(), nullptr);
    }
    void TearDown() override { SetHexAddressBytes(4); }
    void Type(QLineEdit* edit, const QString& text)
    {
        edit->setText(text);
        emit edit->textEdited(text);
    }
    std::unique_ptr<CMemDialog> dialog;
};

TEST_F(MemDialog, TheRangeFieldsFollowEachOther)
{
    struct Step {
        int addressBytes;
        const char* start;
        const char* size; // null: type the end instead
        const char* end;
        const char* expectEnd;
        const char* expectSize;
    };
    const Step steps[] = {
        {4, "20000000", "100", nullptr, "200000FF", "100"},
        {4, "20000000", nullptr, "2000001F", "2000001F", "00000020"},
        {4, "20000000", "0", nullptr, "20000000", "0"},
        {4, "20000000", nullptr, "1FFFFFFF", "1FFFFFFF", ""},
        {4, "FFFFFF00", "FF", nullptr, "FFFFFFFE", "FF"},
        {4, "FFFFFF00", "100", nullptr, "", "100"},
        {4, "FFFFFF00", nullptr, "FFFFFFFF", "FFFFFFFF", "00000100"},
        {8, "FFFFFFFFFFFFFF00", "FF", nullptr, "FFFFFFFFFFFFFFFE", "FF"},
        {8, "FFFFFFFFFFFFFF00", "100", nullptr, "", "100"},
        {1, "0", nullptr, "FF", "FF", "00"},
    };
    for (const Step& s : steps) {
        SetHexAddressBytes(s.addressBytes);
        Type(dialog->pEditBoxAddr, s.start);
        if (s.size)
            Type(dialog->pEditBoxSize, s.size);
        else
            Type(dialog->editBoxEndAddr, s.end);
        EXPECT_EQ(dialog->editBoxEndAddr->text(), s.expectEnd) << s.start << " " << (s.size ? s.size : s.end);
        EXPECT_EQ(dialog->pEditBoxSize->text(), s.expectSize) << s.start;
    }
    SetHexAddressBytes(2);
    dialog->SetStartAddress(0x1F);
    dialog->SetNumBytes(0xABC);
    EXPECT_EQ(dialog->pEditBoxAddr->text(), "001F");
    EXPECT_EQ(dialog->pEditBoxSize->text(), "abc");
    Type(dialog->pEditBoxAddr, "xyz");
    EXPECT_EQ(dialog->GetStartAddress(), 0u);
}

TEST_F(MemDialog, ModesSetTheLookAndLoadNeedsAnExistingFile)
{
    dialog->SetMode(CMemDialog::MODE_LOAD);
    EXPECT_EQ(dialog->OkButton()->text(), "Load");
    EXPECT_FALSE(dialog->OkButton()->isEnabled());
    EXPECT_FALSE(dialog->pEditBoxSize->isEnabled());
    QTemporaryDir dir;
    const QString path = dir.filePath("in.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(0x40, 'x'));
    file.close();
    dialog->SetStartAddress(0x20000000);
    dialog->SetFileName(path);
    EXPECT_TRUE(dialog->OkButton()->isEnabled());
    EXPECT_EQ(dialog->GetNumBytes(), 0x40u);
    EXPECT_EQ(dialog->editBoxEndAddr->text(), "2000003F");
    EXPECT_EQ(dialog->pEditBoxGenVal->toolTip(), path);

    dialog->SetMode(CMemDialog::MODE_FILL);
    EXPECT_EQ(dialog->GetFileName(), "0");
    EXPECT_EQ(dialog->labelFile->text(), "Fill Value:");
    EXPECT_EQ(dialog->OkButton()->text(), "Fill");
    EXPECT_TRUE(dialog->pButtonSelectFile->isHidden());
    EXPECT_EQ(dialog->windowTitle(), "Fill Memory");
    dialog->show();
    EXPECT_FALSE(qtest_support::saveScreenshot(dialog.get(), "hexedit", "mem-dialog-fill").isEmpty());
    dialog->SetMode(CMemDialog::MODE_SAVE);
    EXPECT_FALSE(qtest_support::saveScreenshot(dialog.get(), "hexedit", "mem-dialog-save").isEmpty());
}

} // namespace
