/*
 * Answers the snapshot calls with fixed results: saving, loading and checking give -1, the texts
 * are empty, and memory items are neither kept nor found.
 */
#include "views/timeline/DebugSnapshot.h"

int SaveDebugSnapshot(const QString&, U32) { return -1; }
int LoadDebugSnapshot(const QString&) { return -1; }
int CheckSnapshotFile(const QString&, QString&) { return -1; }
QString CopySnapshotMessage() { return QString(); }
QString FormatSnapshotInfo() { return QString(); }
void AddSnapshotMemoryItem(const SnapshotMemoryItem&, const QByteArray&) {}
bool ReadSnapshotMemory(const SnapshotMemoryItem&, QByteArray&) { return false; }
void ClearSnapshotItems() {}
