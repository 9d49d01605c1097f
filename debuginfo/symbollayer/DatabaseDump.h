#pragma once
// The current program database as text: its lists, line tables, file
// bounds and ranges and source paths, handles as numbers, tables in key
// order and the values of one key in their stored order. Two builds of the
// database are the same when their texts are.
#include <QByteArray>

QByteArray DumpProgramDatabase();
