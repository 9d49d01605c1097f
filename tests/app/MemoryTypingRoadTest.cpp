// Digits typed over several items of the memory window, as a keyboard
// types them: a digit of an item clicked in the hex column, then eight
// digits sent key by key to whichever widget has the keys, the event loop
// running between keys; with 1-, 2- and 4-byte items (chosen in the
// window's menu), from every digit of an item. Every digit lands: the
// target holds the typed items in their byte order and nothing beside them
// changed, read back through the device after each typing, and on QEMU's
// mps2-an385 board by gdb-multiarch after the session.
#include "tests/app/WholeRoadSteps.h"

#include "tests/support/HexTypingModel.h"
#include "views/memory/hexedit/CEditOverlay.h"

namespace {

using namespace app_road;

// The typings, each into g_array from its item at offset 16: starting on
// every shown digit of 1-, 2- and 4-byte items, the last included (the key
// typed there completes the item, and the next item takes the keys that
// follow). Each ends with Return (the last item written as it stands) or a
// click on the console's input line (the last item written only when its
// last digit was typed).
struct MemoryTypingCase {
    int itemBytes;
    int digit;
    bool byClick;
};

constexpr U32 kMemoryTypingItem = 16;

QList<MemoryTypingCase> MemoryTypingCases()
{
    QList<MemoryTypingCase> cases;
    for (const int itemBytes : {1, 2, 4}) {
        for (int digit = 0; digit < 2 * itemBytes; ++digit)
            cases.append({itemBytes, digit, digit % 2 == 1});
    }
    return cases;
}

// Eight digits, different for each typing, so that each one shows.
QString MemoryTypingDigits(int typing)
{
    return QString::number(0x9E3779B9u * U32(typing + 1) ^ 0x5A5A5A5Au, 16).rightJustified(8, QLatin1Char('0'));
}

class MemoryTypingRoad : public RoadSteps {
protected:
    QByteArray TargetBytes(U64 address, int count) const
    {
        QByteArray bytes(count, '\0');
        device->ReadMemDirect(address, nullptr, U32(count), 0, 0, device->GetDefaultMemAccessFlags(),
                              reinterpret_cast<U8*>(bytes.data()), nullptr);
        return bytes;
    }

    // The memory window shows `bytes` from the address on.
    bool ShowsBytes(U64 address, const QByteArray& bytes) const
    {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (ShownByte(address + U64(i)) != int(U8(bytes[i])))
                return false;
        }
        return true;
    }

    // Every case typed, key by key to whichever widget has the keys, each
    // read back from the target.
    void TypeEveryCase()
    {
        CMemoryWindow* memory = Memory();
        ShowWithTheMenu(main->ui.actionWindowShowMemory, memory);
        if (HasFatalFailure())
            return;
        memory->GetDock()->raise();
        CHexEditor* hex = memory->Editor();
        const U64 array = facts.SymbolAddress(QStringLiteral("g_array"));
        ASSERT_NE(array, ~U64(0));
        QLineEdit* addressEdit = hex->pAddressBox->lineEdit();
        addressEdit->selectAll();
        QTest::keyClicks(addressEdit, QStringLiteral("0x") + QString::number(array, 16));
        QTest::keyClick(addressEdit, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ShownByte(array) >= 0 && ShownByte(array + 63) >= 0; }, kRoadLimitMs));
        expected = TargetBytes(array, 64);

        QAction* const sizes[] = {hex->pActionMemoryView1ByteItems, hex->pActionMemoryView2ByteItems,
                                  hex->pActionMemoryView4ByteItems};
        const QList<MemoryTypingCase> cases = MemoryTypingCases();
        for (int typing = 0; typing < cases.size(); ++typing) {
            const MemoryTypingCase& c = cases[typing];
            const QString digits = MemoryTypingDigits(typing);
            SCOPED_TRACE(std::to_string(c.itemBytes) + "-byte items from digit " + std::to_string(c.digit) + ": "
                         + digits.toStdString() + (c.byClick ? ", then a click elsewhere" : ", then Return"));
            sizes[c.itemBytes == 1 ? 0 : c.itemBytes == 2 ? 1 : 2]->trigger();
            ASSERT_EQ(hex->BytesPerItem(), c.itemBytes);
            // The shown byte of the digit: a little-endian item shows its
            // highest byte first.
            const U64 at = array + kMemoryTypingItem + U64(c.itemBytes - 1 - c.digit / 2);
            ASSERT_TRUE(QTest::qWaitFor([&] { return ShownByte(at) >= 0; }, kRoadLimitMs));
            // The box starts from the value the window shows: the bytes
            // the last typing wrote, once they are read back.
            ASSERT_TRUE(QTest::qWaitFor([&] { return ShowsBytes(array, expected); }, kRoadLimitMs));
            ClickMemoryByte(hex, at, U8(c.digit % 2));
            ASSERT_EQ(hex->CursorRecord().address, at);
            ASSERT_EQ(hex->CursorRecord().digit, c.digit % 2);
            ASSERT_EQ(QApplication::focusWidget(), hex->pTextEditor);
            for (qsizetype i = 0; i < digits.size(); ++i) {
                QWidget* keys = QApplication::focusWidget();
                ASSERT_NE(keys, nullptr);
                QTest::keyClick(keys, digits.at(i).toLatin1());
                QApplication::processEvents();
                if (i == 5 && c.digit == 0)
                    Shot(QStringLiteral("typing-%1-byte-items").arg(c.itemBytes), memory->GetDock());
            }
            // The last item's box holds its digits.
            ASSERT_EQ(QApplication::focusWidget(), hex->EditOverlay());
            if (c.byClick)
                QTest::mouseClick(Console()->lineEdit, Qt::LeftButton);
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            ASSERT_FALSE(hex->EditOverlay()->isVisible());
            ASSERT_TRUE(QTest::qWaitFor([&] { return hex->PendingWrites().isEmpty(); }, kRoadLimitMs));
            expected = qtest_support::HexTypedMemory(expected, kMemoryTypingItem, c.itemBytes, false, c.digit, digits,
                                                     !c.byClick);
            EXPECT_TRUE(QTest::qWaitFor([&] { return TargetBytes(array, 64) == expected; }, kRoadLimitMs))
                << "target " << TargetBytes(array, 64).toHex(' ').toStdString() << "\nexpected "
                << expected.toHex(' ').toStdString();
            expected = TargetBytes(array, 64);
        }
        Shot(QStringLiteral("typed"), memory->GetDock());
    }

    // g_array as the typing left it.
    QByteArray expected;
};

class MemoryTypingSim : public MemoryTypingRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("MemoryTypingSim"); }
};

TEST_F(MemoryTypingSim, TypingFromEveryDigitReachesTheTarget)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    TypeEveryCase();
    ASSERT_FALSE(HasFatalFailure());
    StopAndQuit();
}

class MemoryTypingQemu : public OnQemuBoard<MemoryTypingRoad> {
protected:
    QString ShotSuite() const override { return QStringLiteral("MemoryTypingQemu"); }
};

TEST_F(MemoryTypingQemu, TypingFromEveryDigitReachesTheBoard)
{
    OpenAndStart();
    ASSERT_FALSE(HasFatalFailure());
    TypeEveryCase();
    ASSERT_FALSE(HasFatalFailure());
    StopAndQuit();
    ASSERT_FALSE(HasFatalFailure());

    // gdb on the same board after the session reads what the typing left.
    const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
    if (facts.gdb.isEmpty() || timeout.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed: the board was not read back";
    const QString out = qtest_support::runTool(
        timeout, facts.GdbOnServerArguments(board.HostPort())
                     << QStringLiteral("-ex") << QStringLiteral("x/64xb &g_array") << facts.elf);
    QByteArray gdb;
    static const QRegularExpression byte(QStringLiteral("\\s0x([0-9a-f]{2})\\b"));
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("0x")))
            continue;
        for (auto it = byte.globalMatch(line.section(QLatin1Char(':'), 1)); it.hasNext();)
            gdb.append(char(it.next().captured(1).toUInt(nullptr, 16)));
    }
    EXPECT_EQ(gdb.toHex(' '), expected.toHex(' ')) << out.toStdString();
}

} // namespace
