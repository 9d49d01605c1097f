#pragma once
// The front of the C expression reader: the tokenizer and the three passes
// that rewrite a token list before it is put into postfix order (casts,
// the unary meaning of "*", "&", "+" and "-", and file-scope names). The
// type-name parser reads type texts through the same steps.
//
// User-interface thread only.
#include "foundation/Types.h"

#include <QString>
#include <QStringList>

class CExpression {
public:
    // The next token from position (negative counts as 0): 0 with the token
    // and the position moved behind it, -1 when only blanks remain, -2 when
    // the characters at the position form no token.
    static int Tokenize(const QString& text, int& position, QString& token);

    // The passes; each returns 0.
    static int ResolveCastOperators(QStringList& tokens);
    static int ResolveAmbiguousOperators(QStringList& tokens);
    static int ResolveFileScopes(QStringList& tokens);

    // The infix token list of a text: tokens up to the first non-zero
    // tokenizer result (the rest of the text is ignored), then the passes in
    // the order casts, ambiguous operators, file scopes.
    static QStringList CompileTokens(const QString& text);
};

bool IsCastAt(const QString& token, const QString& next, const QString& afterNext);
bool IsFileScopeAt(const QString& t0, const QString& t1, const QString& t2, const QString& t3);
