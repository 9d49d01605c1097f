#pragma once
// Special files a test makes in its own folder. Never a link to the
// machine's own device files: a fault that writes through such a link
// replaces the device for every process (as root, /dev/zero).
#include <QString>

namespace qtest_support {

// A FIFO at path; false when it could not be made.
bool makeFifo(const QString& path);
// A character device node at path with the numbers of the null device, so
// that a fault that reads or writes it does no harm; false where this
// process may not make device nodes (not root): skip that case then.
bool makeDeviceNode(const QString& path);
// A Unix socket's file at path (bound, then closed: the file stays).
bool makeSocketFile(const QString& path);

// What path leads to, its links followed: "FIFO", "character device",
// "socket", "regular file", "folder", "missing" or "other"; a test compares
// it before and after to see that a special file stayed what it was.
QString fileKind(const QString& path);

} // namespace qtest_support
