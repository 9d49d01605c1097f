// The export dialog: its form, its check-state model, scope and options.
#include "views/trace/profile/CCodeProfileExportDialog.h"

#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "foundation/AppSettings.h"
#include "foundation/FileFinder.h"
#include "foundation/FileServices.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextHelpers.h"
#include "ui/AppFonts.h"
#include "ui/AppIcons.h"
#include "ui/CPopupMenu.h"
#include "ui/StandardQuestions.h"
#include "ui/WidgetHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemDelegate>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

// ---------------------------------------------------------------- model

QVariant CCodeProfileExportDataModel::data(const QModelIndex& index, int role) const
{
    // The check state exists for column 0 alone; an invalid value for the other columns keeps a
    // view from drawing a box there. The answer comes from GetCheckState, so it can be a state
    // derived from children, not just one set by a click.
    if (role == Qt::CheckStateRole) {
        if (index.column() != 0)
            return {};
        return GetCheckState(NodeOf(index));
    }
    return CCodeProfileDataModel::data(index, role);
}

// Ticking ignores the value passed in and toggles the state the node has now: 2 becomes 0, while 0
// and the partial 1 both become 2. The new state is written to the whole subtree below the index.
bool CCodeProfileExportDataModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role == Qt::CheckStateRole) {
        // This model's own flags set the checkable bit for valid column 0 indexes, so a request
        // for another column is refused before any state is written.
        if (!(flags(index) & Qt::ItemIsUserCheckable))
            return false;
        SetCheckState(index, GetCheckState(NodeOf(index)) == 2 ? 0 : 2);
        // One click changes the subtree and can change the derived state of the parent, so the
        // announcement is not limited to the clicked index.
        EmitDataChanged(QModelIndex(), QModelIndex());
        return true;
    }
    return CCodeProfileDataModel::setData(index, value, role);
}

Qt::ItemFlags CCodeProfileExportDataModel::flags(const QModelIndex& index) const
{
    // Asks CTableModel directly and passes over the flags of CCodeProfileDataModel, so a change
    // made there does not reach the export tree.
    Qt::ItemFlags f = CTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

// Stores the state for an index and, recursively, for the rows the model reports below it. An
// invalid index stores nothing itself but starts the walk at the top-level rows, which is how
// SelectAll reaches the tree.
void CCodeProfileExportDataModel::SetCheckState(const QModelIndex& index, int state)
{
    // States are kept by node hash, not by index or address; nodes with equal hashes share one
    // state.
    if (index.isValid())
        m_checkStates.insert(NodeOf(index).GetHash(), state);
    const int rows = rowCount(index);
    for (int row = 0; row < rows; ++row)
        SetCheckState(this->index(row, 0, index), state);
}

// Does the work of SetCheckState on nodes instead of indexes, for callers that walk the tree
// themselves. A child that is not displayable is skipped with all below it, whereas the node
// handed in is descended into even if it gets no entry of its own.
void CCodeProfileExportDataModel::SetNodeCheckState(const CCodeProfileNode& node, int state)
{
    if (node.IsDisplayable())
        m_checkStates.insert(node.GetHash(), state);
    for (const CCodeProfileNode& child : node.Children) {
        if (child.IsDisplayable())
            SetNodeCheckState(child, state);
    }
}

// Returns 0 for unchecked, 1 for partial, 2 for checked. A stored nonzero state wins; otherwise
// the state is derived from the stored states of the direct children. Children holding 2, 2, 0
// give 1, and 2, 2 give 2. The children's own derived states are not consulted, so a tick two
// levels down does not show here.
int CCodeProfileExportDataModel::GetCheckState(const CCodeProfileNode& node) const
{
    const int stored = m_checkStates.value(node.GetHash(), 0);
    if (stored != 0)
        return stored;
    // Without this exit a leaf with no stored state would count as checked, since the loop below
    // would leave "all" at true.
    if (node.Children.empty())
        return 0;
    bool all = true;
    bool any = false;
    for (const CCodeProfileNode& child : node.Children) {
        const int state = m_checkStates.value(child.GetHash(), 0);
        all = all && state == 2;
        any = any || state != 0;
    }
    return all ? 2 : (any ? 1 : 0);
}

// Counts stored states, not derived ones: a file whose two functions are ticked singly adds two,
// not three. Entries set back to 0 stay in the table and add nothing. ValidateInput needs just to
// know whether the result is above zero.
int CCodeProfileExportDataModel::CountSelectedItems() const
{
    int count = 0;
    for (const int state : m_checkStates)
        count += state == 2 || state == 1 ? 1 : 0;
    return count;
}

// ---------------------------------------------------------------- dialog

CCodeProfileExportDialog::CCodeProfileExportDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags)
{
    // The form comes first: the steps below use its widgets, and LoadSettings uses the object name
    // set there as part of its settings key.
    BuildForm();
    InitDialogStyle(this);
    // The model has no parent object, so the destructor deletes it. It has to exist before
    // OnExportScopeChanged runs, which uses it.
    m_DataModel = new CCodeProfileExportDataModel(nullptr);
    // The grouping is taken over from the code profile window's model, if there is one, so that
    // both trees are arranged alike. It is set ahead of the rebuild that creates the nodes.
    if (const CCodeProfileDataModel* main = CCodeProfileDataModel::Instance())
        m_DataModel->SetOption(CP_OPTION_GROUP_BY_FILES, main->Options() & CP_OPTION_GROUP_BY_FILES);
    m_DataModel->Rebuild(true, false);
    treeView->setItemDelegate(new QItemDelegate(treeView));
    treeView->setModel(m_DataModel);
    treeView->header()->hide();
    treeView->setSortingEnabled(false);
    treeView->setAutoScroll(true);
    treeView->setFrameShape(QFrame::StyledPanel);
    treeView->setFrameShadow(QFrame::Sunken);
    treeView->setIndentation(12);
    // Hides the coverage, count and load columns and leaves the name column. This follows setModel
    // because the header has no sections to hide until the view has a model.
    for (int column = 1; column <= 5; ++column)
        treeView->setColumnHidden(column, true);
    treeView->header()->setStretchLastSection(true);
    // The tree is built lazily, so opening a row is the moment at which its node is expanded in
    // the model.
    connect(treeView, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { m_DataModel->ExpandNode(index, true); });

    m_ValidateTimer = new QTimer(this);
    m_ValidateTimer->setInterval(500);
    // Single shot: ValidateInput starts the timer again when it is done, so each check begins 500
    // ms after the last one ended and slow file tests cannot pile up.
    m_ValidateTimer->setSingleShot(true);
    connect(m_ValidateTimer, &QTimer::timeout, this, &CCodeProfileExportDialog::ValidateInput);
    // Both buttons of a pair are connected, so one switch runs the handler twice, once for the
    // button going off and once for the one going on. The handlers read the current state of the
    // buttons and can be repeated.
    connect(radioButtonSelectedFuncs, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnExportScopeChanged);
    connect(radioButtonApplication, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnExportScopeChanged);
    connect(radioButtonFormatText, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnOutputFormatChanged);
    connect(radioButtonFormatCSV, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnOutputFormatChanged);
    connect(buttonSelectFile, &QToolButton::clicked, this, &CCodeProfileExportDialog::OnButtonSelectFileClicked);
    connect(checkBoxExportFilePaths, &QCheckBox::stateChanged, this,
            &CCodeProfileExportDialog::OnCheckboxFullFilePathsToggled);
    LoadSettings();
    // The default buttons were checked before the signals were connected, so both handlers are
    // called by hand to bring the tree's visibility and the CSV box in line with them.
    OnExportScopeChanged();
    OnOutputFormatChanged();
    const QFontMetrics metrics(GetApplicationFont(0));
    // The width is that of 60 digits in the application font, so it follows the font size; the
    // height is the smallest the layout allows.
    resize(60 * metrics.horizontalAdvance(QLatin1Char('0')), minimumSizeHint().height());
}

CCodeProfileExportDialog::~CCodeProfileExportDialog()
{
    // Deleted before the tree view, which goes later with the dialog's child widgets; a Qt item
    // view replaces a destroyed model with an empty one.
    delete m_DataModel;
}

void CCodeProfileExportDialog::BuildForm()
{
    setObjectName(QStringLiteral("CodeProfileExportDialog"));
    setWindowTitle(QStringLiteral("Export Code Profile Data"));
    setWindowIcon(GetIcon(QStringLiteral("document--pencil.png")));
    resize(407, 521);
    auto* main = new QVBoxLayout(this);
    main->setObjectName(QStringLiteral("verticalLayout_5"));
    main->setSpacing(2);
    main->setContentsMargins(8, 8, 8, 10);

    auto* scope = new QGroupBox(QStringLiteral("Report Scope"), this);
    scope->setObjectName(QStringLiteral("groupBoxScope"));
    auto* scopeLayout = new QVBoxLayout(scope);
    scopeLayout->setObjectName(QStringLiteral("verticalLayout"));
    scopeLayout->setSpacing(9);
    scopeLayout->setContentsMargins(15, 9, scopeLayout->contentsMargins().right(), 7);
    // Radio buttons exclude one another among siblings of one parent. The scope, output format and
    // CSV buttons therefore need their separate group boxes as parents, or choosing a format would
    // clear the scope.
    radioButtonApplication = new QRadioButton(QStringLiteral("Whole Application"), scope);
    radioButtonApplication->setObjectName(QStringLiteral("radioButtonApplication"));
    radioButtonApplication->setChecked(true);
    radioButtonSelectedFuncs = new QRadioButton(QStringLiteral("Selected Functions"), scope);
    radioButtonSelectedFuncs->setObjectName(QStringLiteral("radioButtonSelectedFuncs"));
    scopeLayout->addWidget(radioButtonApplication);
    scopeLayout->addWidget(radioButtonSelectedFuncs);
    frameTreeView = new QFrame(scope);
    frameTreeView->setObjectName(QStringLiteral("frameTreeView"));
    auto* treeLayout = new QHBoxLayout(frameTreeView);
    treeLayout->setObjectName(QStringLiteral("horizontalLayout"));
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeView = new QTreeView(frameTreeView);
    treeView->setObjectName(QStringLiteral("treeView"));
    treeView->setMinimumHeight(150);
    treeView->setUniformRowHeights(true);
    treeLayout->addWidget(treeView);
    scopeLayout->addWidget(frameTreeView);
    main->addWidget(scope);
    main->addSpacing(4);

    auto* formatFrame = new QFrame(this);
    formatFrame->setObjectName(QStringLiteral("frameFormat"));
    formatFrame->setFrameShape(QFrame::NoFrame);
    auto* formatLayout = new QHBoxLayout(formatFrame);
    formatLayout->setObjectName(QStringLiteral("horizontalLayout_3"));
    formatLayout->setSpacing(6);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    auto* output = new QGroupBox(QStringLiteral("Output Format"), formatFrame);
    output->setObjectName(QStringLiteral("groupBoxOutputFormat"));
    auto* grid = new QGridLayout(output);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setVerticalSpacing(10);
    grid->setContentsMargins(15, 7, grid->contentsMargins().right(), 7);
    radioButtonFormatText = new QRadioButton(QStringLiteral("Report"), output);
    radioButtonFormatText->setObjectName(QStringLiteral("radioButtonFormatText"));
    radioButtonFormatText->setChecked(true);
    radioButtonFormatCSV = new QRadioButton(QStringLiteral("CSV"), output);
    radioButtonFormatCSV->setObjectName(QStringLiteral("radioButtonFormatCSV"));
    grid->addWidget(radioButtonFormatText, 0, 0);
    grid->addWidget(radioButtonFormatCSV, 1, 0);
    // The empty third row takes up the spare height, which keeps the two buttons together at the
    // top when the CSV box beside them is taller.
    grid->setRowStretch(2, 1);
    groupBoxCSVOptions = new QGroupBox(QStringLiteral("CSV Format"), formatFrame);
    groupBoxCSVOptions->setObjectName(QStringLiteral("groupBoxCSVOptions"));
    // Matches the report format checked above; OnOutputFormatChanged switches it from then on.
    groupBoxCSVOptions->setEnabled(false);
    auto* csvLayout = new QVBoxLayout(groupBoxCSVOptions);
    csvLayout->setObjectName(QStringLiteral("verticalLayout_4"));
    csvLayout->setSpacing(10);
    csvLayout->setContentsMargins(15, 7, csvLayout->contentsMargins().right(), 7);
    radioButtonCSVFuncs = new QRadioButton(QStringLiteral("Functions"), groupBoxCSVOptions);
    radioButtonCSVFuncs->setObjectName(QStringLiteral("radioButtonCSVFuncs"));
    radioButtonCSVFuncs->setChecked(true);
    radioButtonCSVLines = new QRadioButton(QStringLiteral("Source Lines"), groupBoxCSVOptions);
    radioButtonCSVLines->setObjectName(QStringLiteral("radioButtonCSVLines"));
    radioButtonCSVInsts = new QRadioButton(QStringLiteral("Instructions"), groupBoxCSVOptions);
    radioButtonCSVInsts->setObjectName(QStringLiteral("radioButtonCSVInsts"));
    csvLayout->addWidget(radioButtonCSVFuncs);
    csvLayout->addWidget(radioButtonCSVLines);
    csvLayout->addWidget(radioButtonCSVInsts, 1);
    formatLayout->addWidget(output);
    formatLayout->addWidget(groupBoxCSVOptions);
    main->addWidget(formatFrame);

    auto* optionFrame = new QFrame(this);
    optionFrame->setObjectName(QStringLiteral("frame"));
    optionFrame->setFrameShape(QFrame::NoFrame);
    auto* optionLayout = new QHBoxLayout(optionFrame);
    optionLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    optionLayout->setSpacing(5);
    optionLayout->setContentsMargins(0, 0, 0, 0);
    auto* other = new QGroupBox(QStringLiteral("Other Options"), optionFrame);
    other->setObjectName(QStringLiteral("groupBoxOptions"));
    auto* otherLayout = new QHBoxLayout(other);
    otherLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    otherLayout->setContentsMargins(15, otherLayout->contentsMargins().top(), otherLayout->contentsMargins().right(),
                                    otherLayout->contentsMargins().bottom());
    checkBoxExportFilePaths = new QCheckBox(QStringLiteral("Export File Paths"), other);
    checkBoxExportFilePaths->setObjectName(QStringLiteral("checkBoxExportFilePaths"));
    otherLayout->addWidget(checkBoxExportFilePaths);
    optionLayout->addWidget(other);
    main->addWidget(optionFrame);

    auto* fileBox = new QGroupBox(QStringLiteral("Output File"), this);
    fileBox->setObjectName(QStringLiteral("groupBoxFile"));
    auto* fileLayout = new QVBoxLayout(fileBox);
    fileLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    fileLayout->setContentsMargins(fileLayout->contentsMargins().left(), 10, fileLayout->contentsMargins().right(),
                                   fileLayout->contentsMargins().bottom());
    auto* fileFrame = new QFrame(fileBox);
    fileFrame->setObjectName(QStringLiteral("frameFile"));
    fileFrame->setFrameShape(QFrame::StyledPanel);
    fileFrame->setFrameShadow(QFrame::Sunken);
    fileFrame->setAutoFillBackground(true);
    auto* fileRow = new QHBoxLayout(fileFrame);
    fileRow->setObjectName(QStringLiteral("horizontalLayout_6"));
    fileRow->setSpacing(0);
    fileRow->setContentsMargins(0, 0, 0, 0);
    editBoxFile = new QLineEdit(fileFrame);
    editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
    // The edit box draws no frame of its own because fileFrame draws one around it and the button,
    // making the two look like a single field.
    editBoxFile->setFrame(false);
    editBoxFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    buttonSelectFile = new QToolButton(fileFrame);
    buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
    buttonSelectFile->setText(QStringLiteral("..."));
    buttonSelectFile->setIcon(GetIcon(QStringLiteral("folder-horizontal-open.png")));
    // Only the dots are drawn; the icon set above stays hidden with this style.
    buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
    fileRow->addWidget(editBoxFile);
    fileRow->addWidget(buttonSelectFile);
    fileLayout->addWidget(fileFrame);
    main->addWidget(fileBox);
    main->addSpacing(4);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    main->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &CCodeProfileExportDialog::accept);
    // Cancel goes straight to QDialog and so skips the overwrite question, the saving of the
    // directory and the export command in accept.
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Each showing proposes a new default path, replacing what the field held, and rebuilds the tree,
// this time sorted. The validation timer starts last, so the first check comes 500 ms later.
void CCodeProfileExportDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    editBoxFile->setText(GetDefaultFilePath());
    m_DataModel->Rebuild(true, true);
    if (QWidget* main = GetMainWindowWidget())
        CenterWidgetOnWidget(this, main);
    m_ValidateTimer->start();
}

void CCodeProfileExportDialog::hideEvent(QHideEvent* event)
{
    // Ends the chain of validations while the dialog is hidden; showEvent starts it again.
    m_ValidateTimer->stop();
    CDialog::hideEvent(event);
}

void CCodeProfileExportDialog::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu acts on the tree, so it opens just over the visible tree frame. The global position
    // is mapped because rect() is in the frame's own coordinates.
    if (frameTreeView->isVisible() && frameTreeView->rect().contains(frameTreeView->mapFromGlobal(event->globalPos())))
        OnContextMenuRequested();
}

void CCodeProfileExportDialog::OnExportScopeChanged()
{
    // The tree is needed only to pick functions. Hiding it lowers the smallest height, which the
    // resize below then applies, so the dialog shrinks or grows with the choice and keeps its
    // width.
    frameTreeView->setVisible(!radioButtonApplication->isChecked());
    // The layouts learn of the tree before the smallest height is taken:
    // showing a child of a hidden dialog leaves the cached sizes of the
    // boxes around it, so the dialog would keep the smaller minimum of the
    // hidden tree and squeeze the tree to one row.
    for (QWidget* w = frameTreeView; w && w != this; w = w->parentWidget())
        w->updateGeometry();
    if (layout()) {
        layout()->invalidate();
        layout()->activate();
    }
    resize(width(), minimumSizeHint().height());
    // Lets pending layout and paint events run, for at most about 10 ms, before the model is
    // reset. User input is held back so that no click arrives halfway through the change, but
    // timer handlers such as ValidateInput can run here.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    m_DataModel->Reset();
}

// Swaps the extension to fit the format: "run.txt" becomes "run.csv" when CSV is chosen, and a
// path with no dot simply gets the extension added. The field receives the expanded, cleaned path
// from GetFilePath, so macros typed there are replaced by their values. An empty field is left
// empty.
void CCodeProfileExportDialog::OnOutputFormatChanged()
{
    const bool report = radioButtonFormatText->isChecked();
    QString path = GetFilePath();
    if (!path.isEmpty()) {
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0)
            path.truncate(dot);
        path += report ? QStringLiteral(".txt") : QStringLiteral(".csv");
        editBoxFile->setText(path);
    }
    groupBoxCSVOptions->setEnabled(!report);
}

void CCodeProfileExportDialog::OnButtonSelectFileClicked()
{
    const QString filter = (radioButtonFormatText->isChecked() ? QStringLiteral("Text Files (*.txt)")
                                                               : QStringLiteral("CSV Files (*.csv)"))
                         + QStringLiteral(";;") + AllFilesFilter();
    const QString name = AskSaveFileName(this, GetMainWindowWidget(), QStringLiteral("Export Code Profile Data"),
                                         GetFilePath(), filter, true);
    // An empty name means there is no new choice, and the path in the field is kept.
    if (!name.isEmpty())
        editBoxFile->setText(name);
}

// Changes how the model words file names and announces the change, with no rebuild.
// ApplyExportOptions blocks the signal leading here because it sets the option itself.
void CCodeProfileExportDialog::OnCheckboxFullFilePathsToggled()
{
    m_DataModel->SetOption(CP_OPTION_FULL_FILE_PATHS, checkBoxExportFilePaths->isChecked());
    m_DataModel->EmitDataChanged(QModelIndex(), QModelIndex());
}

void CCodeProfileExportDialog::OnContextMenuRequested()
{
    // There may be no widget of the application under the cursor, in which case the dialog becomes
    // the menu's parent.
    CPopupMenu menu(QApplication::widgetAt(QCursor::pos()) ? QApplication::widgetAt(QCursor::pos())
                                                           : static_cast<QWidget*>(this));
    connect(menu.addAction(QStringLiteral("&Select All")), &QAction::triggered, this,
            &CCodeProfileExportDialog::SelectAll);
    connect(menu.addAction(QStringLiteral("&Unselect All")), &QAction::triggered, this,
            &CCodeProfileExportDialog::UnselectAll);
    if (radioButtonSelectedFuncs->isChecked()) {
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("E&xpand All")), &QAction::triggered, this,
                &CCodeProfileExportDialog::ExpandAll);
        connect(menu.addAction(QStringLiteral("C&ollapse All")), &QAction::triggered, this,
                &CCodeProfileExportDialog::CollapseAll);
    }
    menu.ExecMenu(QCursor::pos());
}

void CCodeProfileExportDialog::ExpandAll()
{
    treeView->expandAll();
}

void CCodeProfileExportDialog::CollapseAll()
{
    treeView->collapseAll();
}

void CCodeProfileExportDialog::SelectAll()
{
    // The invalid index stands for the whole tree. The root gets no entry of its own; its state 2
    // is derived from its children.
    m_DataModel->SetCheckState(QModelIndex(), 2);
    m_DataModel->EmitDataChanged(QModelIndex(), QModelIndex());
}

void CCodeProfileExportDialog::UnselectAll()
{
    m_DataModel->ClearCheckStates();
    m_DataModel->EmitDataChanged(QModelIndex(), QModelIndex());
}

// The path in the form the file functions need, with macros expanded and separators and ".." parts
// tidied. An empty result means that nothing is entered; ValidateInput and OnOutputFormatChanged
// test for it.
QString CCodeProfileExportDialog::GetFilePath() const
{
    if (!editBoxFile || editBoxFile->text().isEmpty())
        return {};
    return QDir::cleanPath(CFileFinder::ExpandPathMacros(editBoxFile->text()));
}

QString CCodeProfileExportDialog::GetDirectoryOrHome() const
{
    return m_DefaultDir.isEmpty() ? QDir::homePath() : m_DefaultDir;
}

QString CCodeProfileExportDialog::GetDefaultFileName() const
{
    // Year, month and day have two digits each, so the names sort by day. The extension follows
    // the format button, as in OnOutputFormatChanged.
    return QStringLiteral("Quelt_CP_") + QDate::currentDate().toString(QStringLiteral("yyMMdd"))
         + (radioButtonFormatText->isChecked() ? QStringLiteral(".txt") : QStringLiteral(".csv"));
}

QString CCodeProfileExportDialog::GetDefaultFilePath() const
{
    const QString path = GetDirectoryOrHome() + QLatin1Char('/') + GetDefaultFileName();
    // A file that exists already is accepted without the creation test. If the directory cannot
    // take the file, the bare name is proposed, which is relative to the current directory.
    if (QFileInfo::exists(path) || CanCreateFile(path))
        return path;
    return GetDefaultFileName();
}

// Must run after BuildForm, whose object name forms part of the key; SaveSettings writes under the
// same one. With nothing stored the directory stays empty and GetDirectoryOrHome falls back to the
// home directory.
void CCodeProfileExportDialog::LoadSettings()
{
    m_DefaultDir = GetAppSetting({QStringLiteral("AppData"), objectName()}, QStringLiteral("DefaultDirectory"))
                       .toString();
}

void CCodeProfileExportDialog::SaveSettings()
{
    SetAppSetting({QStringLiteral("AppData"), objectName()}, QStringLiteral("DefaultDirectory"),
                  DirectoryOfPath(GetFilePath()));
}

// The result is the index into the variants array in accept, so the order of names there has to
// follow these constants. Functions are the fallback when neither of the other buttons is checked.
int CCodeProfileExportDialog::GetCsvVariant() const
{
    if (radioButtonCSVLines->isChecked())
        return CSV_LINES;
    if (radioButtonCSVInsts->isChecked())
        return CSV_INSTS;
    return CSV_FUNCS;
}

// Enables OK when the path can be written and, for selected functions, at least one state is
// stored. It polls because ticks in the tree and changes on disk have no signal connected to it:
// with "Selected Functions" and no tick OK is off, and it comes on at the next check after a tick.
void CCodeProfileExportDialog::ValidateInput()
{
    const bool selected = !radioButtonApplication->isChecked() && radioButtonSelectedFuncs->isChecked();
    const QString path = GetFilePath();
    const bool writable = !path.isEmpty() && (QFileInfo::exists(path) || CanCreateFile(path));
    const bool ok = writable && (!selected || m_DataModel->CountSelectedItems() > 0);
    if (QPushButton* button = buttonBox->button(QDialogButtonBox::Ok))
        button->setEnabled(ok);
    m_ValidateTimer->start();
}

void CCodeProfileExportDialog::accept()
{
    const QString path = GetFilePath();
    const QFileInfo info(path);
    // Any answer but 1 returns with the dialog still open and nothing saved. A directory of that
    // name does not raise the question.
    if (info.exists() && info.isFile() && AskConfirmOverwrite(info.fileName()) != 1)
        return;
    // Kept in the member as well as in the settings, so that this same dialog proposes the
    // directory the next time it is shown.
    m_DefaultDir = DirectoryOfPath(path);
    SaveSettings();
    SetResult(QDialog::Accepted);
    // The dialog closes before the export command runs. Its widgets still exist after done(), and
    // the scope, option and format are read from them below.
    done(QDialog::Accepted);
    // An empty item list means the whole application, the same meaning ApplyExportOptions gives
    // it.
    const QString items =
        radioButtonApplication->isChecked() ? QString() : GetSelectedItemNames().join(QLatin1Char(','));
    const QString options =
        checkBoxExportFilePaths->isChecked() ? QStringLiteral("EXPORT_FILE_PATHS") : QStringLiteral("0");
    if (radioButtonFormatText->isChecked()) {
        ExecuteCommand(CommandId::ProfileExport, path, options, items);
    } else {
        static const char* const variants[] = {"CSV_FUNCS", "CSV_LINES", "CSV_INSTS"};
        ExecuteCommand(CommandId::ProfileExportCSV, path, QLatin1String(variants[GetCsvVariant()]), options, items);
    }
}

// Names the fewest nodes that cover the selection: a checked node stands for all below it and ends
// the descent. If both functions of a file are ticked, the file's name alone is returned; if one
// of them is, the file is partial and the function's name is returned. SelectItemsByName turns
// such names back into ticks.
QStringList CCodeProfileExportDialog::GetSelectedItemNames() const
{
    const CCodeProfileNode& root = m_DataModel->Root();
    // With all top-level nodes checked, the root's name replaces the list. SelectItemsByName
    // begins its walk at the root, so it can find this name again.
    if (m_DataModel->GetCheckState(root) == 2)
        return {root.GetName()};
    QStringList names;
    const std::function<void(const CCodeProfileNode&, int)> visit = [&](const CCodeProfileNode& node, int depth) {
        if (m_DataModel->GetCheckState(node) == 2) {
            names.append(node.GetName());
            return;
        }
        // Top-level nodes have depth 1, so levels 1 to 10 are visited. SelectItemsByName keeps to
        // the same limit.
        if (depth + 1 > 10)
            return;
        for (const CCodeProfileNode& child : node.Children)
            visit(child, depth + 1);
    };
    for (const CCodeProfileNode& child : root.Children)
        visit(child, 1);
    return names;
}

// Ticks each node whose name is among the items, with its subtree. The walk goes on after a match
// elsewhere in the tree, so an item naming several nodes ticks all of them. Names are compared by
// hash alone.
void CCodeProfileExportDialog::SelectItemsByName(const QStringList& items)
{
    QSet<U32> hashes;
    for (const QString& item : items)
        hashes.insert(StringHash(item));
    const CCodeProfileNode root = m_DataModel->Root();
    const std::function<void(const CCodeProfileNode&, int)> visit = [&](const CCodeProfileNode& node, int depth) {
        bool match = hashes.contains(StringHash(node.GetName()));
        // File-like nodes may carry a full path, depending on the model's option, so they also
        // match by file name: the item "main.c" finds "src/main.c". The reverse does not hold; an
        // item with a path needs a node with that same name.
        if (!match
            && (node.Kind == CP_NODE_FILE || node.Kind == CP_NODE_UNACCOUNTED || node.Kind == CP_NODE_NO_SOURCE))
            match = hashes.contains(StringHash(FileNameOfPath(node.GetName())));
        if (match) {
            m_DataModel->SetNodeCheckState(node, 2);
            // SetNodeCheckState has already dealt with the subtree, so there is no need to go
            // further down.
            return;
        }
        for (const CCodeProfileNode& child : node.Children) {
            if (depth + 1 <= 10)
                visit(child, depth + 1);
        }
    };
    visit(root, 0);
}

namespace {
// Shared by all instances of the dialog and 0 until ApplyExportOptions first runs.
U32 g_lastExportOptions = 0;
}

U32 CCodeProfileExportDialog::LastExportOptions()
{
    return g_lastExportOptions;
}

// Sets the dialog up from a command's options and items instead of user input. Afterwards
// IsNodeExported answers for the nodes according to them.
void CCodeProfileExportDialog::ApplyExportOptions(U32 options, const QStringList& items)
{
    g_lastExportOptions = options;
    // Blocked so that the checkbox handler does not announce changes on the old tree; the option
    // is passed on and announced below.
    checkBoxExportFilePaths->blockSignals(true);
    checkBoxExportFilePaths->setChecked(options & EXPORT_FILE_PATHS);
    checkBoxExportFilePaths->blockSignals(false);
    // The option reaches the model before the rebuild, so that file names
    // come out as full paths when asked.
    m_DataModel->SetOption(CP_OPTION_FULL_FILE_PATHS, options & EXPORT_FILE_PATHS);
    // Not lazy, unlike the builds for display: SelectItemsByName walks the nodes' children
    // directly and could not find functions in files that were not yet expanded.
    m_DataModel->Rebuild(false, true);
    m_DataModel->EmitDataChanged(QModelIndex(), QModelIndex());
    if (items.isEmpty()) {
        radioButtonApplication->setChecked(true);
    } else {
        radioButtonSelectedFuncs->setChecked(true);
        // Ticks from an earlier use are removed first, since SelectItemsByName only adds. In the
        // whole application branch they can stay, because IsNodeExported does not look at them
        // there.
        m_DataModel->ClearCheckStates();
        SelectItemsByName(items);
    }
}

// Decides whether a node belongs in the output. Unless selected functions are the scope, each node
// does.
bool CCodeProfileExportDialog::IsNodeExported(const CCodeProfileNode& node) const
{
    if (!m_DataModel || radioButtonApplication->isChecked() || !radioButtonSelectedFuncs->isChecked())
        return true;
    switch (node.Kind) {
    case CP_NODE_FUNCTION:
    case CP_NODE_INLINED_FUNCTION:
    case CP_NODE_FILE:
    case CP_NODE_UNACCOUNTED:
    case CP_NODE_NO_SOURCE:
    case CP_NODE_NO_FUNCTION:
        // A partial state is enough: a file with one ticked function out of two has state 1 and
        // must be let through for that function to appear under it.
        return m_DataModel->GetCheckState(node) != 0;
    // Lines and instructions are not judged by their own ticks, so leaving them out depends on the
    // function or file that holds them.
    case CP_NODE_LINE:
    case CP_NODE_INSTRUCTION:
    case CP_NODE_ROOT:
        return true;
    default:
        return false;
    }
}
