#pragma once
// What the main window and the session reach of the sampling windows: their
// creation, the list of sampled expressions a new program evaluates again,
// and the two export commands.
class CWindow;
class QWidget;

// Installs the main window's hooks for the power and data sampling windows
// and the timeline window.
void InstallSamplingWindowHooks();
// File.ExportDataGraphs and File.ExportPowerGraphs.
void RunSamplingExportCommand(int id);
// A snapshot load replaces the samples: the power window clears, the data
// window drops its samples (its expressions stay).
void ClearSamplingForSnapshotLoad();
