#pragma once
// What the power and the data sampling window share: the frequency tool bar
// and menu over a system variable, the device state they check, the
// remembered export directory, and the table set-up for export.
#include "foundation/Types.h"

#include <QString>
#include <QStringList>

class CDevice;
class CTableWidget;
class QAction;
class QComboBox;
class QFrame;
class QMenu;
class QToolBar;
class QWidget;

// The device while it is connected, else null.
CDevice* ConnectedSamplingDevice();
bool SamplingTargetHalted();
// The program counter, or all ones while the device marks it invalid.
U64 SamplingProgramCounter();

// A tool bar inside the frame holding "Sampling Freq:  " and a combo box of
// the items; the item showing the variable's value becomes current.
QComboBox* BuildFrequencyToolBar(QFrame* frame, const QStringList& items, int variable, QToolBar** bar);
// Makes the item that shows the value current (nothing when none does);
// true when the selection changed.
bool SelectFrequencyItem(QComboBox* combo, int variable, I64 value);
// The combo box's choice through the variable's value list: false when it
// equals the variable's value; otherwise the project records the setting and
// the variable is set through its catalogue command.
bool ApplyFrequencyChoice(QComboBox* combo, int variable);
// A menu of the title with one checkable action per combo item, the
// current one checked.
QMenu* BuildComboBoxMenu(QWidget* parent, const QString& title, QComboBox* combo);
// "Sampling Fre&quency" with one checkable action per combo item.
QMenu* BuildFrequencyMenu(QWidget* parent, QComboBox* combo);
// A frequency menu's action chosen: its position among the menu's actions
// (-1 when it is none of them) becomes the combo box's current item.
void ChooseFrequencyAction(QComboBox* combo, QObject* menu, QAction* action);
// The variable changed: the combo box shows it (quietly, when it lists it).
void ShowFrequencyQuietly(QComboBox* combo, int variable, I64 value);

// The window's actions of its catalogue rows <Graph>.SetOffset and
// <Graph>.SetSynchronization, added to the window before it links its
// actions. The offset command reads a time text ("10 us", nanoseconds
// without unit) and hands the offset in picoseconds to setOffset; a text
// that is no time is an invalid parameter. The sampling windows keep no
// synchronisation switch: that command is refused as not supported.
void AddSamplingOffsetCommands(QWidget* window, int offsetId, int synchronizationId, void (*setOffset)(I64));

// The directory remembered under "AppData"/<window>/"DefaultDir".
QString LoadSamplingDefaultDir(const QString& window);
void SaveSamplingDefaultDir(const QString& window, const QString& directory);

// Names the table and its header, routes its export progress to the status
// bar and proposes the export path.
void SetUpSamplingTable(CTableWidget* table, const QString& name, const QString& progressText,
                        const QString& exportPath);
