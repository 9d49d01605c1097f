#pragma once
// The quick find popup over the source view: as the user types it searches
// the functions, the global variables, the source file names or the text of
// the active document, lists the candidates that match, ranked and with the
// match marked, previews the current text match in the source view, and on
// Enter shows the function or variable, opens the file, or hands the text
// search to the find in files dialog. Escape puts the caret back.
#include "debuginfo/symbollayer/SymbolLayer.h"
#include "ui/CDockablePopup.h"
#include "views/data/FindInFilesSearch.h"

#include <QItemDelegate>
#include <QPointF>
#include <QSortFilterProxyModel>
#include <QStringList>

class CListView;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QMouseEvent;
class QSizeGrip;
class QStringListModel;
class QToolButton;

using QUICK_FIND_MODES = int;
enum : QUICK_FIND_MODES {
    QUICK_FIND_FUNCTION = 0,
    QUICK_FIND_GLOBAL_DATA = 1,
    QUICK_FIND_SOURCE_FILE = 2,
    QUICK_FIND_TEXT = 3,
};

// Filters the candidates by the pattern and ranks them: in Text mode by
// document order, else exact-case occurrences first, earlier first.
class CCompletionModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// Draws a row and marks the pattern's match in it.
class CQuickFindWidgetItemDelegate : public QItemDelegate {
public:
    CQuickFindWidgetItemDelegate(bool matchList, QObject* parent) : QItemDelegate(parent), m_matchList(matchList) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                     const QString& text) const override;

private:
    bool m_matchList;
};

class CQuickFindWidget : public CDockablePopup {
    Q_OBJECT
public:
    struct Form {
        QFrame* frameDialog = nullptr;
        QFrame* frameTitleBar = nullptr;
        QLabel* labelTitle = nullptr;
        QToolButton* buttonFindText = nullptr;
        QToolButton* buttonFindFunc = nullptr;
        QToolButton* buttonFindGlobalData = nullptr;
        QToolButton* buttonFindSrcFile = nullptr;
        QToolButton* buttonFindPrev = nullptr;
        QToolButton* buttonFindNext = nullptr;
        QFrame* frameLineEdit = nullptr;
        QLineEdit* lineEdit = nullptr;
        QLabel* labelMatchInfo = nullptr;
        QFrame* frameOptions = nullptr;
        QLabel* labelMatches = nullptr;
        QFrame* frameOptionButtons = nullptr;
        QToolButton* buttonMatchCase = nullptr;
        QToolButton* buttonMatchWord = nullptr;
        QToolButton* buttonUseRegexp = nullptr;
        QToolButton* buttonSearchInlineAsm = nullptr;
        QFrame* frameViewButtons = nullptr;
        QToolButton* buttonShowMatches = nullptr;
        QToolButton* buttonShowCurrentMatch = nullptr;
        QFrame* frameMatchList = nullptr;
        CListView* listView = nullptr;
        QFrame* frameCurrentMatch = nullptr;
        QLabel* labelCurrentMatch = nullptr;
        QListWidget* listWidgetContext = nullptr;
    };

    // The state the model and the delegates read: one copy for the program.
    struct Shared {
        QUICK_FIND_MODES mode = QUICK_FIND_TEXT;
        QRegularExpression pattern;
        QString patternText; // as built, before case and greed
        bool caseSensitive = true;
        QList<int> searchStarts;
        int currentMatchColumn = -1;
        QSize itemSize;
    };
    static Shared& State();
    static CQuickFindWidget* LiveInstance();
    static QString GetModeName(QUICK_FIND_MODES mode);

    explicit CQuickFindWidget(QUICK_FIND_MODES mode);
    ~CQuickFindWidget() override;

    Form ui;

    void SetSourceFiles(const QStringList& paths);
    void SetMode(QUICK_FIND_MODES mode);
    QUICK_FIND_MODES GetMode() const { return State().mode; }
    void SetCaretAtOpening(QPoint caret) { m_caretAtOpening = caret; }
    // Opened without a text: the accepted text is echoed as the call of the
    // mode's command, for the console to record what was searched.
    void SetEchoOnAccept(bool on) { m_echoOnAccept = on; }
    QStringList GetCandidates() const { return m_candidates; }
    // The match list's rows as shown, top to bottom.
    QStringList GetMatchTexts() const;
    int GetCurrentRow() const;
    QPoint GetCurrentMatchPosition() const { return m_currentMatch; }
    QString GetWindowName() const { return m_windowName; }
    QStringList GetSourcePaths() const { return m_sourcePaths; }
    CCompletionModel* GetProxy() const { return m_proxy; }

    void UpdateSearch();
    void AcceptMatch();
    void Cancel();

    // Placement relative to the anchor widget.
    QPair<int, QPoint> FindNearestAnchorCorner() const;
    void StoreAnchor();
    QPoint GetShowPosition() const;
    int GetAnchorCorner() const { return m_anchorCorner; }
    QPointF GetAnchorOffset() const { return m_anchorOffset; }
    void LoadSettings();
    void SaveSettings(bool withGeometry) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void MatchSelected(QString path, QPoint position, int length);

public slots:
    bool OnLineEditKeyPressed(QKeyEvent* event);
    bool OnKeyPressed(QKeyEvent* event);
    void OnMouseButtonPressed(QMouseEvent* event);
    void OnMouseMoved(QMouseEvent* event);
    void OnDisplayModeChanged();
    void OnMatchListItemActivated();
    void OnMatchListSelectionChanged();
    void OnDataLayoutChanged();
    void OnLineEditReturnPressed();
    void OnLineEditTextChanged();
    void OnSearchSettingChanged();
    void OnButtonFindFuncPressed();
    void OnButtonFindSrcFilePressed();
    void OnButtonFindTextPressed();
    void OnButtonFindGlobalDataPressed();
    void OnButtonFindNextPressed();
    void OnButtonFindPrevPressed();
    void OnButtonMatchListToggled();
    void OnButtonCurrentMatchToggled();
    void OnButtonSearchInlineAsmToggled();
    void OnShow();

private:
    // Form and placement (the window side).
    void InitUi();
    void BuildForm();
    void InitPalettes();
    void InitMatchList();
    void InitContextList();
    void InitShortcuts();
    void CreateSizeGrips();
    void PlaceSizeGrips();
    void SetListFont(const QFont& font);
    void UpdateTitle();
    void UpdateItemSizeHint();
    // Search side.
    void ConnectSignals();
    void UpdatePattern();
    void RebuildCandidates();
    void BuildSymbolList();
    void ReadDocumentLines();
    void CountLineMatches();
    QPoint GetMatchPosition(int row) const;
    void EmitCurrentMatch();
    void UpdateMatchInfo();
    void UpdateContextList();
    void SelectRow(int row);
    void SwitchMode(QUICK_FIND_MODES mode);
    void ActivateSymbolMatch();
    void ShowFunctionByAddress(ELF_SYM_HANDLE handle);
    void ActivateSourceFileMatch();
    void ActivateTextMatch();
    int LineOfRow(int row) const;
    QString ActiveDocumentPath() const;

    int m_anchorCorner = 1;
    bool m_dragging = false;
    bool m_byShortcut = false;
    bool m_echoOnAccept = false;
    bool m_constructed = false;
    QSizeGrip* m_gripBottomRight = nullptr;
    QSizeGrip* m_gripBottomLeft = nullptr;
    QPointF m_anchorOffset;
    QPoint m_pressPoint;
    QPoint m_positionAtPress;
    QSize m_size{-1, -1};
    QPoint m_currentMatch{-1, -1};
    QPoint m_caretAtOpening;
    QString m_windowName;
    QStringListModel* m_candidateModel = nullptr;
    CCompletionModel* m_proxy = nullptr;
    QStringList m_sourcePaths;
    QStringList m_sourceNames;
    QStringList m_documentLines;
    QList<int> m_indentation;
    QList<int> m_occurrences;
    QStringList m_candidates;
    SymbolHandleList m_symbols;
};
