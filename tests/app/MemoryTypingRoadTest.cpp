// Digits typed over several items of the memory window, as a keyboard
// types them: a byte clicked in the hex column, then "717273747576" sent key
// by key to whichever widget has the keys, the event loop running between
// keys; with 1-, 2- and 4-byte items (chosen in the window's menu). Every
// digit lands: the target holds the six bytes in the items' byte order and
// nothing beside them changed, read back through the device, and on QEMU's
// mps2-an385 board by gdb-multiarch after the session.
#include "tests/app/WholeRoadSteps.h"

#include "views/memory/hexedit/CEditOverlay.h"

namespace {

using namespace app_road;

// g_array (16 words in RAM): the items typed into, and what each typing
// leaves there, little-endian items holding their text's bytes the other
// way round. A 4-byte item whose last digits were not typed keeps them.
struct MemoryTypingCase {
    int itemBytes;
    U32 offset;         // of the byte clicked (an item's first shown byte), into g_array
    U32 itemStart;      // offset of the first item typed into
    const char* bytes;  // from itemStart on; "--" keeps the byte
};

const MemoryTypingCase kMemoryTypingCases[] = {
    {1, 1, 1, "717273747576"},
    {2, 17, 16, "727174737675"},
    {4, 35, 32, "74737271----7675"},
};

constexpr const char* kMemoryTypingDigits = "717273747576";

class MemoryTypingRoad : public RoadSteps {
protected:
    QByteArray TargetBytes(U64 address, int count) const
    {
        QByteArray bytes(count, '\0');
        device->ReadMemDirect(address, nullptr, U32(count), 0, 0, device->GetDefaultMemAccessFlags(),
                              reinterpret_cast<U8*>(bytes.data()), nullptr);
        return bytes;
    }

    // g_array as the typing leaves it, from its bytes before.
    static QByteArray Expected(const QByteArray& before)
    {
        QByteArray after = before;
        for (const MemoryTypingCase& c : kMemoryTypingCases) {
            const QString bytes = QLatin1String(c.bytes);
            for (qsizetype i = 0; 2 * i < bytes.size(); ++i) {
                const QString pair = bytes.mid(2 * i, 2);
                if (pair != QLatin1String("--"))
                    after[qsizetype(c.itemStart) + i] = char(pair.toUInt(nullptr, 16));
            }
        }
        return after;
    }

    // Every case typed, each read back from the target.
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
        before = TargetBytes(array, 64);

        QAction* const sizes[] = {hex->pActionMemoryView1ByteItems, hex->pActionMemoryView2ByteItems,
                                  hex->pActionMemoryView4ByteItems};
        for (const MemoryTypingCase& c : kMemoryTypingCases) {
            SCOPED_TRACE(std::to_string(c.itemBytes) + "-byte items");
            sizes[c.itemBytes == 1 ? 0 : c.itemBytes == 2 ? 1 : 2]->trigger();
            ASSERT_EQ(hex->BytesPerItem(), c.itemBytes);
            const U64 at = array + c.offset;
            ASSERT_TRUE(QTest::qWaitFor([&] { return ShownByte(at) >= 0; }, kRoadLimitMs));
            ClickMemoryByte(hex, at);
            ASSERT_EQ(hex->CursorRecord().address, at);
            ASSERT_EQ(QApplication::focusWidget(), hex->pTextEditor);
            const QString digits = QLatin1String(kMemoryTypingDigits);
            for (qsizetype i = 0; i < digits.size(); ++i) {
                QWidget* keys = QApplication::focusWidget();
                ASSERT_NE(keys, nullptr);
                QTest::keyClick(keys, digits.at(i).toLatin1());
                QApplication::processEvents();
                if (i == 8)
                    Shot(QStringLiteral("typing-%1-byte-items").arg(c.itemBytes), memory->GetDock());
            }
            // The last item's box holds its digits; Return writes it.
            ASSERT_EQ(QApplication::focusWidget(), hex->EditOverlay());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            ASSERT_TRUE(QTest::qWaitFor([&] { return hex->PendingWrites().isEmpty(); }, kRoadLimitMs));
        }
        const QByteArray expected = Expected(before);
        EXPECT_TRUE(QTest::qWaitFor([&] { return TargetBytes(array, 64) == expected; }, kRoadLimitMs))
            << "target " << TargetBytes(array, 64).toHex(' ').toStdString() << "\nexpected "
            << expected.toHex(' ').toStdString();
        Shot(QStringLiteral("typed"), memory->GetDock());
    }

    QByteArray before;
};

class MemoryTypingSim : public MemoryTypingRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("MemoryTypingSim"); }
};

TEST_F(MemoryTypingSim, SixBytesTypedInARowAllReachTheTarget)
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

TEST_F(MemoryTypingQemu, SixBytesTypedInARowAllReachTheBoard)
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
    EXPECT_EQ(gdb.toHex(' '), Expected(before).toHex(' ')) << out.toStdString();
}

} // namespace
