// A tree window over a model of 1,000,000 rows: the time of one full
// repaint of the viewport, and how many rows outside the viewport the model
// was asked for while painting, scrolling and running the update cycle.
#include "ui/CModelViewWindow.h"
#include "ui/CTableModel.h"
#include "ui/CTreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 1000000;

// A flat table that makes up its cells on demand and keeps a record of who was asked: data() marks
// rows in one place, UpdateItem() lists them in another. Forget() clears both, so a caller can tie
// the records to a single paint or scroll.
class BigModel : public CTableModel {
public:
    using CTableModel::CTableModel;
    // A valid parent has no children, which keeps the tree view to one flat level.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : kRows; }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 3; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid())
            return {};
        // Marked before the role is looked at, so a query for a font or a colour counts as much as
        // one for text. Asking again for the same row leaves one mark.
        asked[size_t(index.row())] = 1;
        // Row 5 reads "item 5" in the first column and "0x00000014" in the other two.
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? QStringLiteral("item %1").arg(index.row())
                                       : QStringLiteral("0x%1").arg(index.row() * 4, 8, 16, QLatin1Char('0'));
        return CTableModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return QStringList({"Name", "Value", "Address"}).value(section);
        return CTableModel::headerData(section, orientation, role);
    }
    // Only notes the row and changes no data. Repeated requests stay in the list, so its size is
    // the number of calls, unlike the marks in asked.
    void UpdateItem(const QModelIndex& index) override { requested.push_back(index.row()); }

    void Forget()
    {
        std::fill(asked.begin(), asked.end(), 0);
        requested.clear();
    }
    // Mutable because data() is const. One byte for each row is set aside at construction, so
    // marking during a paint never allocates.
    mutable std::vector<unsigned char> asked = std::vector<unsigned char>(kRows, 0);
    std::vector<int> requested;
};

class BenchWindow : public CModelViewWindow {
public:
    BenchWindow()
        : CModelViewWindow(nullptr, QStringLiteral("Bench"))
    {
        auto* tree = new CTreeView(this, false);
        setCentralWidget(tree);
        SetView(tree, false);
        bigModel = new BigModel(this);
        SetDataModel(bigModel, nullptr);
    }
    bool IsOpen() override { return true; }
    BigModel* bigModel = nullptr;
};

// Rows asked for outside [first, last].
long CountOutside(const BigModel& model, int first, int last)
{
    // Goes through all the rows, so the repaint loop calls it only after its time has been taken.
    // Rows first and last themselves count as inside.
    long outside = 0;
    for (int row = 0; row < kRows; ++row) {
        if (model.asked[size_t(row)] && (row < first || row > last))
            ++outside;
    }
    return outside;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QElapsedTimer clock;
    // Started before the window is built, so the first figure includes allocating the model's
    // marks as well as showing the window.
    clock.start();
    BenchWindow window;
    window.resize(600, 800);
    window.show();
    app.processEvents();
    CTreeView* view = window.GetView();
    std::printf("rows: %d, window shown in %.1f ms\n", kRows, clock.nsecsElapsed() / 1e6);

    // Finds the range by hit-testing the top and bottom pixel lines of the viewport, so partly
    // visible rows belong to it. If no row lies at the bottom, the table ends above it and the
    // last row is taken.
    const auto visibleRange = [view](int* first, int* last) {
        *first = view->indexAt(QPoint(1, 0)).row();
        const QModelIndex bottom = view->indexAt(QPoint(1, view->viewport()->height() - 1));
        *last = bottom.isValid() ? bottom.row() : kRows - 1;
    };

    // One full repaint in the middle of the table.
    view->verticalScrollBar()->setValue(kRows / 2);
    // Lets work queued by the scroll finish, so that it does not fall into the first timed
    // repaint.
    app.processEvents();
    std::vector<double> times;
    long outsidePaint = 0;
    int first = 0;
    int last = 0;
    for (int i = 0; i < 20; ++i) {
        window.bigModel->Forget();
        clock.restart();
        // repaint() paints before it returns, whereas update() would only queue the paint and
        // leave nothing to time.
        view->viewport()->repaint();
        times.push_back(clock.nsecsElapsed() / 1e6);
        visibleRange(&first, &last);
        // Keeps the worst of the 20 rounds rather than their sum.
        outsidePaint = std::max(outsidePaint, CountOutside(*window.bigModel, first, last));
    }
    // With 20 sorted times the median printed is the eleventh, the upper of the two middle ones.
    std::sort(times.begin(), times.end());
    std::printf("full repaint of rows %d-%d: median %.2f ms, slowest %.2f ms\n", first, last, times[times.size() / 2],
                times.back());
    std::printf("rows asked for outside the viewport while painting: %ld\n", outsidePaint);

    // Scrolling by pages through the table, painting each page.
    long outsideScroll = 0;
    long requestedOutside = 0;
    long requested = 0;
    clock.restart();
    for (int page = 0; page < 50; ++page) {
        // Cleared before the scroll bar moves, so rows asked for by the scrolling itself count
        // too.
        window.bigModel->Forget();
        // The values run 0, 20000, 40000 and so on up to 980000.
        view->verticalScrollBar()->setValue(page * (kRows / 50));
        view->viewport()->repaint();
        // Comes before the count, so whatever the update cycle asks of the model is charged to
        // this page.
        window.UpdateVisibleItems();
        visibleRange(&first, &last);
        outsideScroll += CountOutside(*window.bigModel, first, last);
        for (int row : window.bigModel->requested) {
            ++requested;
            if (row < first || row > last)
                ++requestedOutside;
        }
    }
    std::printf("50 page scrolls with repaint and update cycle: %.1f ms\n", clock.nsecsElapsed() / 1e6);
    std::printf("rows asked for outside the viewport while scrolling: %ld\n", outsideScroll);
    std::printf("rows requested by the update cycle: %ld, outside the viewport: %ld\n", requested, requestedOutside);
    return 0;
}
