// The menus that change while the program runs: the View menu's labelled
// groups with its Memory and Registers sub-menus, the Window menu rebuilt
// each time it opens, the Window.Show handler they lead to, and dropping
// files on the main window.
#include "mainwindow/CMainWindow.h"

#include "commands/CommandCatalogue.h"
#include "commands/CommandDispatch.h"
#include "commands/CommandIds.h"
#include "debuginfo/symbollayer/SourceFileQueries.h"
#include "foundation/FileServices.h"
#include "foundation/NumberParse.h"
#include "foundation/TextHelpers.h"
#include "mainwindow/ProbePanel.h"
#include "target/CDevice.h"
#include "target/TraxoApi.h"
#include "ui/CDockWindow.h"
#include "ui/WidgetHelpers.h"
#include "views/source/CSourceWindow.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// These go to the same functions as the CommandId values, so each number must stay equal to the id
// its command is registered under.
enum : int {
    kWindowMenuCommandFileOpen = 2,
    kCommandFileClose = 6,
    kCommandFileCloseAll = 7,
    kCommandFileCloseAllUnedited = 9,
    kCommandWindowShow = 102,
    kCommandWindowClose = 103,
    kCommandWindowCloseAll = 104,
    kCommandWindowUndock = 106,
};

QString WithoutAmpersands(QString text)
{
    return text.remove(u'&');
}

void AddCommandActions(QMenu* menu, std::initializer_list<int> ids)
{
    if (!menu)
        return;
    for (int id : ids) {
        if (QAction* action = GetCommandAction(id))
            menu->addAction(action);
    }
}

} // namespace

// ---------------------------------------------------------------- View menu

void CMainWindow::SetupMenuView()
{
    // The titles go to the menu's separators in order, so adding or moving a separator in the menu
    // shifts the titles after it. A fifth or later separator stays plain.
    static const char* const kGroups[] = {"General", "Advanced", "Static", "Information"};
    int separator = 0;
    // This list is a copy taken before any change, so swapping separators in the menu does not
    // shift the indexes.
    const QList<QAction*> actions = ui.menuView->actions();
    for (int i = 0; i < actions.size(); ++i) {
        QAction* action = actions[i];
        if (!action->isSeparator())
            continue;
        if (separator < int(std::size(kGroups))) {
            // The titled separator takes the plain one's place.
            QAction* next = i + 1 < actions.size() ? actions[i + 1] : nullptr;
            ui.menuView->removeAction(action);
            if (next)
                InsertMenuSeparator(ui.menuView, next, QLatin1String(kGroups[separator]));
            else
                AddMenuSeparator(ui.menuView, QLatin1String(kGroups[separator]));
        }
        ++separator;
    }
    SetupMenuViewMemory();
    SetupMenuViewRegisters();
}

void CMainWindow::SetupMenuViewMemory()
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("menuViewMemory"));
    ui.actionWindowShowMemory->setMenu(menu);
    // QAction::setMenu() does not take ownership, so the menu is recorded here.
    m_ownedMenus.append(menu);
    connect(menu, &QMenu::aboutToShow, this, &CMainWindow::UpdateMenuViewMemory);
    // Filled once now, then again each time it is about to open, so windows opened or closed since
    // then are reflected.
    UpdateMenuViewMemory();
}

void CMainWindow::SetupMenuViewRegisters()
{
    auto* menu = new QMenu;
    menu->setObjectName(QStringLiteral("menuViewRegisters"));
    ui.actionWindowShowRegisters->setMenu(menu);
    m_ownedMenus.append(menu);
    connect(menu, &QMenu::aboutToShow, this, &CMainWindow::UpdateMenuViewRegisters);
    UpdateMenuViewRegisters();
}

// Rebuilds one sub-menu: the action for a new window, a separator, then an entry for each open
// window in list order. The result is the size of the whole list, closed windows included, and is
// the same when there is no menu to fill.
int CMainWindow::FillNumberedWindowMenu(QAction* showAction, QAction* newAction, const QList<CWindow*>& windows)
{
    QMenu* menu = showAction ? showAction->menu() : nullptr;
    if (!menu)
        return int(windows.size());
    // The entries of the last fill leave the View-action map with the menu's
    // actions.
    for (QAction* old : menu->actions())
        m_viewActions.remove(old);
    // clear() deletes the actions the menu owns, so their keys had to leave the map first;
    // otherwise m_viewActions would hold dangling pointers.
    menu->clear();
    menu->addAction(newAction);
    AddMenuSeparator(menu, QString());
    for (CWindow* w : windows) {
        if (!w->IsOpen())
            continue;
        auto* action = new QAction(w->GetDisplayName(), menu);
        m_viewActions.insert(action, w);
        connect(action, &QAction::triggered, this, [this, action] { ShowWindowOfViewAction(action); });
        menu->addAction(action);
    }
    return int(windows.size());
}

int CMainWindow::UpdateMenuViewMemory()
{
    return FillNumberedWindowMenu(ui.actionWindowShowMemory, ui.actionWindowNewMemoryWindow, m_memoryWindows);
}

int CMainWindow::UpdateMenuViewRegisters()
{
    return FillNumberedWindowMenu(ui.actionWindowShowRegisters, ui.actionWindowNewRegistersWindow,
                                  m_registerWindows);
}

// Goes through Window.Show, which reuses a closed memory window before it adds another.
void CMainWindow::OnActionNewMemoryWindowTriggered()
{
    ExecuteCommand(kCommandWindowShow, QStringLiteral("Memory"));
}

void CMainWindow::OnActionNewRegisterWindowTriggered()
{
    ExecuteCommand(kCommandWindowShow, QStringLiteral("Registers"));
}

// ---------------------------------------------------------------- Window.Show

// The probe's web control panel in the desktop's browser. The address comes
// from the probe, so only web addresses are opened: anything else could start
// a local program or open a file.
QUrl ProbePanelUrl(const QString& address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // StrictMode refuses malformed text instead of repairing it. A file scheme fails the scheme
    // test and a web scheme without a host fails the host test; both give an empty QUrl, which the
    // caller reports as an invalid parameter.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QUrl();
    return url;
}

bool ProbeLibraryServesControlPanel()
{
    // The load test has to come first, since the second half calls through the library's function
    // table.
    return IsTraxoApiLoaded() && Traxo().TRAXO_GetpFunc(TRAXO_PFUNC_WEB_SERVER) != nullptr;
}

namespace {

void OpenProbeControlPanel()
{
    CDevice* device = CDevice::Current();
    // Without a panel the default address leads nowhere: say so rather than
    // send the browser to it.
    if (!device || !ProbeLibraryServesControlPanel()) {
        SetCommandError(kCommandWindowShow, QStringLiteral("The probe library has no web control panel"), QString());
        return;
    }
    const QString address = QString::fromLatin1(device->GetWebServerURL()).trimmed();
    const QUrl url = ProbePanelUrl(address);
    if (url.isEmpty()) {
        SetCommandError(kCommandWindowShow, QStringLiteral("Invalid parameter"), address);
        return;
    }
    QDesktopServices::openUrl(url);
    SetCommandResult(kCommandWindowShow, 0);
}

// The layouts full-screen mode switches between; one main window.
struct FullScreenLayouts {
    QByteArray normalState;
    QByteArray fullScreenState;
    QByteArray normalGeometry;
};

// The function-local static keeps the layouts while the program runs, not across restarts.
FullScreenLayouts& SavedFullScreenLayouts()
{
    static FullScreenLayouts layouts;
    return layouts;
}

// With saveCurrent set there are three main paths. Entering from normal mode saves the normal
// layout and geometry; leaving saves the full-screen layout before the normal one returns; asking
// for full screen while already there saves nothing and only applies the stored full-screen layout
// again.
void EnterLeaveFullScreen(CMainWindow* main, bool enter, bool saveCurrent)
{
    FullScreenLayouts& layouts = SavedFullScreenLayouts();
    const bool fullScreen = main->isFullScreen();
    if (saveCurrent && fullScreen) {
        if (enter) {
            main->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
            if (!layouts.fullScreenState.isEmpty())
                main->restoreState(layouts.fullScreenState, 0);
            return;
        }
        layouts.fullScreenState = main->saveState(0);
    }
    if (saveCurrent && !fullScreen && enter) {
        layouts.normalState = main->saveState(0);
        layouts.normalGeometry = main->saveGeometry();
    }
    if (enter) {
        main->setWindowState(Qt::WindowFullScreen | Qt::WindowActive);
        if (!layouts.fullScreenState.isEmpty())
            main->restoreState(layouts.fullScreenState, 0);
        return;
    }
    main->setWindowState(Qt::WindowActive);
    // The geometry comes first, so the dock layout is applied to a window that already has its old
    // size.
    if (!layouts.normalGeometry.isEmpty())
        main->restoreGeometry(layouts.normalGeometry);
    if (!layouts.normalState.isEmpty())
        main->restoreState(layouts.normalState, 0);
}

} // namespace

// Window.ShowFullScreen: on, off, or without an argument the other mode;
// leaving returns to the layout and geometry before.
void CMainWindow::OnActionWindowShowFullScreenTriggered()
{
    const int id = CommandId::WindowShowFullScreen;
    const QStringList arguments = GetCommandArguments(id);
    bool on = !isFullScreen();
    if (!arguments.isEmpty()) {
        bool ok = false;
        on = ParseBoolText(arguments[0], &ok);
        if (!ok) {
            SetCommandError(id, QStringLiteral("Invalid parameter"), QString());
            UpdateActions();
            return;
        }
    }
    EnterLeaveFullScreen(this, on, true);
    FormatCommandEcho(id, on ? QStringLiteral("1") : QStringLiteral("0"));
    UpdateActionTextWindowShowFullScreen();
    UpdateActions();
}

// Takes a title and an optional flag for the edit focus. Memory and Registers stand for the first
// closed window of their list, or a new one if all are open, so running the command again opens
// another window. The control panel goes to the browser and ends the command early; any other name
// is looked up by title.
void CMainWindow::OnActionWindowShowTriggered()
{
    const QStringList arguments = GetCommandArguments(kCommandWindowShow);
    if (arguments.isEmpty() || arguments.size() > 2) {
        SetCommandError(kCommandWindowShow, QStringLiteral("Wrong parameter count"), QString());
        return;
    }
    const QString& name = arguments[0];
    const bool editFocus = arguments.size() > 1 && ParseBoolText(arguments[1]);
    auto firstClosed = [](const QList<CWindow*>& list) -> CWindow* {
        for (CWindow* w : list) {
            if (!w->IsOpen())
                return w;
        }
        return nullptr;
    };
    CWindow* window = nullptr;
    if (name == QLatin1String("Memory")) {
        if (!(window = firstClosed(m_memoryWindows))) {
            AddMemoryWindow();
            window = m_memoryWindows.last();
        }
    } else if (name == QLatin1String("Registers")) {
        if (!(window = firstClosed(m_registerWindows))) {
            AddRegisterWindow();
            window = m_registerWindows.last();
        }
    } else if (name == QLatin1String("Traxo Control Panel")) {
        OpenProbeControlPanel();
        return;
    } else {
        window = FindWindowByTitle(name, false);
    }
    if (!window) {
        SetCommandError(kCommandWindowShow, QStringLiteral("Unknown window"), name);
        return;
    }
    // A window this build does not have yet holds a plain, empty stand-in:
    // say so instead of showing an empty pane.
    if (window->metaObject() == &CWindow::staticMetaObject) {
        SetCommandError(kCommandWindowShow, QStringLiteral("Window not available"), QuoteIfNeeded(name));
        return;
    }
    FormatCommandEcho(kCommandWindowShow, window->GetName());
    ActivateDebugWindow(window, true);
    if (editFocus)
        window->ApplyEditFocus();
    SetCommandResult(kCommandWindowShow, 0);
}

// Looks among the child widgets first, then among registered windows that are not children. With
// onlyVisible set, a hidden window is not returned. Without it, a visible match is only the
// fallback: of two matching windows, one open and one closed, the closed one is returned whatever
// their order. Null means no match.
CWindow* CMainWindow::FindWindowByTitle(const QString& title, bool onlyVisible)
{
    QString name = title;
    // One pair of surrounding quotes is dropped; the length test keeps a lone quote from counting
    // as both ends.
    if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
        name = name.mid(1, name.size() - 2);
    QList<CWindow*> candidates;
    for (CWindow* w : findChildren<CWindow*>()) {
        if (!candidates.contains(w))
            candidates.append(w);
    }
    for (CWindow* w : std::as_const(m_windows)) {
        if (w && w != this && !candidates.contains(w))
            candidates.append(w);
    }
    // A window whose visibility is the asked one first: Window.Show opens
    // a closed window of that name before it raises an open one.
    CWindow* other = nullptr;
    for (CWindow* w : std::as_const(candidates)) {
        const bool visible = w->IsVisible();
        if ((onlyVisible && !visible) || !w->IsMatched(name))
            continue;
        if (visible == onlyVisible)
            return w;
        if (!other)
            other = w;
    }
    return other;
}

// Shows and raises the window's dock, and moves the keyboard focus only when asked. WindowOpened
// is emitted only for a dock that was hidden, so raising an open window does not announce it
// again.
void CMainWindow::ActivateDebugWindow(CWindow* window, bool focus)
{
    if (!window)
        return;
    if (CDockWindow* dock = window->GetDock()) {
        if (dock->isHidden()) {
            dock->show();
            emit WindowOpened(window);
        }
        dock->raise();
    }
    if (focus) {
        // The window system activates another top-level window later: the
        // keys typed until then must not reach the widget that had the
        // focus (the hex editor writes what it is given into the target).
        QWidget* before = QApplication::focusWidget();
        // Within one top-level window setFocus() moves the focus itself, so clearing is needed
        // only across windows.
        if (before && before->window() != window->window() && !window->isAncestorOf(before))
            before->clearFocus();
        window->setFocus();
        // A floating window is a top-level window of its own and has to be activated itself; a
        // docked one needs the main window active.
        if (window->IsFloating())
            window->activateWindow();
        else if (!isActiveWindow())
            activateWindow();
    }
    UpdateTabBars();
}

void CMainWindow::CloseAllWindows()
{
    // Loops over a copy, so a slot of WindowClosed that changes m_windows cannot upset the
    // iteration.
    for (CWindow* w : QList<CWindow*>(m_windows)) {
        if (!w || w == this || w == sourceWindow)
            continue;
        CDockWindow* dock = w->GetDock();
        if (!dock || dock->isHidden())
            continue;
        // Docked again before hiding, so that it is inside the main window when shown next.
        dock->setFloating(false);
        dock->hide();
        emit WindowClosed(w);
    }
    UpdateTabBars();
}

// ---------------------------------------------------------------- Window menu

void CMainWindow::UpdateWindowMenu()
{
    QMenu* menu = ui.menuWindow;
    if (!menu)
        return;
    UpdateActions();
    // The window and document entries belong to this menu, so clear() deletes them and the groups
    // below build new ones.
    menu->clear();
    AddLayoutGroupToWindowMenu(menu);
    AddMenuSeparator(menu, QString());
    AddWindowGroupToWindowMenu(menu);
    AddMenuSeparator(menu, QString());
    AddDocLayoutGroupToWindowMenu(menu);
    AddMenuSeparator(menu, QString());
    AddDocGroupToWindowMenu(menu);
}

void CMainWindow::AddLayoutGroupToWindowMenu(QMenu* menu)
{
    AddCommandActions(menu, {kCommandWindowClose, kCommandWindowCloseAll, kCommandWindowUndock});
}

void CMainWindow::AddDocLayoutGroupToWindowMenu(QMenu* menu)
{
    AddCommandActions(menu, {kCommandFileClose, kCommandFileCloseAll, kCommandFileCloseAllUnedited});
}

// Collects the open windows under their display names. QMap keeps them sorted by name, which gives
// the Window menu its order.
int CMainWindow::GetOpenWindows(QMap<QString, CWindow*>& windows)
{
    for (CWindow* w : std::as_const(m_windows)) {
        if (w && w != this && w != sourceWindow && w->IsOpen())
            windows.insert(w->GetDisplayName(), w);
    }
    return int(m_windows.size());
}

void CMainWindow::AddWindowGroupToWindowMenu(QMenu* menu)
{
    if (!menu)
        return;
    QMap<QString, CWindow*> windows;
    GetOpenWindows(windows);
    for (CWindow* w : std::as_const(windows))
        menu->addAction(CreateWindowMenuAction(w, GetWindowMnemonic(w)));
}

// Borrows the mnemonic from the View menu, so a window has the same access key in both: an entry
// "Sour&ce" gives c for the window Source. An ampersand at the very end has no letter after it and
// is passed over; without a match the result is a null QChar.
QChar CMainWindow::GetWindowMnemonic(CWindow* window)
{
    const QString name = WithoutAmpersands(window->GetDisplayName());
    for (QAction* action : ui.menuView->actions()) {
        const QString text = action->text();
        if (WithoutAmpersands(text) != name)
            continue;
        const qsizetype amp = text.indexOf(u'&');
        if (amp >= 0 && amp + 1 < text.size())
            return text.at(amp + 1);
    }
    return QChar();
}

QAction* CMainWindow::CreateWindowMenuAction(CWindow* window, QChar mnemonic)
{
    QString text = window->GetDisplayName();
    // Real ampersands are doubled before the mnemonic's single one goes in; the other way round,
    // that one would be doubled as well. "Disassembly" with the mnemonic a becomes "Dis&assembly".
    text.replace(QStringLiteral("&"), QStringLiteral("&&"));
    if (mnemonic.unicode() > 0 && mnemonic.unicode() < 128) {
        const qsizetype at = text.indexOf(mnemonic);
        if (at >= 0)
            text.insert(at, u'&');
    }
    auto* action = new QAction(text, ui.menuWindow);
    action->setCheckable(true);
    action->setChecked(window->HasFocus());
    return action;
}

// Adds a numbered entry for each document that has a tab. A second one, main.c with unsaved
// changes, reads "&2 main.c*". OnWindowMenuActionTriggered takes this text apart again, so the two
// must change together.
void CMainWindow::AddDocGroupToWindowMenu(QMenu* menu)
{
    const auto* source = qobject_cast<const CSourceWindow*>(sourceWindow);
    if (!menu || !source)
        return;
    const QString active = source->GetActiveFile().path;
    int n = 1;
    for (const CSrcFile& doc : source->GetOpenDocs()) {
        if (doc.tabIndex == -1)
            continue;
        QString text = QLatin1Char('&') + QString::number(n) + QLatin1Char(' ') + FileNameOfPath(doc.path);
        if (doc.unsavedChanges)
            text += QLatin1Char('*');
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(doc.path == active);
        ++n;
    }
}

// Works out from the entry's text what was chosen. A window title is tried first and goes to
// Window.Show; text that matches no window is read as a document entry, and its tab is brought
// forward.
void CMainWindow::OnWindowMenuActionTriggered(QAction* action)
{
    if (!action)
        return;
    QString title = action->text();
    if (const qsizetype amp = title.indexOf(u'&'); amp >= 0) {
        // Undoes the escaping of CreateWindowMenuAction: "Dis&assembly" loses its mnemonic mark,
        // and "R&&D" becomes "R&D" with this one removal.
        title.remove(amp, 1);
        title.replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    if (CWindow* window = FindWindowByTitle(title, false)) {
        ExecuteCommand(kCommandWindowShow, window->GetName());
        return;
    }
    // A document entry: "&<n> <file name>[*]".
    const QString text = action->text();
    const qsizetype blank = text.indexOf(u' ');
    if (blank < 0)
        return;
    // For "&2 main.c*" the blank is at index 2, and what follows it comes down to main.c.
    QString name = text.mid(blank).trimmed();
    name.remove(u'*');
    name.remove(u'&');
    // The cast through I32 turns an index with all 32 bits set into -1, the value tested next; the
    // hash of the lower-case file name then serves as the key.
    I64 key = I64(I32(GetSourceFileIndex(name)));
    if (key == -1)
        key = I64(StringHash(FileNameOfPath(name).toLower()));
    auto* source = qobject_cast<CSourceWindow*>(sourceWindow);
    if (!source)
        return;
    const CSrcFile& doc = source->GetFile(U32(key));
    if (doc.tabIndex < 0)
        return;
    source->SetCurrentTab(doc.tabIndex);
    FocusSourceEditor();
}

// ---------------------------------------------------------------- Dropping files

void CMainWindow::OnDragEnter(QDragEnterEvent* event)
{
    // Qt delivers the drop only if the drag was accepted, so data without URLs is turned away
    // here.
    if (event && acceptDrops() && event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainWindow::OnDragDrop(QDropEvent* event)
{
    if (!event || !event->mimeData() || !event->mimeData()->hasUrls())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first file opens.
    if (!urls.isEmpty())
        ExecuteCommand(kWindowMenuCommandFileOpen, urls.first().toLocalFile());
}
