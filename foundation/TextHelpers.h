#pragma once
// Text, list and hash helpers over Qt types shared by the whole program.
#include "foundation/Types.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

struct CSrcLoc;

enum LineEndingKind : int {
    LINE_ENDING_CRLF = 0,
    LINE_ENDING_LF = 1,
    LINE_ENDING_UNDETERMINED = 2, // fewer than ten line feeds
    LINE_ENDING_MIXED = 3,
};

// The text ring: 16 byte arrays used in turn, one ring per thread. A pointer
// handed out stays valid for the next 15 uses of the ring on the same thread.
QByteArray& NextTextRingSlot();

// Zero-terminated Latin-1 bytes of the text (characters outside Latin-1
// become '?') in the next ring slot. A null or empty text gives null with
// nullForEmpty, else a static "".
const char* QStringToCString(const QString& text, bool nullForEmpty = false);

QString QuoteString(const QString& text);
QString QuoteIfNeeded(const QString& text);
QString UnquoteString(const QString& text);
QString Parenthesize(const QString& text);

// The bytes decoded through a text stream (UTF-8, byte-order mark detected).
QString ByteArrayToText(const QByteArray& bytes);
// The Latin-1 bytes keeping only 0x20-0x7E, tab, LF and CR.
QByteArray StripControlChars(const QString& text);
QString StripNonAscii(const QString& text);
QString FirstWord(const QString& text);
// The text, or its first length characters and "..." when it is longer: a
// user's text quoted in a message, which then still shows its reason on a
// console line.
constexpr qsizetype QUOTED_TEXT_LENGTH = 64;
QString ElidedText(const QString& text, qsizetype length = QUOTED_TEXT_LENGTH);
QStringList SplitWords(const QString& text);
// Lines of at most 46 characters; a longer word stands alone.
QStringList WrapTextLines(const QString& text);
constexpr int WRAP_LINE_LENGTH = 46;
QString ExpandTabs(const QString& text, int count);
int TabColumnToIndex(const QString& line, int column, int tabWidth);
int IndexOfAnyChar(const QString& text, const QString& characters, int start);
QString RemoveEnclosedText(const QString& text, const QString& pair);

LineEndingKind DetectLineEnding(const QString& text);
// -1, then the index of each line feed; empty for an empty text.
QList<int> GetLineOffsets(const QString& text);
QString ConvertLineEndings(const QString& text, int kind);

void SortStringListNoCase(QStringList& list);
void RemoveMatchingLines(QStringList& list, const QStringList& patterns);
void IndentLines(QStringList& list);
void PrependStringList(QStringList& list, const QStringList& front);
QList<U64> VariantListToULongLong(const QList<QVariant>& values);
// Adds to the little-endian number in the first size (1-8) bytes; any other
// size leaves the array empty.
void AddToByteArrayValue(QByteArray& bytes, U64 addend, int size);
void IncrementHashCounts(QHash<U64, U8>& counts);

// "a".."z" to their frequency in English text in per cent.
const QHash<QChar, double>& LetterFrequencyTable();

// djb2 over the text's Latin-1 bytes taken as signed chars (consumes one ring
// slot); an empty text gives 5381. The C-text form hashes the bytes as they
// are, and gives 0 for null.
U32 StringHash(const QString& text);
U32 StringHash(const char* text);

// The text of the first location's file between the two locations' offsets.
QString TextBetweenPositions(const CSrcLoc& first, const CSrcLoc& second);
