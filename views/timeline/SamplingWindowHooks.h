#pragma once
// What the session reaches of the sampling windows: the two export commands
// and the clearing of the samples for a snapshot load.

// File.ExportDataGraphs and File.ExportPowerGraphs.
void RunSamplingExportCommand(int id);
// A snapshot load replaces the samples: the power window clears, the data
// window drops its samples (its expressions stay).
void ClearSamplingForSnapshotLoad();
