// The call stack's news (a frame evaluated, an unwind finished) reach every
// window once through the program's own set-up, whether or not a call stack
// window is open: a plain window counts what it hears, and the source window
// redraws its side bar once a news, asking once for each visible line's
// breakpoint as a direct call of its handler does.
#include "app/ProgramHooks.h"

#include "foundation/SysVars.h"
#include "symbols/CCallStack.h"
#include "target/CDevice.h"
#include "ui/CWindow.h"
#include "views/callstack/CCallStackWindow.h"
#include "views/source/CSourceEditor.h"
#include "views/source/CSourceWindow.h"
#include "views/source/SourceViewServices.h"

#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtTest/qtestsystem.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class NewsCountingWindow final : public CWindow {
public:
    NewsCountingWindow()
        : CWindow(nullptr, QStringLiteral("News Counter"))
    {
    }
    void OnCallFrameEvaluated(int, U32, U64*, U8*) override { ++heard; }
    void OnCallStackUnwinded() override { ++heard; }
    int heard = 0;
};

// Stands in front of the program's code view services and counts the side
// bar's questions for a line's breakpoint.
class LineQuestionCounter final : public SourceViewServices {
public:
    explicit LineQuestionCounter(SourceViewServices* program)
        : program(program)
    {
    }
    SourceLineBreakpoint BreakpointOnLine(const CSrcLoc& location) override
    {
        ++asked;
        return program->BreakpointOnLine(location);
    }
    SourceViewServices* program;
    int asked = 0;
};

struct NewsCase {
    const char* name;
    bool callStackWindowOpen;
    // The news as the call stack gives it, and the source window's own
    // handler of it.
    std::function<void()> give;
    std::function<void(CSourceWindow*)> handle;
};

} // namespace

TEST(CallStackNews, EachWindowHearsEachNewsOnceWithOrWithoutACallStackWindow)
{
    auto device = std::make_unique<CDevice>();
    InstallProgramHooks(*device);
    SourceViewServices* program = InstalledServices<SourceViewServices>::Find();
    ASSERT_NE(program, nullptr);

    // A shown, edited document: its side bar asks about every visible line.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("news.c"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("int a;\nint b;\nint c;\nint d;\n");
    }
    SysVarSetValue(SysVarAt(PREF_RESTRICT_SRC_EDIT), 0, false);
    delete CSourceWindow::ExistingInstance();
    std::unique_ptr<CSourceWindow> source(CSourceWindow::Instance(nullptr));
    source->resize(600, 400);
    source->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(source.get()));
    source->Open(path);
    source->GetTextEditor()->SetCursorTextPos(QPoint(6, 1));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    source->GetTextEditor()->OnKeyPressed(&key);

    LineQuestionCounter counter(program);
    SetSourceViewServices(&counter);
    NewsCountingWindow plain;
    CCallStack* stack = CCallStack::Instance();
    const auto evaluated = [stack] { emit stack->EvalFrameDone(0, 0, nullptr, nullptr); };
    const auto unwound = [stack] { emit stack->UnwindComplete(); };
    const auto handleEvaluated = [](CSourceWindow* w) { w->OnCallFrameEvaluated(0, 0, nullptr, nullptr); };
    const auto handleUnwound = [](CSourceWindow* w) { w->OnCallStackUnwinded(); };
    const NewsCase cases[] = {
        {"frame evaluated", false, evaluated, handleEvaluated},
        {"unwound", false, unwound, handleUnwound},
        {"frame evaluated, call stack window open", true, evaluated, handleEvaluated},
        {"unwound, call stack window open", true, unwound, handleUnwound},
    };
    for (const NewsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CCallStackWindow> callStack(c.callStackWindowOpen ? new CCallStackWindow(nullptr)
                                                                                : nullptr);
        counter.asked = 0;
        c.handle(source.get());
        const int oneHearing = counter.asked;
        ASSERT_GT(oneHearing, 0);

        counter.asked = 0;
        plain.heard = 0;
        c.give();
        EXPECT_EQ(plain.heard, 1);
        EXPECT_EQ(counter.asked, oneHearing);
    }

    SetSourceViewServices(program);
    source.reset();
}
