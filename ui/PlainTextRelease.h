#pragma once
// Emptying a plain-text editor that holds a great many lines. Freeing such a
// document takes far longer than a frame (about a quarter of a second for
// 100,000 lines), so the editor gets a fresh empty document with the old
// one's settings at once and a pool thread frees the old one.
class QPlainTextEdit;

// Empties the editor. With more than `poolLines` lines the old document is
// handed to a pool thread to be freed; the editor's extra selections go
// first, since their cursors point into it. Whether it was handed over.
bool ClearPlainTextEdit(QPlainTextEdit* edit, int poolLines);
