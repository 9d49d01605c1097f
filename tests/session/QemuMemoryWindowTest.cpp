// A memory window at a halt on QEMU's mps2-an385 board through the GDB
// remote back end: what it shows and copies equals xxd and od of the same
// bytes, Target.SaveMemory writes what gdb's "dump binary memory" writes,
// and typed, filled and loaded bytes reach the target with their echoes.
#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "foundation/ConsoleHooks.h"
#include "tests/session/QemuSessionWorld.h"
#include "tests/support/Screenshot.h"
#include "views/memory/hexedit/CHexEditor.h"
#include "views/memory/hexedit/CMemoryWindow.h"
#include "tests/support/FoundationOverrides.h"
#include "tests/support/WaitLimit.h"

#include <QtTest/qtestsystem.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>

namespace {

// Checks a hex editor over target RAM against outside tools. The first saved file is the
// reference: xxd and od format it, and the editor's text, copied rows and raw buffer must agree
// with them. Edits then go out by key presses, commands and the editor's own fill, and are read
// back through the device, not from the editor. A last save holds all of them and is compared with
// gdb's dump once the session has let go of the server. Console echoes are collected in a static
// list while a receiver is installed.
constexpr int kMemoryQemuLimitMs = qtest_support::WaitLimitMs(60000);
// Every edit below stays under offset 0x344, inside the 0x400 bytes from here that are saved and
// dumped at the end.
constexpr U64 kMemoryQemuRam = 0x20000000;

QStringList& MemoryQemuConsole()
{
    // The receiver lambda captures nothing, so its lines need static storage. The list outlives a
    // test and has to be cleared before each capture.
    static QStringList lines;
    return lines;
}

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened looks like an empty one. Callers compare with a known size or
    // with target bytes, so an empty result fails there.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs of blanks become one, so texts that group differently compare.
QString Collapsed(QString text)
{
    // Line breaks count as blanks too, so rows of od output join into one line: "41 42 \n 43 "
    // becomes "41 42 43".
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.replace(blanks, QStringLiteral(" ")).trimmed();
}

class QemuMemoryWindow : public session_test::QemuSessionWorld {
protected:
    bool StartAtMain()
    {
        if (!OpenQemuProject())
            return false;
        if (ExecuteCommand(CommandId("Debug.Start")) != 0)
            return false;
        // A zero result from Debug.Start is not taken as proof of a halt. The halt flag, the
        // session's readiness and the "CPU halted" text must all hold at the same poll.
        return QTest::qWaitFor(
            [&] { return device->IsTargetHaltedCopy() && device->IsSessionReady() && texts.contains("CPU halted"); },
            kMemoryQemuLimitMs);
    }

    // Goes through the device instead of the editor's view buffer, so a match does not rest on
    // what the window shows.
    QByteArray TargetBytes(U64 address, U32 count)
    {
        QByteArray bytes(int(count), '\0');
        device->ReadMemDirect(address, nullptr, count, 0, 0, device->GetDefaultMemAccessFlags(),
                              reinterpret_cast<U8*>(bytes.data()), nullptr);
        return bytes;
    }

    // Waits until every byte of the view has been read, asking again while
    // nothing is under way (a halt's cache invalidation drops the requests
    // that were pending, as the register tests found).
    bool ViewRead(CHexEditor* editor)
    {
        return QTest::qWaitFor(
            [&] {
                const QByteArray& states = editor->ViewBuffer().states;
                // An empty state array holds neither marker and would pass at once, hence the
                // isEmpty test. Any state other than unknown or pending ends the wait.
                const bool done =
                    !states.isEmpty() && !states.contains(char(BYTE_UNKNOWN)) && !states.contains(char(BYTE_PENDING));
                if (!done && CDeviceDataManager::Instance()->PendingRequestCount() == 0)
                    editor->Refresh();
                // A refresh just asked for still reports false; its result is judged at a later
                // poll, after the event loop has run.
                return done;
            },
            kMemoryQemuLimitMs);
    }

    QString Tool(const char* name, const QStringList& args)
    {
        const QString path = qtest_support::toolPath(QString::fromLatin1(name));
        // A tool that is not installed gives the same empty text as one that prints nothing, so
        // callers must not take empty output as agreement.
        return path.isEmpty() ? QString() : qtest_support::runTool(path, args);
    }

    // The receiver stays installed until SetConsoleLineReceiver(nullptr), so each capture in the
    // test ends with that call.
    void CaptureConsole()
    {
        MemoryQemuConsole().clear();
        SetConsoleWindowExists();
        SetConsoleLineReceiver([](const QString& text, RgbaColor, int) { MemoryQemuConsole() << text; });
    }
};

// The order of steps matters: the reference file is saved before any edit, and the view is
// compared with it while both still hold the same bytes.
TEST_F(QemuMemoryWindow, ViewCopiesAndSavesEqualTheToolsAndEditsReachTheTarget)
{
    ASSERT_TRUE(StartAtMain());
    QWidget dock;
    dock.setObjectName(QStringLiteral("Memory 7"));
    auto* window = new CMemoryWindow(&dock);
    CHexEditor* editor = window->Editor();
    dock.resize(760, 420);
    window->resize(760, 420);
    dock.show();
    editor->SetToolbarVisible(true);
    editor->pTextEditor->setFixedWidth(80 * editor->CharWidth());
    editor->GoTo(kMemoryQemuRam, 0, true);
    // The comparisons below cut the data into 16-byte rows to match xxd -c16; any other row length
    // would shift them all.
    ASSERT_EQ(editor->BytesPerRow(), 16u);
    ASSERT_TRUE(ViewRead(editor));

    // The saved range against gdb's dump of the same range.
    const QString saved = dir.filePath(QStringLiteral("saved.bin"));
    CaptureConsole();
    ASSERT_EQ(ExecuteCommand(CommandId("Target.SaveMemory"), saved, QStringLiteral("0x20000000"),
                             QStringLiteral("0x400")),
              0);
    SetConsoleLineReceiver(nullptr);
    const QByteArray ours = ReadWholeFile(saved);
    ASSERT_EQ(ours.size(), 0x400);
    EXPECT_TRUE(MemoryQemuConsole().join('\n').contains(
        QStringLiteral("Target.SaveMemory (\"%1\", 0x20000000, 0x400);").arg(saved), Qt::CaseInsensitive))
        << MemoryQemuConsole().join('\n').toStdString();

    // The first rows and Copy Hex against xxd of those bytes.
    const QString xxd = Tool("xxd", {QStringLiteral("-g1"), QStringLiteral("-u"), QStringLiteral("-c16"), saved});
    // Also guards the indexing of xxdLines below.
    ASSERT_FALSE(xxd.isEmpty());
    const QStringList xxdLines = xxd.split('\n');
    editor->SetSelection(kMemoryQemuRam, 0x40);
    editor->OnActionCopyHexTriggered();
    const QStringList copied = QGuiApplication::clipboard()->text().split('\n');
    // 0x40 bytes are four rows of 16. The copied text has no line break at its end, which would
    // make a fifth, empty piece.
    ASSERT_EQ(copied.size(), 4);
    // The view starts at the RAM base, so buffer offset equals address offset: row 2 is at view +
    // 32, address 0x20000020.
    const U8* view = reinterpret_cast<const U8*>(editor->ViewBuffer().data.constData());
    const U8* states = reinterpret_cast<const U8*>(editor->ViewBuffer().states.constData());
    for (int row = 0; row < 4; ++row) {
        // An xxd line opens with eight offset digits, a colon and a blank, 10 characters. Then
        // come 16 bytes of two digits and a blank, 48 characters; the text column after them is
        // cut off.
        const QString expected = Collapsed(xxdLines[row].mid(10, 48));
        EXPECT_EQ(Collapsed(copied[row]), expected) << row;
        EXPECT_EQ(Collapsed(editor->FormatHexArea(kMemoryQemuRam + 16 * row, 16, view + 16 * row, states + 16 * row)),
                  expected)
            << row;
    }
    // Compares the bytes themselves, apart from how either side formats them.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(view), 0x40), ours.left(0x40));

    // 4-byte items in both byte orders against od.
    editor->SetBytesPerItem(4);
    for (const char* order : {"little", "big"}) {
        editor->BigEndian = QLatin1String(order) == QLatin1String("big") ? 1 : 0;
        // -v keeps od from replacing repeated rows with an asterisk, which RAM full of equal bytes
        // would cause, and -An drops the offsets. Bytes 01 02 03 04 read 04030201 in little order
        // and 01020304 in big.
        const QString od = Tool("od", {QStringLiteral("-An"), QStringLiteral("-v"), QStringLiteral("-tx4"), QStringLiteral("-N64"),
                                       QStringLiteral("--endian=") + QLatin1String(order), saved});
        QString shown;
        // The added blank keeps the last item of a row apart from the first of the next. od's hex
        // digits are lower case, so its text is raised to upper case for the comparison.
        for (int row = 0; row < 4; ++row)
            shown += editor->FormatHexArea(kMemoryQemuRam + 16 * row, 16, view + 16 * row, states + 16 * row) + ' ';
        EXPECT_EQ(Collapsed(shown).toStdString(), Collapsed(od).toUpper().toStdString()) << order;
        editor->RepaintAll();
        QApplication::processEvents();
        qtest_support::saveScreenshot(window, "QemuMemoryWindow", QStringLiteral("items-4-") + QLatin1String(order));
    }
    // The loop ends in big order; the edits below start from little order again.
    editor->BigEndian = 0;

    // Typed characters: one burst, read back from the target.
    editor->SetBytesPerItem(1);
    editor->ClearSelection();
    // In the text column keys enter characters; "Q", "u", "l" and "t" are not hex digits.
    editor->SetCursorInText(true);
    editor->SetCursorAddress(kMemoryQemuRam + 0x100, 0);
    for (const char* ch : {"Q", "u", "e", "l", "t"}) {
        // Key_A is the same for all five events, so only the event's text can tell the editor
        // which character was typed.
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString::fromLatin1(ch));
        editor->HandleKey(&key);
    }
    // Checked before the event loop runs again, while the five bytes are still queued.
    EXPECT_EQ(editor->PendingWrites().size(), 5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->PendingWrites().isEmpty(); }, kMemoryQemuLimitMs));
    // An empty queue alone does not show that the bytes arrived, so the target is polled as well.
    EXPECT_TRUE(QTest::qWaitFor([&] { return TargetBytes(kMemoryQemuRam + 0x100, 5) == "Quelt"; }, kMemoryQemuLimitMs));

    // Fill, save and load through the commands, each with its echo.
    CaptureConsole();
    ASSERT_EQ(ExecuteCommand(CommandId("Target.FillMemory"), QStringLiteral("0x20000200"), QStringLiteral("32"),
                             QStringLiteral("0x5A")),
              0);
    // 0x5A is 'Z', and the count "32" is decimal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TargetBytes(kMemoryQemuRam + 0x200, 32) == QByteArray(32, 'Z'); },
                                kMemoryQemuLimitMs));
    const QString part = dir.filePath(QStringLiteral("part.bin"));
    // The range 0xF8 to 0x127 takes in the typed text at offset 8 of the file, so loading it at
    // 0x300 puts "Quelt" at 0x308.
    ASSERT_EQ(ExecuteCommand(CommandId("Target.SaveMemory"), part, QStringLiteral("0x200000F8"), QStringLiteral("0x30")),
              0);
    // The file is read as soon as the command returns, so saving must be complete by then; fill
    // and load are polled instead.
    ASSERT_EQ(ReadWholeFile(part), TargetBytes(kMemoryQemuRam + 0xF8, 0x30));
    ASSERT_EQ(ExecuteCommand(CommandId("Target.LoadMemory"), part, QStringLiteral("0x20000300")), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TargetBytes(kMemoryQemuRam + 0x300, 0x30) == ReadWholeFile(part); },
                                kMemoryQemuLimitMs));
    // The editor's own commands act directly and echo their script form.
    ASSERT_TRUE(editor->FillMemory(kMemoryQemuRam + 0x340, 4, 0x1234));
    // Only the low byte of 0x1234 fills memory, giving 34 34 34 34, while the echo keeps the whole
    // value.
    ASSERT_TRUE(QTest::qWaitFor([&] { return TargetBytes(kMemoryQemuRam + 0x340, 4) == QByteArray(4, '\x34'); },
                                kMemoryQemuLimitMs));
    SetConsoleLineReceiver(nullptr);
    const QString console = MemoryQemuConsole().join('\n');
    // Typed arguments keep their base in the echo, as 32 does, while the editor's own fill prints
    // its length as 0x4. Case is ignored because hex digits may differ in it.
    for (const QString& echo : {QStringLiteral("Target.FillMemory (0x20000200, 32, 0x5A);"),
                                QStringLiteral("Target.SaveMemory (\"%1\", 0x200000f8, 0x30);").arg(part),
                                QStringLiteral("Target.LoadMemory (\"%1\", 0x20000300);").arg(part),
                                QStringLiteral("Target.FillMemory (0x20000340, 0x4, 0x1234);")})
        EXPECT_TRUE(console.contains(echo, Qt::CaseInsensitive)) << echo.toStdString() << "\n" << console.toStdString();

    // The window shows the new bytes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor->ViewBuffer().data.mid(0x100, 5) == "Quelt"; },
                                kMemoryQemuLimitMs));
    qtest_support::saveScreenshot(window, "QemuMemoryWindow", QStringLiteral("after-edits"));

    // Finally the whole range, edits included, saved again and dumped by
    // gdb at the same halt.
    const QString final = dir.filePath(QStringLiteral("final.bin"));
    // Needs the live session, so it comes before Debug.Stop.
    ASSERT_EQ(ExecuteCommand(CommandId("Target.SaveMemory"), final, QStringLiteral("0x20000000"),
                             QStringLiteral("0x400")),
              0);
    ASSERT_EQ(ExecuteCommand(CommandId("Debug.Stop")), 0);
    // gdb connects to the same server, so the session must have dropped its connection first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !device->IsConnected(); }, kMemoryQemuLimitMs));
    const QString gdb = qtest_support::toolPath(QStringLiteral("gdb-multiarch"));
    const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
    // Without the tools only this last comparison is left out; every check above has already run.
    if (gdb.isEmpty() || timeout.isEmpty())
        GTEST_SKIP() << "gdb-multiarch not installed";
    const QString dumped = dir.filePath(QStringLiteral("gdb.bin"));
    // timeout ends gdb after 120 seconds should it hang, and -nx keeps a user's init files out.
    // The -ex commands run in order, so the connection exists before the dump. The dump's end
    // address is exclusive: 0x20000400 gives 0x400 bytes.
    qtest_support::runTool(timeout, {QStringLiteral("120"), gdb, QStringLiteral("-batch"), QStringLiteral("-nx"),
                                     QStringLiteral("-ex"), QStringLiteral("file ") + elf, QStringLiteral("-ex"),
                                     QStringLiteral("target remote ") + QString::fromStdString(qemu.HostPort()),
                                     QStringLiteral("-ex"),
                                     QStringLiteral("dump binary memory %1 0x20000000 0x20000400").arg(dumped)});
    const QString cmp = qtest_support::toolPath(QStringLiteral("cmp"));
    // Starts at a failing value, so an exit code that is never filled in cannot pass for equal
    // files.
    int exitCode = -1;
    const QString differences = qtest_support::runTool(cmp, {final, dumped}, &exitCode);
    EXPECT_EQ(exitCode, 0) << differences.toStdString();
    // cmp would also accept two files that are equally short, so the length is checked on its own.
    EXPECT_EQ(ReadWholeFile(dumped).size(), 0x400);
}

} // namespace
