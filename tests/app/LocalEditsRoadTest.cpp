// Locals edited as a user edits them: halted at -O0 in a leaf called by a
// function with locals of its own, a value typed into the Local Data and
// the Watched Data windows for a scalar, a structure's member (behind its
// padding) and a member of a union passed by value, in frame 0 and in the
// caller's frame selected in the call stack. After each edit every byte of
// the stack object equals what gdb-multiarch's `set var` of the same value
// leaves at the same halt on QEMU's mps2-an385 (`x/Nxb &object`), and the
// row shows gdb's `print` of it: on the simulated Cortex-M3 and on the board
// through the GDB remote back end. Edits gdb refuses (a text that is no
// number, a local the compiler only computes) write nothing and say why.
#include "tests/app/WholeRoadSteps.h"

#include <vector>

namespace {

using namespace app_road;

// The line of edit_leaf's return (firmware/src/local_edits_main.c): every
// local of the leaf holds its value there.
const char* const kLocalEditsHalt = "local_edits_main.c:29";

struct LocalEditCase {
    int frame;
    bool inWatch; // Watched Data; else Local Data
    const char* object; // the stack object whose bytes are compared
    const char* expression; // gdb's left side, the watch's expression, the locals' row path
    const char* typed;
};

// In the order they are made, the frames and windows taking turns; each
// object edited in both windows.
const LocalEditCase kLocalEditCases[] = {
    {0, false, "leaf_scalar", "leaf_scalar", "0xBEEF"},
    {1, false, "caller_pair", "caller_pair.count", "0xCAFEF00D"},
    {1, true, "caller_word", "caller_word.u16[0]", "4660"},
    {0, true, "leaf_pair", "leaf_pair.count", "0x10203040"},
    {0, false, "leaf_pair", "leaf_pair.level", "-300"},
    {0, false, "word", "word.u16[1]", "0x1234"},
    {1, false, "caller_scalar", "caller_scalar", "-123456"},
    {1, false, "caller_word", "caller_word.u8[3]", "0x99"},
    {1, true, "caller_pair", "caller_pair.tag", "0x7F"},
    {1, true, "caller_scalar", "caller_scalar", "77"},
    {0, true, "leaf_scalar", "leaf_scalar", "1234"},
    {0, true, "word", "word.u8[0]", "0x42"},
};

// Edits that cannot be written, as gdb's `set var` of the same text at the
// same halt cannot: texts that are no number of the item's type (a letter
// no number uses after its digits). Each says why in the console; the
// object keeps its bytes and the row its value.
struct LocalRefusalCase {
    int frame;
    bool inWatch;
    const char* expression;
    const char* typed;
    const char* object; // whose bytes stay
    const char* said; // in our console (whose sink capitalises a line's first letter)
    const char* gdbSays;
};

const LocalRefusalCase kLocalRefusalCases[] = {
    {0, false, "leaf_scalar", "0x12G", "leaf_scalar", "leaf_scalar was not written: \"0x12G\" is no value",
     "Invalid number \"0x12G\""},
    {1, true, "caller_pair.tag", "12x", "caller_pair", "The value \"12x\" does not fit caller_pair.tag",
     "Invalid number \"12x\""},
};

// What gdb left after one edit: the object's place and bytes, and its
// print of the edited item.
struct GdbLocalEdit {
    U64 address = ~U64(0);
    QByteArray before; // the object's bytes at the halt, before any edit
    QByteArray after;
    QString printed;
};

// The row names from the top of the locals tree to the item:
// "word.u16[1]" is word, u16, [1].
QStringList LocalEditRowPath(const QString& expression)
{
    QStringList path;
    for (const QString& part : expression.split(QLatin1Char('.'))) {
        const qsizetype bracket = part.indexOf(QLatin1Char('['));
        if (bracket < 0) {
            path << part;
            continue;
        }
        path << part.left(bracket) << part.mid(bracket);
    }
    return path;
}

class LocalEditsRoad : public RoadSteps {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_local_edits.elf"); }

    // gdb-multiarch on a board of its own, at the same halt: each case's
    // `set var` in its frame, then `x/Nxb &object` and `print` of the item;
    // then each refused case's `set var`, with what gdb said of it and the
    // object's bytes after it. Empty when gdb or QEMU is not installed.
    struct GdbReference {
        std::vector<GdbLocalEdit> edits;
        std::vector<QByteArray> refusedBytes; // per refused case
        QString errors;
    };
    GdbReference GdbEdits() const
    {
        const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
        if (facts.gdb.isEmpty() || timeout.isEmpty() || qtest_support::QemuGdbServer::Program().isEmpty())
            return {};
        qtest_support::QemuGdbServer gdbBoard;
        QString why;
        if (!gdbBoard.Start(facts.elf, why)) {
            ADD_FAILURE() << why.toStdString();
            return {};
        }
        QStringList args = facts.GdbOnServerArguments(gdbBoard.HostPort());
        args << QStringLiteral("-ex") << QStringLiteral("break ") + QLatin1String(kLocalEditsHalt) << QStringLiteral("-ex")
             << QStringLiteral("continue");
        const auto bytesOf = [&args](int frame, const QString& object, const QString& marker) {
            args << QStringLiteral("-ex") << QStringLiteral("frame %1").arg(frame);
            args << QStringLiteral("-ex") << QStringLiteral("echo @%1\\n").arg(marker);
            args << QStringLiteral("-ex") << QStringLiteral("printf \"%lu\\n\", (unsigned long) &%1").arg(object);
            args << QStringLiteral("-ex")
                 << QStringLiteral("eval \"x/%uxb &%1\", (unsigned) sizeof (%1)").arg(object);
        };
        const auto setVar = [&args](int frame, const char* expression, const char* typed) {
            args << QStringLiteral("-ex") << QStringLiteral("frame %1").arg(frame);
            args << QStringLiteral("-ex")
                 << QStringLiteral("set var %1 = %2").arg(QLatin1String(expression), QLatin1String(typed));
        };
        int i = 0;
        for (const LocalEditCase& c : kLocalEditCases)
            bytesOf(c.frame, QLatin1String(c.object), QStringLiteral("before-%1").arg(i++));
        i = 0;
        for (const LocalEditCase& c : kLocalEditCases) {
            setVar(c.frame, c.expression, c.typed);
            bytesOf(c.frame, QLatin1String(c.object), QStringLiteral("after-%1").arg(i));
            args << QStringLiteral("-ex") << QStringLiteral("print %1").arg(QLatin1String(c.expression));
            ++i;
        }
        i = 0;
        for (const LocalRefusalCase& c : kLocalRefusalCases) {
            setVar(c.frame, c.expression, c.typed);
            bytesOf(c.frame, QLatin1String(c.object), QStringLiteral("refused-%1").arg(i));
            ++i;
        }
        const qtest_support::ProgramRun run = qtest_support::runProgram(timeout, args << facts.elf);
        const QString out = QString::fromUtf8(run.standardOutput);
        // A section: the address line, the x lines, and after an edit the
        // print line.
        const auto section = [&out](const QString& marker) {
            const qsizetype at = out.indexOf(QStringLiteral("@") + marker + QLatin1Char('\n'));
            if (at < 0)
                return QStringList();
            const qsizetype end = out.indexOf(QLatin1Char('@'), at + 1);
            return out.mid(at, end < 0 ? -1 : end - at).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1);
        };
        static const QRegularExpression byte(QStringLiteral("\\s0x([0-9a-f]{2})\\b"));
        const auto bytesIn = [](const QStringList& lines) {
            QByteArray bytes;
            for (const QString& line : lines) {
                if (!line.startsWith(QLatin1String("0x")))
                    continue;
                const QString values = line.section(QLatin1Char(':'), 1);
                for (auto it = byte.globalMatch(values); it.hasNext();)
                    bytes.append(char(it.next().captured(1).toUInt(nullptr, 16)));
            }
            return bytes;
        };
        GdbReference reference;
        reference.errors = QString::fromUtf8(run.standardError);
        for (i = 0; i < int(std::size(kLocalEditCases)); ++i) {
            const QStringList before = section(QStringLiteral("before-%1").arg(i));
            const QStringList after = section(QStringLiteral("after-%1").arg(i));
            GdbLocalEdit edit;
            edit.address = after.value(0).toULongLong();
            edit.before = bytesIn(before);
            edit.after = bytesIn(after);
            for (const QString& line : after) {
                if (line.startsWith(QLatin1Char('$')))
                    edit.printed = line.section(QLatin1String(" = "), 1).trimmed();
            }
            EXPECT_TRUE(edit.address != 0 && !edit.after.isEmpty() && !edit.printed.isEmpty())
                << kLocalEditCases[i].expression << "\n"
                << out.toStdString();
            reference.edits.push_back(edit);
        }
        for (i = 0; i < int(std::size(kLocalRefusalCases)); ++i)
            reference.refusedBytes.push_back(bytesIn(section(QStringLiteral("refused-%1").arg(i))));
        return reference;
    }

    CLocalsWindow* Locals() const { return qobject_cast<CLocalsWindow*>(main->localsWindow); }

    // The target's bytes at the address, read through the device.
    QByteArray TargetBytes(U64 address, int count) const
    {
        QByteArray bytes(count, '\0');
        device->ReadMemDirect(address, nullptr, U32(count), 0, 0, device->GetDefaultMemAccessFlags(),
                              reinterpret_cast<U8*>(bytes.data()), nullptr);
        return bytes;
    }

    // Started, halted at the source line (file:line) with the windows of
    // the walk shown, the call stack showing the functions.
    void HaltAtLine(const QString& where, const QStringList& functions)
    {
        StartAtMain();
        ASSERT_FALSE(HasFatalFailure());
        ShowWithTheMenu(main->ui.actionWindowShowCallStack, CallStack());
        ShowWithTheMenu(main->ui.actionWindowShowLocalData, Locals());
        ShowWithTheMenu(main->ui.actionWindowShowWatchedData, Watch());
        ASSERT_FALSE(HasFatalFailure());
        // Tall enough for a structure's members and the pictures.
        main->resizeDocks({Locals()->GetDock(), Watch()->GetDock()}, {300, 200}, Qt::Vertical);
        ASSERT_TRUE(TypeInConsoleAndWaitForEcho(QStringLiteral("Break.SetOnSrc (\"%1\")").arg(where),
                                                QStringLiteral("Break.SetOnSrc")));
        ASSERT_TRUE(WaitBreakpointsIdle());
        ContinueWithF5();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(facts.PlaceOf(Pc()).line, where.section(QLatin1Char(':'), 1).toInt());
        ExpectCallStackOf(functions, "halted");
    }

    void HaltInTheLeaf()
    {
        HaltAtLine(QLatin1String(kLocalEditsHalt),
                   {QStringLiteral("edit_leaf"), QStringLiteral("edit_caller"), QStringLiteral("main")});
    }

    // A double click on the call stack's row of the frame; the Local Data
    // window then shows that frame's function.
    void SelectFrame(int frame)
    {
        QAbstractItemView* stackView = CallStack()->GetView();
        ASSERT_TRUE(DoubleClickCell(stackView, stackView->model()->index(frame, 0)));
        const QString function = frame == 0 ? QStringLiteral("leaf_scalar") : QStringLiteral("caller_scalar");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return CLocalsWindow::GetSelectedFrameText().isEmpty() == (frame == 0)
                    && RoadSymbolRow(Locals()->GetSymbolsModel(), function).isValid();
            },
            kRoadLimitMs))
            << "frame " << frame;
    }

    // The row of the item in a window: a watch's own row, or in Local Data
    // the row reached through the tree, each parent expanded on the way.
    QModelIndex ItemRow(CSymbolsWindow* window, bool inWatch, const char* expression)
    {
        const QAbstractItemModel* model = window->GetSymbolsModel();
        if (inWatch)
            return RoadSymbolRow(model, QLatin1String(expression));
        QModelIndex row;
        for (const QString& name : LocalEditRowPath(QLatin1String(expression))) {
            if (row.isValid()) {
                window->GetView()->expand(window->MapFromSource(row));
                EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(row) > 0; }, kRoadLimitMs))
                    << "no rows under " << row.data().toString().toStdString();
            }
            QModelIndex found;
            for (int r = 0; r < model->rowCount(row); ++r) {
                const QModelIndex child = model->index(r, SymbolColumns::COLUMN_NAME, row);
                if (child.data().toString() == name)
                    found = child;
            }
            if (!found.isValid()) {
                QStringList names;
                for (int r = 0; r < model->rowCount(row); ++r)
                    names << model->index(r, SymbolColumns::COLUMN_NAME, row).data().toString();
                ADD_FAILURE() << "no row " << name.toStdString() << " among " << names.join(u',').toStdString();
                return {};
            }
            row = found;
        }
        return row;
    }

    // Types the value into the item's value cell as a user does (a double
    // click, the text, Return), with a picture of the edit in progress.
    void TypeValue(CSymbolsWindow* window, const QModelIndex& value, const QString& text, const QString& shot)
    {
        QAbstractItemView* view = window->GetView();
        ASSERT_TRUE(DoubleClickCell(view, window->MapFromSource(value)));
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
                return editor && view->isAncestorOf(editor) && editor->isVisible();
            },
            kRoadLimitMs))
            << "no editor opened";
        editor->selectAll();
        QTest::keyClicks(editor, text);
        if (!shot.isEmpty())
            Shot(shot);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // The value cell of an item in its window and frame: the frame selected
    // in the call stack when it is another, the expression added to the
    // watch, the row scrolled into view (only rows in view are read).
    QModelIndex ValueCell(int frame, bool inWatch, const char* expression, int& selected)
    {
        if (frame != selected) {
            SelectFrame(frame);
            if (HasFatalFailure())
                return {};
            selected = frame;
        }
        CSymbolsWindow* window = inWatch ? static_cast<CSymbolsWindow*>(Watch()) : Locals();
        window->GetDock()->raise();
        if (inWatch) {
            EXPECT_TRUE(TypeInConsoleAndWaitForEcho(
                QStringLiteral("Watch.Add (\"%1\")").arg(QLatin1String(expression)), QStringLiteral("Watch.Add")));
        }
        QModelIndex row;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (row = ItemRow(window, inWatch, expression)).isValid(); },
                                    kRoadLimitMs));
        const QModelIndex value = row.siblingAtColumn(SymbolColumns::COLUMN_VALUE);
        window->GetView()->scrollTo(window->MapFromSource(value));
        EXPECT_TRUE(QTest::qWaitFor([&] { return value.data(UpdateStateRole).toInt() == ITEM_DATA_CURRENT; },
                                    kRoadLimitMs));
        return value;
    }

    // Every case in its window and frame, each against gdb's edit.
    void EditEveryCase(const std::vector<GdbLocalEdit>& gdb)
    {
        int selected = 0;
        bool shotLocals = false;
        bool shotWatch = false;
        for (size_t i = 0; i < std::size(kLocalEditCases); ++i) {
            const LocalEditCase& c = kLocalEditCases[i];
            const GdbLocalEdit& expected = gdb[i];
            SCOPED_TRACE(std::string(c.expression) + " = " + c.typed + " in frame " + std::to_string(c.frame)
                         + (c.inWatch ? " (Watched Data)" : " (Local Data)"));
            // The object as gdb had it before this edit (after its last
            // one); the edit changed it, so one that writes nothing fails.
            QByteArray previous = expected.before;
            for (size_t k = 0; k < i; ++k) {
                if (QLatin1String(kLocalEditCases[k].object) == QLatin1String(c.object))
                    previous = gdb[k].after;
            }
            ASSERT_NE(expected.after, previous);
            const QModelIndex value = ValueCell(c.frame, c.inWatch, c.expression, selected);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !RoadNumberIn(value.data().toString()).isEmpty(); }, kRoadLimitMs))
                << value.data().toString().toStdString();
            // The target held what gdb's did before the edit.
            const int size = int(expected.after.size());
            const QByteArray before = TargetBytes(expected.address, size);
            ASSERT_EQ(before.toHex(' '), previous.toHex(' '));
            QString shot;
            if (!c.inWatch && !shotLocals) {
                shot = QStringLiteral("locals-edit-in-progress");
                shotLocals = true;
            } else if (c.inWatch && !shotWatch) {
                shot = QStringLiteral("watch-edit-in-progress");
                shotWatch = true;
            }
            TypeValue(c.inWatch ? static_cast<CSymbolsWindow*>(Watch()) : Locals(), value, QLatin1String(c.typed),
                      shot);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(QTest::qWaitFor([&] { return TargetBytes(expected.address, size) == expected.after; },
                                        kRoadLimitMs))
                << "target " << TargetBytes(expected.address, size).toHex(' ').toStdString() << ", gdb "
                << expected.after.toHex(' ').toStdString() << ", before " << before.toHex(' ').toStdString();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return RoadNumberIn(value.data().toString()) == RoadNumberIn(expected.printed); }, kRoadLimitMs))
                << "shown " << value.data().toString().toStdString() << ", gdb " << expected.printed.toStdString();
        }
        Locals()->GetDock()->raise();
        Shot(QStringLiteral("locals-edited"));
    }

    // Every refused case after the edits: the console says why, the
    // object keeps the bytes gdb's left it with, and gdb refused the same.
    void RefuseEveryCase(const GdbReference& gdb)
    {
        int selected = CLocalsWindow::GetSelectedFrameText().isEmpty() ? 0 : 1;
        for (size_t i = 0; i < std::size(kLocalRefusalCases); ++i) {
            const LocalRefusalCase& c = kLocalRefusalCases[i];
            SCOPED_TRACE(std::string(c.expression) + " = " + c.typed);
            EXPECT_TRUE(gdb.errors.contains(QLatin1String(c.gdbSays))) << gdb.errors.toStdString();
            const QModelIndex value = ValueCell(c.frame, c.inWatch, c.expression, selected);
            ASSERT_FALSE(HasFatalFailure());
            const QString shown = value.data().toString();
            U64 address = ~U64(0);
            for (size_t k = 0; k < std::size(kLocalEditCases); ++k) {
                if (QLatin1String(kLocalEditCases[k].object) == QLatin1String(c.object))
                    address = gdb.edits[k].address;
            }
            TypeValue(c.inWatch ? static_cast<CSymbolsWindow*>(Watch()) : Locals(), value, QLatin1String(c.typed),
                      {});
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return Console()->GetText().contains(QLatin1String(c.said), Qt::CaseInsensitive); }, kRoadLimitMs))
                << Console()->GetText().right(800).toStdString();
            const QByteArray expected = gdb.refusedBytes[i];
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_EQ(TargetBytes(address, int(expected.size())).toHex(' '), expected.toHex(' '));
            EXPECT_EQ(value.data().toString(), shown);
        }
    }

    // The walk: gdb's edits on a board of their own, then ours at the same
    // halt, the edits and then the refusals.
    void EditAndRefuseAgainstGdb()
    {
        const GdbReference gdb = GdbEdits();
        if (gdb.edits.size() != std::size(kLocalEditCases))
            GTEST_SKIP() << "gdb-multiarch or qemu-system-arm not installed";
        HaltInTheLeaf();
        ASSERT_FALSE(HasFatalFailure());
        EditEveryCase(gdb.edits);
        ASSERT_FALSE(HasFatalFailure());
        RefuseEveryCase(gdb);
        StopAndQuit();
    }
};

class LocalEditsSim : public LocalEditsRoad {
protected:
    QString ShotSuite() const override { return QStringLiteral("LocalEditsSim"); }
};

TEST_F(LocalEditsSim, EditsOfStackLocalsWriteWhatGdbWrites)
{
    EditAndRefuseAgainstGdb();
}

class LocalEditsQemu : public OnQemuBoard<LocalEditsRoad> {
protected:
    QString ShotSuite() const override { return QStringLiteral("LocalEditsQemu"); }
};

TEST_F(LocalEditsQemu, EditsOfStackLocalsWriteWhatGdbWrites)
{
    EditAndRefuseAgainstGdb();
}

// A local the compiler keeps only as a value computed from a register
// (-O2: forms_filter's `scaled`, raw * 0.001f): gdb's `set var` refuses it as
// no lvalue at the same halt, and so does the edit, saying why; the row keeps
// the value gdb prints and the register it is computed from keeps its own.
class LocalEditsComputedSim : public LocalEditsRoad {
protected:
    QString FirmwareName() const override { return QStringLiteral("cm3_valueforms_O2.elf"); }
    QString ShotSuite() const override { return QStringLiteral("LocalEditsComputedSim"); }
};

TEST_F(LocalEditsComputedSim, AComputedLocalIsNotWritten)
{
    const QString timeout = qtest_support::toolPath(QStringLiteral("timeout"));
    if (facts.gdb.isEmpty() || timeout.isEmpty() || qtest_support::QemuGdbServer::Program().isEmpty())
        GTEST_SKIP() << "gdb-multiarch or qemu-system-arm not installed";
    const QString halt = QStringLiteral("valueforms_c.c:24");
    QString gdbValue;
    QString gdbErrors;
    {
        qtest_support::QemuGdbServer board;
        QString why;
        ASSERT_TRUE(board.Start(facts.elf, why)) << why.toStdString();
        const qtest_support::ProgramRun run = qtest_support::runProgram(
            timeout, facts.GdbOnServerArguments(board.HostPort())
                         << QStringLiteral("-ex") << QStringLiteral("break ") + halt << QStringLiteral("-ex")
                         << QStringLiteral("continue") << QStringLiteral("-ex") << QStringLiteral("set var scaled = 1.5")
                         << QStringLiteral("-ex") << QStringLiteral("print scaled") << facts.elf);
        static const QRegularExpression printed(QStringLiteral("^\\$\\d+ = (\\S+)$"), QRegularExpression::MultilineOption);
        gdbValue = printed.match(QString::fromUtf8(run.standardOutput)).captured(1);
        gdbErrors = QString::fromUtf8(run.standardError);
    }
    ASSERT_TRUE(gdbErrors.contains(QLatin1String("not an lvalue"))) << gdbErrors.toStdString();
    ASSERT_FALSE(gdbValue.isEmpty());

    HaltAtLine(halt, {QStringLiteral("forms_filter"), QStringLiteral("main")});
    ASSERT_FALSE(HasFatalFailure());
    int selected = 0;
    const QModelIndex value = ValueCell(0, false, "scaled", selected);
    ASSERT_FALSE(HasFatalFailure());
    const auto shown = [&] { return value.data().toString().toDouble(); };
    ASSERT_NEAR(shown(), gdbValue.toDouble(), 1e-6) << value.data().toString().toStdString();
    U64 r5 = 0;
    ASSERT_EQ(device->ReadReg(5, &r5), 0);
    TypeValue(Locals(), value, QStringLiteral("1.5"), QStringLiteral("computed-local-edit"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return Console()->GetText().contains(
                QLatin1String("scaled was not written: it is a value the compiler computes"), Qt::CaseInsensitive);
        },
        kRoadLimitMs))
        << Console()->GetText().right(600).toStdString();
    EXPECT_NEAR(shown(), gdbValue.toDouble(), 1e-6) << value.data().toString().toStdString();
    U64 after = 0;
    ASSERT_EQ(device->ReadReg(5, &after), 0);
    EXPECT_EQ(after, r5);
    StopAndQuit();
}

} // namespace

