// The parser half of the script compiler: recursive descent with one token
// of lookahead, building the syntax tree for the code generator.
#include "scripting/engine/ESCompiler.h"
#include "scripting/engine/ESContext.h"

#include <algorithm>

namespace {

// Bounds on the syntax tree, so that neither the parser's nor the code
// generator's recursion can exhaust the native stack on hostile input.
constexpr int kMaxParseNesting = 256;
// Needed beside the nesting bound because the loops for binary operators deepen the tree without
// deepening the parser: 1 + 1 + 1 and so on adds one level per operator, and reaches the limit
// with 1000 operands.
constexpr int kMaxTreeDepth = 1000;

// Counts a level for as long as the guard lives, so the early returns of the parse methods need no
// decrement of their own. It must stand before EnterNesting, which only tests the counter.
struct ESNestingGuard {
    int& counter;
    explicit ESNestingGuard(int& c) : counter(c) { ++counter; }
    ~ESNestingGuard() { --counter; }
};

// The range test needs the compound assignment tokens from TK_AND_ASSIGN to TK_MOD_ASSIGN to be
// numbered without a foreign token among them.
bool IsAssignmentOperator(int t)
{
    return t == '=' || (t >= TK_AND_ASSIGN && t <= TK_MOD_ASSIGN);
}

} // namespace

// Takes nodes from blocks of 4096 held by nodeBlocks_; a new block leaves earlier nodes in place,
// so node pointers stay valid while the tree grows. Nodes are not freed one by one.
ESNode* ESCompiler::NewNode(int kind, ESNode* a, ESNode* b, ESNode* c, ESNode* d)
{
    constexpr size_t kBlock = 4096;
    if (nodeBlocks_.empty() || nodesInBlock_ == kBlock) {
        CountCompilerBytes(kBlock * sizeof(ESNode));
        nodeBlocks_.emplace_back(new ESNode[kBlock]);
        nodesInBlock_ = 0;
    }
    ESNode* n = &nodeBlocks_.back()[nodesInBlock_++];
    n->kind = kind;
    // This is the line the scanner has reached, so a node built after its operands carries the
    // line where they ended.
    n->line = line;
    n->child[0] = a;
    n->child[1] = b;
    n->child[2] = c;
    n->child[3] = d;
    // A leaf has depth 1, a parent one more than its deepest child. Children attached later are
    // not seen here, so whoever attaches them has to care for the depth.
    int depth = 0;
    for (ESNode* ch : n->child)
        if (ch)
            depth = std::max(depth, ch->depth);
    n->depth = depth + 1;
    if (n->depth > kMaxTreeDepth)
        SyntaxError(QStringLiteral("expression too complex"));
    return n;
}

// A list link whose chain child (child1) does not add to the depth.
ESNode* ESCompiler::ChainLink(int kind, ESNode* previous, ESNode* item)
{
    // The previous link is attached after the depth was computed, so a long script does not run
    // into kMaxTreeDepth. The chain starts at the last item and leads back to the first, and since
    // its length is unbounded it should be walked with a loop.
    ESNode* n = NewNode(kind, nullptr, item);
    n->child[0] = previous;
    return n;
}

// Tested after the guard has counted, so level 256 passes and 257 fails. ParseAssignment,
// ParseUnary and ParseMember count separately, so a pair of parentheses costs three levels; a
// top-level expression statement holds 84 nested pairs, 1 + 3 + 3 * 84 = 256.
void ESCompiler::EnterNesting()
{
    if (nesting_ > kMaxParseNesting)
        SyntaxError(QStringLiteral("expression too complex"));
}

const ESName* ESCompiler::NumberKeyName(double number)
{
    // Compiled code refers to its names for as long as it lives, where the
    // collector does not look: the name must not be a collectable one.
    return ESInternName(cx_->ToName(ESValue::Number(number))->text);
}

// On success tokenValue belongs to the token just taken; callers that need its name read it before
// they fetch another token.
void ESCompiler::Expect(int kind)
{
    const int t = Scan();
    if (t != kind)
        SyntaxError(QStringLiteral("expected %1 found %2").arg(ESTokenName(kind), ESTokenName(t)));
}

// Function declarations are gathered in a chain of their own, placed ahead of the statements as
// assignments to their names, so f(); function f() {} finds f already set. The terminator is left
// for the caller, and the end of input also stops the list, so a missing brace shows up in the
// caller's Expect. The result is never null, even for an empty list, and ParseFunction depends on
// that.
ESNode* ESCompiler::ParseStatementList(int terminator)
{
    ESNode* declarations = nullptr;
    ESNode* statements = nullptr;
    for (;;) {
        const int t = PeekToken();
        if (t == terminator || t == TK_EOF)
            break;
        if (t == TK_FUNCTION) {
            Scan();
            ESNode* fn = ParseFunction(false);
            ESNode* id = NewNode(TK_IDENT);
            id->name = fn->name;
            ESNode* assign = NewNode('=', id, fn);
            declarations = ChainLink(';', declarations, assign);
        } else {
            // An empty statement comes back as null, so a link in this chain can have no item.
            ESNode* s = ParseStatement();
            statements = ChainLink(';', statements, s);
        }
    }
    return ChainLink(';', declarations, statements);
}

ESNode* ESCompiler::ParseBlock()
{
    Expect('{');
    ESNode* list = ParseStatementList('}');
    Expect('}');
    return list;
}

void ESCompiler::ExpectSemicolon()
{
    const int t = PeekToken();
    if (t == ';') {
        Scan();
        return;
    }
    // A semicolon may be left out before a closing brace, at the end of input or at a line break.
    // newline describes the token just peeked, so the peek has to come first.
    if (t == '}' || t == TK_EOF || newline)
        return;
    // This cannot succeed any more; it is called for its error message.
    Expect(';');
}

ESNode* ESCompiler::ParseVarList()
{
    std::vector<ESNode*> items;
    for (;;) {
        Expect(TK_IDENT);
        const ESName* name = ESNameAt(uint32_t(tokenValue));
        // The name is declared while parsing, in the code being compiled at that moment, whether
        // or not the statement is ever run.
        DeclareName(name, ES_DONTENUM | ES_DONTDELETE, false);
        ESNode* id = NewNode(TK_IDENT);
        id->name = name;
        ESNode* item = id;
        if (PeekToken() == '=') {
            Scan();
            item = NewNode('=', id, ParseAssignment());
        }
        items.push_back(item);
        if (PeekToken() != ',')
            break;
        Scan();
    }
    // Right-leaning comma nodes.
    ESNode* result = items.back();
    // For a, b = 1, c the walk starts at c and gives ','(a, ','(b = 1, c)). A single item skips
    // the loop and comes back without a comma node, which is how ParseFor recognises a single
    // variable.
    for (size_t i = items.size() - 1; i-- > 0;)
        result = NewNode(',', items[i], result);
    return result;
}

// Dispatches on a token that is only peeked, so a branch takes it itself and the expression branch
// at the end still finds it. A null result stands for a statement without a node, such as a lone
// semicolon.
ESNode* ESCompiler::ParseStatement()
{
    ESNestingGuard guard(nesting_);
    EnterNesting();
    const int t = PeekToken();
    switch (t) {
    case ';':
        Scan();
        return nullptr;
    case '{':
        return ParseBlock();
    case TK_VAR: {
        Scan();
        ESNode* list = ParseVarList();
        ExpectSemicolon();
        return list;
    }
    case TK_IF: {
        Scan();
        Expect('(');
        ESNode* cond = ParseExpression();
        Expect(')');
        ESNode* then = ParseStatement();
        ESNode* otherwise = nullptr;
        // The innermost if still being parsed sees the else first and takes it: in if (a) if (b)
        // x; else y; the else belongs to b.
        if (PeekToken() == TK_ELSE) {
            Scan();
            otherwise = ParseStatement();
        }
        return NewNode(TK_IF, cond, then, otherwise);
    }
    case TK_WHILE: {
        Scan();
        Expect('(');
        ESNode* cond = ParseExpression();
        Expect(')');
        ESNode* body = ParseStatement();
        return NewNode(TK_WHILE, cond, body);
    }
    case TK_DO: {
        Scan();
        if (PeekToken() != '{')
            Expect('{');
        ESNode* body = ParseBlock();
        Expect(TK_WHILE);
        Expect('(');
        ESNode* cond = ParseExpression();
        Expect(')');
        // The body is child 0 and the condition child 1, the reverse of TK_WHILE. No semicolon is
        // asked for; a written one is read as an empty statement of its own.
        return NewNode(TK_DO, body, cond);
    }
    case TK_FOR:
        Scan();
        return ParseFor();
    case TK_BREAK:
    case TK_CONTINUE: {
        Scan();
        ESNode* n = NewNode(t);
        if (PeekToken() == TK_IDENT) {
            Scan();
            n->name = ESNameAt(uint32_t(tokenValue));
        }
        ExpectSemicolon();
        return n;
    }
    case TK_RETURN: {
        Scan();
        ESNode* value = nullptr;
        const int next = PeekToken();
        // A line break after return ends the statement, so an expression on the next line is
        // parsed as a separate statement.
        if (next != ';' && next != '}' && next != TK_EOF && !newline)
            value = ParseExpression();
        ExpectSemicolon();
        // functionDepth_ counts the function bodies around this point; at 0 the parser is in
        // top-level code.
        if (functionDepth_ <= 0)
            SyntaxError(ESTokenName(TK_RETURN) + QStringLiteral(" not in a function"));
        return NewNode(TK_RETURN, value);
    }
    case TK_WITH: {
        Scan();
        Expect('(');
        ESNode* object = ParseExpression();
        Expect(')');
        ESNode* body = ParseStatement();
        return NewNode(TK_WITH, object, body);
    }
    case TK_SWITCH:
        Scan();
        return ParseSwitch();
    case TK_THROW:
        Scan();
        ParseExpression();
        ExpectSemicolon();
        return nullptr;
    case TK_TRY: {
        Scan();
        ParseBlock();
        bool clause = false;
        if (PeekToken() == TK_CATCH) {
            Scan();
            Expect('(');
            Expect(TK_IDENT);
            Expect(')');
            ParseBlock();
            clause = true;
        }
        if (PeekToken() == TK_FINALLY) {
            Scan();
            ParseBlock();
            clause = true;
        }
        if (!clause)
            SyntaxError(QStringLiteral("'catch' or 'finally' clause expected after 'try'"));
        return nullptr;
    }
    case TK_IDENT:
        // One peeked token cannot tell a label from an expression that starts with a name.
        // LabelFollows must leave the name unread, because the Scan after it fetches it.
        if (LabelFollows()) {
            Scan();
            const ESName* label = ESNameAt(uint32_t(tokenValue));
            Expect(':');
            ESNode* body = ParseStatement();
            ESNode* n = NewNode(ND_LABEL, body);
            n->name = label;
            return n;
        }
        break;
    default:
        break;
    }
    ESNode* e = ParseExpression();
    ExpectSemicolon();
    return e;
}

// Reads the first part of the header before it knows the kind of loop, then decides by the next
// token. This works because TK_IN is not among the operators of ParseBinary, so in for (k in o)
// the expression ends after k. Both loop kinds keep their body in child 3.
ESNode* ESCompiler::ParseFor()
{
    Expect('(');
    ESNode* init = nullptr;
    if (PeekToken() == TK_VAR) {
        Scan();
        init = ParseVarList();
        if (PeekToken() == TK_IN) {
            if (init->kind == ',')
                SyntaxError(QStringLiteral("too many variables in for-in expression"));
            Scan();
            ESNode* object = ParseExpression();
            Expect(')');
            ESNode* body = ParseStatement();
            return NewNode(ND_FORIN, init, object, nullptr, body);
        }
    } else {
        init = ParseOptionalExpression();
        if (PeekToken() == TK_IN) {
            Scan();
            ESNode* object = ParseExpression();
            Expect(')');
            ESNode* body = ParseStatement();
            return NewNode(ND_FORIN, init, object, nullptr, body);
        }
    }
    Expect(';');
    ESNode* cond = ParseOptionalExpression();
    Expect(';');
    ESNode* update = ParseOptionalExpression();
    Expect(')');
    ESNode* body = ParseStatement();
    return NewNode(TK_FOR, init, cond, update, body);
}

// Builds the clauses as a chain from last to first through child 0, with the case value in child 1
// and the statements in child 2. The switch node points to the last clause by child 2 and to the
// default clause, which is also in the chain, by child 1.
ESNode* ESCompiler::ParseSwitch()
{
    Expect('(');
    ESNode* discriminant = ParseExpression();
    Expect(')');
    Expect('{');
    ESNode* sw = NewNode(TK_SWITCH, discriminant);
    ESNode* cases = nullptr;
    for (;;) {
        const int t = Scan();
        if (t == '}')
            break;
        ESNode* clause;
        if (t == TK_CASE) {
            ESNode* value = ParseExpression();
            Expect(':');
            clause = NewNode(TK_CASE, nullptr, value);
        } else if (t == TK_DEFAULT) {
            Expect(':');
            // Child 1 doubles as the mark that a default clause was already met.
            if (sw->child[1])
                SyntaxError(QStringLiteral("default case already defined"));
            clause = NewNode(TK_DEFAULT);
            sw->child[1] = clause;
        } else {
            SyntaxError(QStringLiteral("expected 'case' or 'default' but found '%1'").arg(ESTokenName(t)));
        }
        ESNode* statements = nullptr;
        for (;;) {
            const int next = PeekToken();
            if (next == TK_CASE || next == TK_DEFAULT || next == '}' || next == TK_EOF)
                break;
            statements = ChainLink(';', statements, ParseStatement());
        }
        clause->child[2] = statements;
        // NewNode measured the clause before it had statements, so its depth is raised by hand.
        if (statements)
            clause->depth = std::max(clause->depth, statements->depth + 1);
        clause->child[0] = cases;
        cases = clause;
    }
    sw->child[2] = cases;
    return sw;
}

// Serves the parts of a for header, which may be empty: a semicolon ends the first two and the
// bracket ends the last. Null means the part was left out.
ESNode* ESCompiler::ParseOptionalExpression()
{
    const int t = PeekToken();
    if (t == ';' || t == ')')
        return nullptr;
    return ParseExpression();
}

// Builds comma nodes leaning left. Arguments, array elements, initialisers and the branches of ?:
// call ParseAssignment instead, so there a comma separates and is not an operator.
ESNode* ESCompiler::ParseExpression()
{
    ESNode* left = ParseAssignment();
    while (PeekToken() == ',') {
        Scan();
        left = NewNode(',', left, ParseAssignment());
    }
    return left;
}

ESNode* ESCompiler::ParseAssignment()
{
    ESNestingGuard guard(nesting_);
    EnterNesting();
    ESNode* target = ParseConditional();
    const int t = PeekToken();
    if (!IsAssignmentOperator(t))
        return target;
    Scan();
    // The recursion makes assignment lean right: a = b = 1 becomes '='(a, '='(b, 1)).
    ESNode* value = ParseAssignment();
    return NewNode(t, target, value);
}

ESNode* ESCompiler::ParseConditional()
{
    ESNode* cond = ParseLogicalOr();
    if (PeekToken() != '?')
        return cond;
    Scan();
    // Both branches are full assignments, so a ? b : c ? d : e groups as a ? b : (c ? d : e).
    ESNode* then = ParseAssignment();
    Expect(':');
    ESNode* otherwise = ParseAssignment();
    return NewNode('?', cond, then, otherwise);
}

ESNode* ESCompiler::ParseLogicalOr()
{
    ESNode* left = ParseLogicalAnd();
    while (PeekToken() == TK_OROR) {
        Scan();
        // The operands come from ParseLogicalAnd, which makes && bind tighter: a || b && c becomes
        // ||(a, &&(b, c)).
        left = NewNode(TK_OROR, left, ParseLogicalAnd());
    }
    return left;
}

ESNode* ESCompiler::ParseLogicalAnd()
{
    ESNode* left = ParseBinary(0);
    while (PeekToken() == TK_ANDAND) {
        Scan();
        left = NewNode(TK_ANDAND, left, ParseBinary(0));
    }
    return left;
}

// Parses the operators of level lowest and above; a later row in kLevels binds tighter, and a 0
// ends the row. In 1 + 2 * 3 the + matches at level 6, and its right side, ParseBinary(7), takes 2
// * 3 whole. In a - b - c the right side stops after b, and the inner loop then builds (a - b) -
// c.
ESNode* ESCompiler::ParseBinary(int lowest)
{
    static const int kLevels[8][5] = {
        {'|', 0}, {'^', 0}, {'&', 0}, {TK_EQ, TK_NE, 0}, {'<', '>', TK_LE, TK_GE, 0},
        {TK_SHL, TK_SHR, TK_USHR, 0}, {'+', '-', 0}, {'*', '/', '%', 0},
    };
    ESNode* left = ParseUnary();
    for (int level = 7; level >= lowest; --level) {
        for (;;) {
            const int t = PeekToken();
            bool match = false;
            for (const int* op = kLevels[level]; *op; ++op)
                match = match || *op == t;
            if (!match)
                break;
            Scan();
            // After a level 7 operator this passes 8, for which the loop does not run and only a
            // unary operand is read, so the table is not indexed past its end.
            ESNode* right = ParseBinary(level + 1);
            left = NewNode(t, left, right);
        }
    }
    return left;
}

ESNode* ESCompiler::ParseUnary()
{
    ESNestingGuard guard(nesting_);
    EnterNesting();
    const int t = PeekToken();
    int kind = 0;
    switch (t) {
    case TK_DELETE: case TK_VOID: case TK_TYPEOF: case TK_INC: case TK_DEC: case '~': case '!':
        kind = t;
        break;
    // Sign operators get node kinds of their own, because '+' and '-' as kinds already mean the
    // binary operations.
    case '+':
        kind = ND_POS;
        break;
    case '-':
        kind = ND_NEG;
        break;
    default:
        return ParsePostfix();
    }
    Scan();
    return NewNode(kind, ParseUnary());
}

ESNode* ESCompiler::ParsePostfix()
{
    ESNode* operand = ParseMember();
    const int t = PeekToken();
    // An operator on a new line belongs to what follows: a, line break, ++b is two statements and
    // not a++.
    if ((t == TK_INC || t == TK_DEC) && !newline) {
        Scan();
        return NewNode(t == TK_INC ? ND_POSTINC : ND_POSTDEC, operand);
    }
    return operand;
}

ESNode* ESCompiler::ParseMember()
{
    ESNestingGuard guard(nesting_);
    EnterNesting();
    ESNode* node;
    if (PeekToken() == TK_NEW) {
        Scan();
        // The operand takes its argument list along, so new A(1) becomes TK_NEW above an ND_CALL
        // node that holds A and the argument.
        node = NewNode(TK_NEW, ParseMember());
        return node;
    }
    node = ParsePrimary();
    for (;;) {
        const int t = PeekToken();
        if (t == '(') {
            node = NewNode(ND_CALL, node, ParseArguments());
        } else if (t == '.') {
            Scan();
            Expect(TK_IDENT);
            ESNode* member = NewNode(TK_IDENT);
            member->name = ESNameAt(uint32_t(tokenValue));
            node = NewNode('.', node, member);
        } else if (t == '[') {
            Scan();
            ESNode* key = ParseExpression();
            Expect(']');
            // A constant key is turned into a named member, so a["x"] gives the same tree as a.x,
            // and a[0] becomes the member named "0". For a number the node holds an index into the
            // constants, not the number itself.
            if (key->kind == TK_STRING || key->kind == TK_NUMBER) {
                ESNode* member = NewNode(TK_IDENT);
                member->name = key->kind == TK_STRING
                                   ? key->name
                                   : NumberKeyName(code_->constants[size_t(key->number)]);
                node = NewNode('.', node, member);
            } else {
                node = NewNode('[', node, key);
            }
        } else {
            return node;
        }
    }
}

// Links the arguments forwards, unlike ChainLink: an entry has its argument in child 0 and the
// next entry in child 1, and the first is returned. A call without arguments gives null.
ESNode* ESCompiler::ParseArguments()
{
    Expect('(');
    ESNode* first = nullptr;
    ESNode* last = nullptr;
    std::vector<ESNode*> entries;
    if (PeekToken() != ')') {
        for (;;) {
            ESNode* entry = NewNode(',', ParseAssignment());
            entries.push_back(entry);
            if (last)
                last->child[1] = entry;
            else
                first = entry;
            last = entry;
            if (PeekToken() != ',')
                break;
            Scan();
        }
    }
    Expect(')');
    return first;
}

ESNode* ESCompiler::ParsePrimary()
{
    const int t = Scan();
    switch (t) {
    case '(': {
        ESNode* e = ParseExpression();
        Expect(')');
        return e;
    }
    case '[': {
        ESNode* array = NewNode(ND_ARRAYINIT);
        ESNode* entries = nullptr;
        int depth = 0;
        for (;;) {
            int next = PeekToken();
            if (next == ']') {
                Scan();
                break;
            }
            ESNode* element;
            // The comma is not taken here; the Scan below reads it as the separator after the
            // hole. So [1,,2] gives the three entries 1, hole and 2.
            if (next == ',') {
                element = NewNode(ND_HOLE);
            } else {
                element = ParseAssignment();
            }
            depth = std::max(depth, element->depth);
            entries = ChainLink(',', entries, element);
            next = Scan();
            if (next == ']') {
                break;
            }
            if (next != ',')
                SyntaxError(QStringLiteral("']' or ',' expected, found %1").arg(ESTokenName(next)));
            if (PeekToken() == ']') {
                // A comma right before the bracket adds a hole.
                entries = ChainLink(',', entries, NewNode(ND_HOLE));
                Scan();
                break;
            }
        }
        array->child[0] = entries;
        // A link knows only the depth of its own element, so the maximum is kept over all of them;
        // 2 stands for the link and the array node above the deepest one.
        array->depth = depth + 2;
        return array;
    }
    case '{': {
        ESNode* object = NewNode(ND_OBJECTINIT);
        ESNode* fields = nullptr;
        int depth = 0;
        for (;;) {
            int next = Scan();
            if (next == '}')
                break;
            // The key must be fetched before Expect(':') replaces tokenValue. Numbers are turned
            // into names, so {1: x} has the key "1".
            const ESName* key = nullptr;
            if (next == TK_IDENT || next == TK_STRING)
                key = ESNameAt(uint32_t(tokenValue));
            else if (next == TK_NUMBER)
                key = NumberKeyName(code_->constants[size_t(tokenValue)]);
            else
                SyntaxError(QStringLiteral("number, string, or identifier expected in object initialiser"));
            Expect(':');
            ESNode* value = ParseAssignment();
            depth = std::max(depth, value->depth);
            ESNode* field = ChainLink(':', fields, value);
            field->name = key;
            fields = field;
            next = PeekToken();
            // The brace is only peeked and is taken by the Scan at the top of the loop. That Scan
            // also accepts a brace after a comma, so {a: 1,} is valid.
            if (next == '}')
                continue;
            Expect(',');
        }
        object->child[0] = fields;
        object->depth = depth + 2;
        return object;
    }
    case TK_NUMBER: {
        ESNode* n = NewNode(TK_NUMBER);
        // tokenValue is the index of the number in code_->constants, so the node makes sense only
        // together with the code it was parsed for.
        n->number = tokenValue;
        return n;
    }
    case TK_IDENT:
    case TK_STRING: {
        ESNode* n = NewNode(t);
        n->name = ESNameAt(uint32_t(tokenValue));
        return n;
    }
    case TK_THIS: case TK_TRUE: case TK_FALSE: case TK_NULL:
        return NewNode(t);
    case TK_FUNCTION: {
        ESNode* fn = ParseFunction(true);
        // A named function expression also assigns the function to that name in the enclosing
        // code; an unnamed one is just the function node.
        if (!fn->name)
            return fn;
        ESNode* id = NewNode(TK_IDENT);
        id->name = fn->name;
        return NewNode('=', id, fn);
    }
    default:
        SyntaxError(QStringLiteral("expected an expression, found %1").arg(ESTokenName(t)));
    }
}

// Expects at least one parameter: ParseFunction checks for an empty list first, and a comma must
// be followed by another name.
void ESCompiler::ParseParameters()
{
    // A repeated name renames the earlier declaration: the last one wins.
    for (;;) {
        Expect(TK_IDENT);
        DeclareName(ESNameAt(uint32_t(tokenValue)), ES_PARAMETER | ES_DONTDELETE, true);
        if (PeekToken() != ',')
            break;
        Scan();
    }
}

ESNode* ESCompiler::ParseFunction(bool nameOptional)
{
    ESNestingGuard guard(nesting_);
    EnterNesting();
    const ESName* name = nullptr;
    if (!nameOptional || PeekToken() == TK_IDENT) {
        Expect(TK_IDENT);
        name = ESNameAt(uint32_t(tokenValue));
        // Declared before code_ is switched, so the name lands in the enclosing code and not in
        // the function's own.
        DeclareName(name, 0, true);
    }
    Expect('(');
    // From here to the matching pop the names and constants go into the new code. The stack lets
    // functions nest to any depth the guard allows.
    saved_.emplace_back(currentFunction_, code_);
    auto* code = new ESCode;
    const int index = cx_->AddCode(code);
    ESNode* fn = NewNode(TK_FUNCTION);
    fn->line = 0;
    fn->enclosing = currentFunction_;
    fn->name = name;
    fn->closureIndex = index;
    fn->code = code;
    currentFunction_ = fn;
    code_ = code;
    if (PeekToken() != ')')
        ParseParameters();
    Expect(')');
    ++functionDepth_;
    Expect('{');
    ESNode* body = ParseStatementList('}');
    Expect('}');
    --functionDepth_;
    fn->child[0] = body;
    fn->depth = body->depth + 1;
    // Restored right after the closing brace, before another token is fetched, because a number
    // token refers to the constants of the current code_.
    currentFunction_ = saved_.back().first;
    code_ = saved_.back().second;
    saved_.pop_back();
    if (name) {
        // The function's name is a plain variable of the enclosing code.
        bool found = false;
        // code_ is the enclosing code again. If the name was declared there with var, the entry is
        // reused but loses its ES_DONTENUM and ES_DONTDELETE attributes.
        for (ESProperty& p : code_->names)
            if (p.name == name) {
                p.attributes = 0;
                p.value = ESValue();
                found = true;
                break;
            }
        if (!found)
            code_->names.push_back(ESProperty{name, 0, ESValue()});
    }
    // Added only after the body was parsed, so nested functions stand in pending_ before the one
    // that contains them.
    pending_.push_back(fn);
    return fn;
}
