/*
 * Puts a pattern form and a read-only filter view on two stacked pages and lets the mode decide
 * which one is seen. A caller sets the mode, then calls Initialize, and only then passes the
 * history and the two trees, because Initialize in show mode overwrites them with empty ones. Once
 * the modal run is over, GetFilterResult copies the form's widgets into a plain struct. The trees
 * share one pair of expand and collapse slots, which a flag set by the latest right-click steers
 * to the right tree.
 */
#include "views/trace/profile/CCodeProfileFilterDialog.h"

#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CItemDelegate.h"
#include "ui/CPopupMenu.h"
#include "ui/WidgetHelpers.h"
#include "views/trace/profile/CCodeProfileDataModel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The layout reparents content to the frame, which is why callers create that widget without a
// parent. The frame itself also starts without one and gets it when the splitter takes it in.
QFrame* FilterFrame(const char* name, const char* layoutName, const QString& title, QWidget* content,
                    int bottomMargin)
{
    auto* frame = new QFrame;
    frame->setObjectName(QLatin1String(name));
    // An explicit minimum height of 1 outranks the height the layout would ask for, so the
    // splitter can squeeze a section almost shut. A width of 0 sets no limit of its own.
    frame->setMinimumSize(0, 1);
    auto* layout = new QVBoxLayout(frame);
    layout->setObjectName(QLatin1String(layoutName));
    layout->setContentsMargins(0, 7, 0, bottomMargin);
    auto* label = new QLabel(title, frame);
    layout->addWidget(label);
    layout->addWidget(content);
    return frame;
}

} // namespace

// Both pages are built whatever the mode, so the public widget pointers are set before Initialize
// touches them. Title, icon and buttons given here are defaults that Initialize replaces.
CCodeProfileFilterDialog::CCodeProfileFilterDialog(QWidget* parent)
    : CDialog(parent)
{
    setObjectName(QStringLiteral("CodeProfileFilterDialog"));
    resize(320, 361);
    setWindowIcon(GetIcon(QStringLiteral("document--pencil.png")));
    setWindowTitle(QStringLiteral("Exclude"));
    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("verticalLayout_3"));
    main->setContentsMargins(9, 3, 9, 7);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));

    auto* pageShow = new QWidget;
    pageShow->setObjectName(QStringLiteral("pageShowFilters"));
    auto* showLayout = new QVBoxLayout(pageShow);
    showLayout->setObjectName(QStringLiteral("verticalLayout_8"));
    showLayout->setContentsMargins(2, 2, 2, 0);
    auto* splitter = new QSplitter(Qt::Vertical, pageShow);
    splitter->setObjectName(QStringLiteral("splitter"));
    textEditFilterHistory = new QPlainTextEdit;
    textEditFilterHistory->setObjectName(QStringLiteral("textEditFilterHistory"));
    // Without wrapping, each history line stays one command.
    textEditFilterHistory->setLineWrapMode(QPlainTextEdit::NoWrap);
    textEditFilterHistory->setReadOnly(true);
    treeViewCovFilters = new QTreeView;
    treeViewCovFilters->setObjectName(QStringLiteral("treeViewCovFilters"));
    treeViewCovFilters->setUniformRowHeights(true);
    treeViewLoadFilters = new QTreeView;
    treeViewLoadFilters->setObjectName(QStringLiteral("treeViewLoadFilters"));
    splitter->addWidget(FilterFrame("frameFilterHistory", "verticalLayout_4", QStringLiteral("Command History"),
                                    textEditFilterHistory, 0));
    splitter->addWidget(FilterFrame("frameExcludedFromCov", "verticalLayout_5",
                                    QStringLiteral("Excluded From Code Coverage"), treeViewCovFilters, 0));
    splitter->addWidget(FilterFrame("frameExcludedFromLoad", "verticalLayout_6", QStringLiteral("Excluded From Load"),
                                    treeViewLoadFilters, 3));
    showLayout->addWidget(splitter);
    // Added first, so this is page 0. Initialize selects pages by number, and swapping the two
    // addWidget calls would show the wrong one.
    stackedWidget->addWidget(pageShow);

    auto* pageSet = new QWidget;
    pageSet->setObjectName(QStringLiteral("pageSetFilters"));
    auto* setLayout = new QVBoxLayout(pageSet);
    setLayout->setObjectName(QStringLiteral("verticalLayout_7"));
    setLayout->setContentsMargins(2, 0, 2, 0);
    groupBoxFilter = new QGroupBox(QStringLiteral("Exclude functions matching:"), pageSet);
    groupBoxFilter->setObjectName(QStringLiteral("groupBoxFilter"));
    auto* groupLayout = new QVBoxLayout(groupBoxFilter);
    groupLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    // Keeps the style's left, top and right margins and changes only the bottom one.
    groupLayout->setContentsMargins(groupLayout->contentsMargins().left(), groupLayout->contentsMargins().top(),
                                    groupLayout->contentsMargins().right(), 6);
    editBoxFilter = new QLineEdit(groupBoxFilter);
    editBoxFilter->setObjectName(QStringLiteral("editBoxFilter"));
    groupLayout->addWidget(editBoxFilter);
    auto* options = new QFrame(groupBoxFilter);
    options->setObjectName(QStringLiteral("frameOptions"));
    options->setFrameShape(QFrame::NoFrame);
    options->setFrameShadow(QFrame::Sunken);
    auto* optionLayout = new QVBoxLayout(options);
    optionLayout->setObjectName(QStringLiteral("verticalLayout"));
    optionLayout->setSpacing(2);
    optionLayout->setContentsMargins(0, 4, 0, 4);
    checkBoxLoad = new QCheckBox(QStringLiteral("Exclude from Load"), options);
    checkBoxLoad->setObjectName(QStringLiteral("checkBoxLoad"));
    // With both boxes ticked at the start, confirming the form applies the pattern to load and
    // coverage unless the user unticks one.
    checkBoxLoad->setChecked(true);
    checkBoxCoverage = new QCheckBox(QStringLiteral("Exclude from Code Coverage"), options);
    checkBoxCoverage->setObjectName(QStringLiteral("checkBoxCoverage"));
    checkBoxCoverage->setChecked(true);
    optionLayout->addWidget(checkBoxLoad);
    optionLayout->addWidget(checkBoxCoverage);
    groupLayout->addWidget(options);
    setLayout->addWidget(groupBoxFilter);
    setLayout->addStretch();
    stackedWidget->addWidget(pageSet);
    stackedWidget->setCurrentIndex(0);
    main->addWidget(stackedWidget);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    main->addWidget(buttonBox);
    // The signals belong to the box, not to single buttons, so these connections survive when
    // Initialize swaps the button set.
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    InitDialogStyle(this);
    PrepareTree(treeViewCovFilters);
    PrepareTree(treeViewLoadFilters);
    for (QTreeView* tree : {treeViewCovFilters, treeViewLoadFilters}) {
        tree->setContextMenuPolicy(Qt::CustomContextMenu);
        // The lambda captures the tree because the signal carries only a position, and the shared
        // handler has to know which of the two was clicked.
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree] { OnContextMenuRequested(tree); });
    }
}

// Model and delegate are children of the view and die with it. The delegate needs that parent,
// since a view does not take ownership in setItemDelegate.
void CCodeProfileFilterDialog::PrepareTree(QTreeView* view)
{
    auto* model = new CCodeProfileDataModel(view);
    view->setModel(model);
    view->header()->hide();
    view->setItemDelegate(new QItemDelegate(view));
    view->setSortingEnabled(false);
    view->setFrameShape(QFrame::StyledPanel);
    view->setFrameShadow(QFrame::Sunken);
    view->setIndentation(20);
    // Leaves column 0, the name, as the only visible one, and the stretched last section then
    // fills the width. The model has to be set first, because the header gets its sections from
    // it.
    for (int column = 1; column <= 5; ++column)
        view->setColumnHidden(column, true);
    view->header()->setStretchLastSection(true);
}

// The cast relies on PrepareTree having given this view its model, so that call must come first.
void CCodeProfileFilterDialog::ShowTree(QTreeView* view, const CCodeProfileNode& tree)
{
    auto* model = static_cast<CCodeProfileDataModel*>(view->model());
    // An empty tree would look like a blank box, so one made-up row says that there are no
    // filters. It sits at the left edge, without indentation.
    if (tree.Children.empty()) {
        CCodeProfileNode none;
        CCodeProfileNode entry;
        entry.Kind = CP_NODE_UNACCOUNTED;
        entry.Name = QStringLiteral("No filters set");
        none.Children.push_back(entry);
        model->SetRoot(none);
        view->setIndentation(0);
        return;
    }
    model->SetRoot(tree);
    // Indentation is spent only where there is a second level to show. Children without named
    // children of their own give 0; a single named grandchild anywhere gives 15.
    bool deeper = false;
    for (const CCodeProfileNode& child : tree.Children) {
        for (const CCodeProfileNode& grandchild : child.Children)
            deeper = deeper || !grandchild.Name.isEmpty();
    }
    view->setIndentation(deeper ? 15 : 0);
}

// Call after SetMode. The pattern is used by the include and exclude forms and ignored in show
// mode; a mode outside the three leaves the dialog as it was.
void CCodeProfileFilterDialog::Initialize(const QString& pattern)
{
    struct Texts {
        const char* title;
        const char* icon;
        const char* group;
        const char* load;
        const char* coverage;
    };
    // Indexed directly by the mode, so row 0 must stay include and row 1 exclude.
    static const Texts texts[2] = {
        {"Include Items", "funnel--plus.png", "Include items matching:", "Include in Load", "Include in Code Coverage"},
        {"Exclude Items", "funnel--minus.png", "Exclude items matching:", "Exclude from Load",
         "Exclude from Code Coverage"},
    };
    if (m_mode == MODE_INCLUDE || m_mode == MODE_EXCLUDE) {
        const Texts& t = texts[m_mode];
        setWindowTitle(QLatin1String(t.title));
        setWindowIcon(GetIcon(QLatin1String(t.icon)));
        stackedWidget->setCurrentIndex(1);
        groupBoxFilter->setTitle(QLatin1String(t.group));
        checkBoxLoad->setText(QLatin1String(t.load));
        checkBoxCoverage->setText(QLatin1String(t.coverage));
        // Replaces the whole button set, which removes the Close button made in the constructor.
        buttonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        buttonBox->setCenterButtons(true);
        editBoxFilter->setText(pattern);
    } else if (m_mode == MODE_SHOW) {
        setWindowTitle(QStringLiteral("Code Profile Filters"));
        setWindowIcon(GetIcon(QStringLiteral("funnel--eye.png")));
        stackedWidget->setCurrentIndex(0);
        buttonBox->setStandardButtons(QDialogButtonBox::Close);
        buttonBox->setCenterButtons(false);
        // Puts the placeholders in place, so a caller that passes no history or trees still shows
        // a sensible page.
        SetHistory({});
        SetCoverageFilters(CCodeProfileNode());
        SetLoadFilters(CCodeProfileNode());
    }
}

void CCodeProfileFilterDialog::SetHistory(const QStringList& history)
{
    // appendPlainText adds to what is there, so the old text has to go first.
    textEditFilterHistory->clear();
    textEditFilterHistory->appendPlainText(history.isEmpty() ? QStringLiteral("No filter commands executed")
                                                             : history.join(QLatin1Char('\n')));
}

void CCodeProfileFilterDialog::SetCoverageFilters(const CCodeProfileNode& tree)
{
    ShowTree(treeViewCovFilters, tree);
}

void CCodeProfileFilterDialog::SetLoadFilters(const CCodeProfileNode& tree)
{
    ShowTree(treeViewLoadFilters, tree);
}

// The fields are read from the widgets even after a cancel, so callers must test accepted before
// using the pattern. The pattern is passed on as typed, without trimming.
CCodeProfileFilterDialog::Result CCodeProfileFilterDialog::GetFilterResult() const
{
    Result r;
    r.pattern = editBoxFilter->text();
    r.coverage = checkBoxCoverage->isChecked();
    r.load = checkBoxLoad->isChecked();
    r.include = m_mode == MODE_INCLUDE;
    r.accepted = GetResult() == QDialog::Accepted;
    return r;
}

// Works on the tree of the latest context menu; before any menu was opened the flag is false and
// means the load tree.
void CCodeProfileFilterDialog::ExpandAll()
{
    (m_menuForCoverage ? treeViewCovFilters : treeViewLoadFilters)->expandAll();
}

void CCodeProfileFilterDialog::CollapseAll()
{
    (m_menuForCoverage ? treeViewCovFilters : treeViewLoadFilters)->collapseAll();
}

bool CCodeProfileFilterDialog::ValidateInput()
{
    return true;
}

void CCodeProfileFilterDialog::OnContextMenuRequested(QWidget* tree)
{
    // Must be set before the menu opens, because the expand and collapse slots read it when their
    // entry is chosen.
    m_menuForCoverage = tree == treeViewCovFilters;
    CPopupMenu menu(this);
    connect(menu.addAction(QStringLiteral("E&xpand All")), &QAction::triggered, this,
            &CCodeProfileFilterDialog::ExpandAll);
    connect(menu.addAction(QStringLiteral("C&ollapse All")), &QAction::triggered, this,
            &CCodeProfileFilterDialog::CollapseAll);
    menu.ExecMenu(QCursor::pos());
}

// Size and position are worked out again at every showing. The resize comes before the centring,
// which depends on the final size.
void CCodeProfileFilterDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    if (m_mode == MODE_SHOW) {
        const QFontMetrics metrics(GetApplicationFont(0));
        resize(65 * metrics.horizontalAdvance(QLatin1Char('0')), 40 * metrics.height());
    } else {
        resize(minimumSizeHint());
    }
    if (QWidget* main = GetMainWindowWidget())
        CenterWidgetOnWidget(this, main);
    // Show mode has nothing to type, so Close gets the focus. In the forms the proposed pattern is
    // selected, and typing replaces it at once.
    if (m_mode == MODE_SHOW)
        buttonBox->setFocus();
    else
        editBoxFilter->selectAll();
}
