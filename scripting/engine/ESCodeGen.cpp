// The code-generator half of the script compiler: syntax trees to byte code.
#include "scripting/engine/ESCompiler.h"
#include "scripting/engine/ESContext.h"
#include "scripting/engine/ESNative.h"

#include <memory>

namespace {

// Kinds that leave nothing on the stack. When a value is wanted, EmitStatement pushes UNDEFINED
// for them; other nodes are expressions and leave their own value.
bool IsStatementKind(int kind)
{
    switch (kind) {
    case ';': case TK_IF: case TK_WHILE: case TK_DO: case TK_FOR: case ND_FORIN: case TK_WITH: case TK_RETURN:
    case TK_SWITCH: case ND_LABEL: case TK_BREAK: case TK_CONTINUE:
        return true;
    default:
        return false;
    }
}

bool IsLoopKind(int kind)
{
    return kind == TK_WHILE || kind == TK_DO || kind == TK_FOR || kind == ND_FORIN;
}

// True when discarding the expression may drop its code: nothing in it
// assigns, increments, deletes or calls.
bool IsPure(const ESNode* node)
{
    // An explicit work list replaces recursion, so a deep tree cannot exhaust the native stack.
    // Null children are allowed and skipped.
    std::vector<const ESNode*> work{node};
    while (!work.empty()) {
        const ESNode* n = work.back();
        work.pop_back();
        if (!n)
            continue;
        switch (n->kind) {
        case '=': case TK_INC: case TK_DEC: case ND_POSTINC: case ND_POSTDEC: case TK_DELETE: case ND_CALL:
            return false;
        default:
            if (n->kind >= TK_AND_ASSIGN && n->kind <= TK_MOD_ASSIGN)
                return false;
        }
        for (const ESNode* c : n->child)
            work.push_back(c);
    }
    return true;
}

// Greater-than forms are missing here because EmitExpression swaps their operands and uses LT or
// LE. A result of -1 becomes a syntax error in the caller.
int BinaryOpcode(int kind)
{
    switch (kind) {
    case '+': return OP_ADD;
    case '-': return OP_SUB;
    case '*': return OP_MUL;
    case '/': return OP_DIV;
    case '%': return OP_MOD;
    case '&': return OP_BITAND;
    case '|': return OP_BITOR;
    case '^': return OP_BITXOR;
    case TK_SHL: return OP_SHL;
    case TK_SHR: return OP_SHR;
    case TK_USHR: return OP_USHR;
    case TK_EQ: return OP_EQ;
    case TK_NE: return OP_NE;
    case '<': return OP_LT;
    case TK_LE: return OP_LE;
    default: return -1;
    }
}

// Gives the plain operator; EmitCompoundAssign adds 1 for the form that works on an object and a
// key.
int CompoundOpcode(int kind)
{
    switch (kind) {
    case TK_AND_ASSIGN: return OP_BITAND;
    case TK_OR_ASSIGN: return OP_BITOR;
    case TK_XOR_ASSIGN: return OP_BITXOR;
    case TK_SHL_ASSIGN: return OP_SHL;
    case TK_SHR_ASSIGN: return OP_SHR;
    case TK_USHR_ASSIGN: return OP_USHR;
    case TK_ADD_ASSIGN: return OP_ADD;
    case TK_SUB_ASSIGN: return OP_SUB;
    case TK_MUL_ASSIGN: return OP_MUL;
    case TK_DIV_ASSIGN: return OP_DIV;
    case TK_MOD_ASSIGN: return OP_MOD;
    default: return -1;
    }
}

} // namespace

int ESCompiler::NameOperand(const ESName* name)
{
    // Names are operands through the function's own table, so that the
    // process-wide name table may grow past what 16 bits address.
    auto& index = nameIndex_[code_];
    // Each name gets one entry per function, so its uses in a function share one operand: the
    // first new name gets 0, the next one 1.
    const auto it = index.find(name);
    if (it != index.end())
        return it->second;
    const int at = int(code_->nameRefs.size());
    code_->nameRefs.push_back(name);
    index.emplace(name, at);
    return at;
}

// Returns the value unchanged when it fits 16 bits, else ends the compile with a message that
// names the exhausted table. Without the check EmitOp16 would cut the value: 65536 would be
// written as 0 and address the wrong entry. Indexes run from 0 to 65535, hence a limit of 65536
// entries, while a count itself may be at most 65535.
int ESCompiler::CheckedOperand(int op, int value, bool count)
{
    if (value >= 0 && value <= 0xFFFF)
        return value;
    QString what;
    int limit = 65536;
    if (count || op == OP_CALLX || op == OP_MKARRAY || op == OP_NEWA) {
        what = QStringLiteral("too many arguments or elements in one call or literal");
        limit = 65535;
    }
    else if (op == OP_GETG || op == OP_PUTG || op == OP_CALLG || op == OP_INCG || op == OP_DECG)
        what = QStringLiteral("too many global variables");
    else if (op == OP_NUM)
        what = QStringLiteral("too many number constants in one function");
    else if (op == OP_CLOSURE)
        what = QStringLiteral("too many functions");
    else if (op == OP_J || op == OP_JT || op == OP_JF || op == OP_JLT || op == OP_NEXT)
        what = QStringLiteral("function too long for its jumps");
    else if (op == OP_GETA || op == OP_PUTA || op == OP_GETAM || op == OP_PUTAM || op == OP_CALLA || op == OP_CALLAM
             || op == OP_GETL || op == OP_PUTL || op == OP_GETLM || op == OP_PUTLM || op == OP_CALLL
             || op == OP_CALLLM)
        what = QStringLiteral("too many parameters or local variables in one function");
    else
        what = QStringLiteral("too many names in one function");
    throw ESFatalError{QStringLiteral("compiler error: %1 (the limit is %2)").arg(what).arg(limit)};
}

// Writes the opcode and a big-endian operand, the order that ESCode::Operand reads back: 0x0123
// becomes 01 23.
void ESCompiler::EmitOp16(int op, int value, int line)
{
    value = CheckedOperand(op, value, false);
    Emit(op, line);
    Emit(value >> 8, line);
    Emit(value & 0xFF, line);
}

void ESCompiler::EmitOp16x2(int op, int first, int second, int line)
{
    first = CheckedOperand(op, first, false);
    second = CheckedOperand(op, second, true);
    Emit(op, line);
    Emit(first >> 8, line);
    Emit(first & 0xFF, line);
    Emit(second >> 8, line);
    Emit(second & 0xFF, line);
}

// Emits a forward jump whose target is not known yet. Until it is patched, its operand holds the
// previous head of the chain, and the chain then points at this operand; 0xFFFF marks the end. Two
// breaks with operands at 0x0010 and 0x0020 store FFFF and 0010 and leave the head at 0x0020.
void ESCompiler::EmitChainedJump(int op, int32_t& chain, int line)
{
    Emit(op, line);
    const int at = code_->Length();
    Emit((chain >> 8) & 0xFF, line);
    Emit(chain & 0xFF, line);
    chain = at;
}

// Walks the chain through the operands and writes the target into each: head 0x0020 leads to
// 0x0010, and that one to 0xFFFF, which ends the walk. An empty chain does nothing.
void ESCompiler::PatchChain(int32_t head, int target)
{
    if (head == 0xFFFF)
        return;
    // Code only grows, so the head is the highest offset in its chain, and checking it covers the
    // links behind it, which were stored in 16 bits.
    if (head >= 65536 || target >= 65536)
        throw ESFatalError{QStringLiteral("compiler error: patch constant too large")};
    while (head != 0xFFFF) {
        // The link has to be read before the target overwrites it.
        const int next = code_->Operand(head);
        code_->bytes[size_t(head)] = uint8_t(target >> 8);
        code_->bytes[size_t(head) + 1] = uint8_t(target & 0xFF);
        head = next;
    }
}

// Needed before a body is generated a second time: the nodes still hold chain heads from the first
// pass, and patching those would write into unrelated bytes of the new code.
void ESCompiler::ResetChains(ESNode* node)
{
    std::vector<ESNode*> work{node};
    while (!work.empty()) {
        ESNode* n = work.back();
        work.pop_back();
        if (!n)
            continue;
        n->breakChain = 0xFFFF;
        n->continueChain = 0xFFFF;
        for (ESNode* c : n->child)
            work.push_back(c);
    }
}

// Marks the function and those around it, so that their variables are reached through the M forms.
// An enclosing function notices the flag while its own body is generated, so inner bodies have to
// be generated before it.
void ESCompiler::SetNeedsActivationOutward(ESNode* from)
{
    for (ESNode* f = from; f; f = f->enclosing)
        f->code->needsActivation = true;
}

// Adds a variable to the global object, or to the current function when there is one. In a
// function, a call that finds no entry of that name, or that renames the old one, appends a slot,
// so calling it in both passes takes two slots.
void ESCompiler::DeclareName(const ESName* name, uint64_t attributes, bool renameOld)
{
    if (!currentFunction_) {
        // A global that exists keeps its value and attributes.
        if (cx_->global->Find(name) < 0)
            cx_->global->Append(name, attributes, ESValue());
        return;
    }
    if (attributes & ES_PARAMETER)
        ++code_->parameterCount;
    else
        ++code_->localCount;
    for (ESProperty& p : code_->names) {
        if (p.name != name)
            continue;
        if (!renameOld)
            return;
        // The old entry stays in place under a hidden name, because removing it would shift the
        // slots of the entries behind it.
        p.name = ESMakeHiddenName();
    }
    code_->names.push_back(ESProperty{name, attributes, ESValue()});
}

// Decides how a name is reached: by name inside a with body, then by slot as parameter or local of
// the current function, then by name when an enclosing function declares it, and else as a slot of
// the global object. An unknown name is appended to the global object as undefined, so the result
// always has a slot or an operand.
ESCompiler::Resolved ESCompiler::ResolveName(const ESName* name)
{
    const ESFixedNames& fixed = ESNames();
    // Done in pass 1 alone, because DeclareName adds a slot; pass 2 finds the one added here.
    if (pass_ == 1 && currentFunction_) {
        if (name == fixed.arguments) {
            SetNeedsActivationOutward(currentFunction_);
            DeclareName(fixed.arguments, ES_DONTENUM, true);
        } else if (name == fixed.eval) {
            if (currentFunction_->enclosing)
                currentFunction_->enclosing->code->argumentsPrologue = true;
            DeclareName(fixed.arguments, ES_DONTENUM, true);
        }
    }
    // The object of the with may hold any name at run time, so even a parameter or local cannot be
    // bound to its slot here.
    if (withDepth_ > 0) {
        SetNeedsActivationOutward(currentFunction_);
        return {Resolved::ByName, NameOperand(name)};
    }
    if (currentFunction_) {
        for (size_t i = 0; i < code_->names.size(); ++i) {
            const ESProperty& p = code_->names[i];
            if (p.name != name)
                continue;
            if (p.attributes & ES_PARAMETER)
                return {Resolved::Argument, int(i)};
            // Locals are numbered after the parameters: with 2 parameters, names[3] is local 1.
            return {Resolved::Local, int(i) - code_->parameterCount};
        }
        for (ESNode* f = currentFunction_->enclosing; f; f = f->enclosing)
            for (const ESProperty& p : f->code->names)
                if (p.name == name) {
                    // The variable lives in another function's activation, so the access goes by
                    // name through the scope chain.
                    SetNeedsActivationOutward(currentFunction_);
                    return {Resolved::ByName, NameOperand(name)};
                }
    }
    int slot = cx_->global->Find(name);
    if (slot < 0)
        slot = cx_->global->Append(name, 0, ESValue());
    return {Resolved::Global, slot};
}

void ESCompiler::EmitLoad(const ESName* name, int line)
{
    const Resolved r = ResolveName(name);
    // Read after ResolveName, which may just have set the flag. Loads emitted earlier in the same
    // pass can still use the short forms; the second pass makes them agree.
    const bool m = code_->needsActivation;
    switch (r.kind) {
    case Resolved::Global: EmitOp16(OP_GETG, r.slot, line); break;
    case Resolved::Argument: EmitOp16(m ? OP_GETAM : OP_GETA, r.slot, line); break;
    case Resolved::Local: EmitOp16(m ? OP_GETLM : OP_GETL, r.slot, line); break;
    case Resolved::ByName: EmitOp16(OP_GETW, r.slot, line); break;
    }
}

// Shared by reading and storing. For a store the value already lies below the object and key that
// are pushed here.
void ESCompiler::EmitMember(ESNode* target, int fieldOp, int indexOp, int line)
{
    EmitExpression(target->child[0], true);
    if (target->kind == '.') {
        EmitOp16(fieldOp, NameOperand(target->child[1]->name), line);
    } else {
        EmitExpression(target->child[1], true);
        Emit(indexOp, line);
    }
}

// Leaves the object and then the key as two stack values. A field name is pushed as a string, so
// o.x and o["x"] end in the same instruction.
void ESCompiler::EmitObjectAndKey(ESNode* target, int line)
{
    EmitExpression(target->child[0], true);
    if (target->kind == '.')
        EmitOp16(OP_STR, NameOperand(target->child[1]->name), line);
    else
        EmitExpression(target->child[1], true);
}

void ESCompiler::EmitArgumentsPrologue()
{
    // The value the call left on top goes to the function's own
    // `arguments` variable; DUP keeps the frame's slots untouched.
    const Resolved r = ResolveName(ESNames().arguments);
    if (r.kind != Resolved::Argument && r.kind != Resolved::Local)
        return;
    ESNode* id = NewNode(TK_IDENT);
    id->name = ESNames().arguments;
    Emit(OP_DUP, 0);
    EmitStore(id, 0);
}

// Expects the value on top of the stack and consumes it; a caller that still needs it emits DUP
// first. For a member the object is evaluated here, after the value.
void ESCompiler::EmitStore(ESNode* target, int line)
{
    switch (target->kind) {
    case TK_IDENT: {
        const Resolved r = ResolveName(target->name);
        const bool m = code_->needsActivation;
        switch (r.kind) {
        case Resolved::Global: EmitOp16(OP_PUTG, r.slot, line); break;
        case Resolved::Argument: EmitOp16(m ? OP_PUTAM : OP_PUTA, r.slot, line); break;
        case Resolved::Local: EmitOp16(m ? OP_PUTLM : OP_PUTL, r.slot, line); break;
        case Resolved::ByName: EmitOp16(OP_PUTW, r.slot, line); break;
        }
        return;
    }
    case '.':
    case '[':
        EmitMember(target, OP_PUTF, OP_PUTX, line);
        return;
    default:
        SyntaxError(QStringLiteral("not lsh?"));
    }
}

// For a local in slot 0 that needs no activation, x += 2 becomes GETL 0, NUM_2, ADD, PUTL 0, with
// a DUP before the store when the value is kept. For a member the right side comes first, then
// object and key, and one X instruction reads, computes and stores, so the object expression runs
// once.
void ESCompiler::EmitCompoundAssign(ESNode* node, bool keep)
{
    const int op = CompoundOpcode(node->kind);
    if (op < 0)
        SyntaxError(QStringLiteral("??"));
    ESNode* target = node->child[0];
    const int line = node->line;
    switch (target->kind) {
    case TK_IDENT:
        EmitLoad(target->name, line);
        EmitExpression(node->child[1], true);
        Emit(op, line);
        if (keep)
            Emit(OP_DUP, line);
        EmitStore(target, line);
        return;
    case '.':
    case '[':
        EmitExpression(node->child[1], true);
        EmitObjectAndKey(target, line);
        break;
    default:
        SyntaxError(QStringLiteral("not lsh?"));
    }
    Emit(op + 1, line); // the X form follows each operator
    if (!keep)
        Emit(OP_DROP, line);
}

// Variables with a slot are changed in place by an instruction that leaves nothing on the stack,
// so a wanted value is loaded separately. By-name variables and members use instructions that push
// the old or new number themselves, which is dropped when not wanted.
void ESCompiler::EmitIncDec(ESNode* node, bool keep)
{
    const bool increment = node->kind == TK_INC || node->kind == ND_POSTINC;
    const bool prefix = node->kind == TK_INC || node->kind == TK_DEC;
    ESNode* target = node->child[0];
    const int line = node->line;
    switch (target->kind) {
    case TK_IDENT: {
        const Resolved r = ResolveName(target->name);
        const bool m = code_->needsActivation;
        int op = -1;
        switch (r.kind) {
        case Resolved::Global: op = increment ? OP_INCG : OP_DECG; break;
        case Resolved::Argument: op = m ? (increment ? OP_INCM : OP_DECAM) : (increment ? OP_INCA : OP_DECA); break;
        case Resolved::Local: op = m ? (increment ? OP_INCLM : OP_DECLM) : (increment ? OP_INCL : OP_DECL); break;
        case Resolved::ByName: {
            // For a by-name variable the slot field is a name operand, so the name itself is
            // pushed for the instruction to look up.
            EmitOp16(OP_STR, r.slot, line);
            Emit(prefix ? (increment ? OP_PREINCX : OP_PREDECX) : (increment ? OP_POSTINCX : OP_POSTDECX), line);
            if (!keep)
                Emit(OP_DROP, line);
            return;
        }
        }
        // The postfix form loads the old value before the change, the prefix form the new one
        // after it: with i at 5, a kept i++ gives 5 and a kept ++i gives 6.
        if (keep && !prefix)
            EmitLoad(target->name, line);
        EmitOp16(op, r.slot, line);
        if (keep && prefix)
            EmitLoad(target->name, line);
        return;
    }
    case '.':
    case '[':
        EmitObjectAndKey(target, line);
        break;
    default:
        SyntaxError(QStringLiteral("not lsh?"));
    }
    Emit(prefix ? (increment ? OP_PREINCP : OP_PREDECP) : (increment ? OP_POSTINCP : OP_POSTDECP), line);
    if (!keep)
        Emit(OP_DROP, line);
}

void ESCompiler::EmitDelete(ESNode* node, bool keep)
{
    ESNode* target = node->child[0];
    const int line = node->line;
    switch (target->kind) {
    case TK_IDENT: {
        const Resolved r = ResolveName(target->name);
        // Variables bound to a slot are not deleted: the expression is just false, and nothing is
        // emitted when that value is not wanted.
        if (r.kind != Resolved::ByName) {
            if (keep)
                Emit(OP_FALSE, line);
            return;
        }
        EmitOp16(OP_DELETEW, r.slot, line);
        break;
    }
    case '.':
    case '[':
        EmitObjectAndKey(target, line);
        Emit(OP_DELETEX, line);
        break;
    default:
        SyntaxError(QStringLiteral("not lsh?"));
    }
    if (!keep)
        Emit(OP_DROP, line);
}

// Pushes the arguments in list order, then the object and, for an index, the key, then calls with
// the argument count. The call leaves one result, which is dropped when not wanted. For o.f(1, 2)
// that is NUM_1, NUM_2, the load of o, and CALLF with the name f and count 2.
void ESCompiler::EmitCall(ESNode* node, bool keep)
{
    ESNode* callee = node->child[0];
    const int line = node->line;
    // A computed callee (a parenthesised function, the result of a call) is
    // kept in a hidden variable and called through it, before the arguments
    // are evaluated, as the callee is evaluated first.
    const ESName* hidden = nullptr;
    if (callee->kind != '.' && callee->kind != '[' && callee->kind != TK_IDENT) {
        hidden = ESMakeHiddenName();
        DeclareName(hidden, ES_DONTENUM | ES_DONTDELETE, false);
        ESNode* id = NewNode(TK_IDENT);
        id->name = hidden;
        EmitExpression(callee, true);
        // The store consumes the callee, so the arguments start at the stack level they have in a
        // plain call by name.
        EmitStore(id, line);
        callee = id;
    }
    int count = 0;
    for (ESNode* a = node->child[1]; a; a = a->child[1]) {
        EmitExpression(a->child[0], true);
        ++count;
    }
    switch (callee->kind) {
    case '.':
        EmitExpression(callee->child[0], true);
        EmitOp16x2(OP_CALLF, NameOperand(callee->child[1]->name), count, line);
        break;
    case '[':
        EmitExpression(callee->child[0], true);
        EmitExpression(callee->child[1], true);
        EmitOp16(OP_CALLX, count, line);
        break;
    default: {
        const Resolved r = ResolveName(callee->name);
        const bool m = code_->needsActivation;
        switch (r.kind) {
        case Resolved::Global: EmitOp16x2(OP_CALLG, r.slot, count, line); break;
        case Resolved::Argument: EmitOp16x2(m ? OP_CALLAM : OP_CALLA, r.slot, count, line); break;
        case Resolved::Local: EmitOp16x2(m ? OP_CALLLM : OP_CALLL, r.slot, count, line); break;
        case Resolved::ByName: EmitOp16x2(OP_CALLW, r.slot, count, line); break;
        }
    }
    }
    if (!keep)
        Emit(OP_DROP, line);
}

// With keep the code leaves exactly one value on the stack; without it none. The cases that return
// early settle this themselves, the ones that break leave a value for the DROP at the end.
void ESCompiler::EmitExpression(ESNode* node, bool keep)
{
    if (!node) {
        if (keep)
            Emit(OP_UNDEFINED, line);
        return;
    }
    // A discarded expression without effects emits nothing, so a statement such as a + b; costs no
    // code.
    if (!keep && IsPure(node))
        return;
    const int ln = node->line;
    const int kind = node->kind;
    switch (kind) {
    case TK_IDENT:
        EmitLoad(node->name, ln);
        break;
    case TK_NUMBER: {
        const double v = code_->constants[size_t(node->number)];
        // Negative zero compares equal to 0 but must not become NUM_0, which would lose its sign;
        // it is loaded from the constants instead.
        if (v == 0 && !std::signbit(v))
            Emit(OP_NUM_0, ln);
        else if (v == 1)
            Emit(OP_NUM_1, ln);
        else if (v == 2)
            Emit(OP_NUM_2, ln);
        else if (v == 3)
            Emit(OP_NUM_3, ln);
        else if (v == 4)
            Emit(OP_NUM_4, ln);
        else if (v == -1)
            Emit(OP_NUM_M1, ln);
        else
            EmitOp16(OP_NUM, int(node->number), ln);
        break;
    }
    case TK_STRING:
        EmitOp16(OP_STR, NameOperand(node->name), ln);
        break;
    case TK_THIS: Emit(OP_THIS, ln); break;
    case TK_TRUE: Emit(OP_TRUE, ln); break;
    case TK_FALSE: Emit(OP_FALSE, ln); break;
    case TK_NULL: Emit(OP_NULL, ln); break;
    case TK_FUNCTION:
        EmitOp16(OP_CLOSURE, node->closureIndex, ln);
        break;
    case ND_ARRAYINIT: {
        std::vector<ESNode*> elements;
        for (ESNode* e = node->child[0]; e; e = e->child[0])
            elements.push_back(e->child[1]);
        // The chain is collected and then emitted back to front, so the element at its far end
        // goes on the stack first. Holes push UNDEFINED, which keeps the count that MKARRAY gets
        // equal to the values on the stack.
        for (size_t i = elements.size(); i-- > 0;) {
            if (elements[i]->kind == ND_HOLE)
                Emit(OP_UNDEFINED, ln);
            else
                EmitExpression(elements[i], true);
        }
        EmitOp16(OP_MKARRAY, int(elements.size()), ln);
        break;
    }
    case ND_OBJECTINIT: {
        std::vector<ESNode*> fields;
        for (ESNode* f = node->child[0]; f; f = f->child[0])
            fields.push_back(f);
        Emit(OP_NEWOBJ, ln);
        for (size_t i = fields.size(); i-- > 0;) {
            EmitExpression(fields[i]->child[1], true);
            // INITF takes the value and leaves the object, so the next field needs no DUP: the
            // stack goes from object, value back to object.
            EmitOp16(OP_INITF, NameOperand(fields[i]->name), ln);
        }
        break;
    }
    case '.':
    case '[':
        EmitMember(node, OP_GETF, OP_GETX, ln);
        break;
    case ND_CALL:
        EmitCall(node, keep);
        return;
    case TK_NEW: {
        ESNode* operand = node->child[0];
        // A call node below new supplies the argument list and is not run as a call. The
        // constructor is pushed last, above its arguments.
        if (operand->kind == ND_CALL) {
            int count = 0;
            for (ESNode* a = operand->child[1]; a; a = a->child[1]) {
                EmitExpression(a->child[0], true);
                ++count;
            }
            EmitExpression(operand->child[0], true);
            EmitOp16(OP_NEWA, count, ln);
        } else {
            EmitExpression(operand, true);
            Emit(OP_NEW, ln);
        }
        break;
    }
    case '=':
        EmitExpression(node->child[1], true);
        // The store consumes its value, so the result of the assignment has to be copied before
        // it; a = b = 1 relies on that copy.
        if (keep)
            Emit(OP_DUP, ln);
        EmitStore(node->child[0], ln);
        return;
    case TK_INC: case TK_DEC: case ND_POSTINC: case ND_POSTDEC:
        EmitIncDec(node, keep);
        return;
    case TK_DELETE:
        EmitDelete(node, keep);
        return;
    case TK_VOID:
        // An operand without effects needs no code at all, since the result is undefined anyway.
        if (IsPure(node->child[0])) {
            if (keep)
                Emit(OP_UNDEFINED, ln);
            return;
        }
        EmitExpression(node->child[0], keep);
        if (keep)
            Emit(OP_VOID, ln);
        return;
    case TK_TYPEOF:
        EmitExpression(node->child[0], true);
        Emit(OP_TYPEOF, ln);
        break;
    case ND_NEG:
    case ND_POS:
        EmitExpression(node->child[0], true);
        Emit(kind == ND_NEG ? OP_NEG : OP_POS, ln);
        break;
    case '~':
    case '!':
        EmitExpression(node->child[0], true);
        // When the result is not wanted the operator is left out and the operand, run for its
        // effects, is dropped.
        Emit(keep ? (kind == '~' ? OP_BITNOT : OP_LOGNOT) : OP_DROP, ln);
        return;
    case '>':
    case TK_GE:
        // No greater-than opcode exists, so a > b is emitted as b, a, LT and a >= b as b, a, LE.
        EmitExpression(node->child[1], true);
        EmitExpression(node->child[0], true);
        Emit(kind == '>' ? OP_LT : OP_LE, ln);
        break;
    case TK_OROR:
    case TK_ANDAND: {
        EmitExpression(node->child[0], true);
        int32_t chain = 0xFFFF;
        // No DROP follows this jump, so LOGOR and LOGAND themselves have to keep the left value
        // when they jump and remove it when they go on to the right side. Both paths then meet
        // with one value.
        EmitChainedJump(kind == TK_OROR ? OP_LOGOR : OP_LOGAND, chain, ln);
        EmitExpression(node->child[1], true);
        PatchHere(chain);
        break;
    }
    case '?': {
        EmitExpression(node->child[0], true);
        int32_t otherwise = 0xFFFF;
        // The two branches each leave one value, and only one of them runs: without the J after
        // the first branch the second would push another value on top.
        EmitChainedJump(OP_JF, otherwise, ln);
        EmitExpression(node->child[1], true);
        int32_t end = 0xFFFF;
        EmitChainedJump(OP_J, end, ln);
        PatchHere(otherwise);
        EmitExpression(node->child[2], true);
        PatchHere(end);
        break;
    }
    case ',':
        EmitExpression(node->child[0], false);
        EmitExpression(node->child[1], keep);
        return;
    default:
        // Relies on the compound assignment tokens being numbered without a gap from TK_AND_ASSIGN
        // to TK_MOD_ASSIGN.
        if (kind >= TK_AND_ASSIGN && kind <= TK_MOD_ASSIGN) {
            EmitCompoundAssign(node, keep);
            return;
        }
        {
            const int op = BinaryOpcode(kind);
            if (op < 0)
                SyntaxError(QStringLiteral("??"));
            EmitExpression(node->child[0], true);
            EmitExpression(node->child[1], true);
            Emit(op, ln);
        }
        break;
    }
    if (!keep)
        Emit(OP_DROP, ln);
}

// Entries above target in statements_ are nested inside it; a jump across two with bodies there
// emits ENDWITH twice. withDepth_ stays as it is, because the code after the jump still belongs to
// those bodies.
void ESCompiler::EmitLeaveWiths(size_t target, int line)
{
    // A jump out of a with body leaves its scope-chain node as well.
    for (size_t j = target + 1; j < statements_.size(); ++j)
        if (statements_[j]->kind == TK_WITH)
            Emit(OP_ENDWITH, line);
}

void ESCompiler::EmitBreakContinue(ESNode* node)
{
    const int ln = node->line;
    const bool isBreak = node->kind == TK_BREAK;
    if (!node->name) {
        // Searched from the innermost statement outwards. A switch stops a break but not a
        // continue, which goes on to the loop around it.
        for (size_t i = statements_.size(); i-- > 0;) {
            ESNode* s = statements_[i];
            if (IsLoopKind(s->kind) || (isBreak && s->kind == TK_SWITCH)) {
                EmitLeaveWiths(i, ln);
                EmitChainedJump(OP_J, isBreak ? s->breakChain : s->continueChain, ln);
                return;
            }
        }
        if (isBreak)
            SyntaxError(QStringLiteral("'break' not in a 'for' or 'while' loop"));
        return;
    }
    for (size_t i = statements_.size(); i-- > 0;) {
        ESNode* s = statements_[i];
        if (s->kind != ND_LABEL || s->name != node->name)
            continue;
        if (!isBreak)
            SyntaxError(QStringLiteral("labeled 'continue' doesn't mark a loop"));
        ESNode* labelled = s->child[0];
        // Several labels may stand before one statement; the jump belongs to the statement behind
        // the last of them.
        while (labelled && labelled->kind == ND_LABEL)
            labelled = labelled->child[0];
        if (!labelled || labelled == node)
            continue;
        for (size_t j = i + 1; j < statements_.size(); ++j)
            if (statements_[j] == labelled) {
                EmitLeaveWiths(j, ln);
                // Uses the statement's own break chain, which EmitStatement patches to the point
                // right after it, so a labelled break also works for statements that are not
                // loops.
                EmitChainedJump(OP_J, labelled->breakChain, ln);
                return;
            }
    }
    SyntaxError(QStringLiteral("can't find label %1").arg(node->name->text));
}

// Emits one statement while it is on statements_, where break and continue look for their targets.
// With keep exactly one value is left, otherwise none.
void ESCompiler::EmitStatement(ESNode* node, bool keep)
{
    if (!node) {
        if (keep)
            Emit(OP_UNDEFINED, line);
        return;
    }
    if (node->kind == ';') {
        // Statement lists are long left-leaning chains: walk them with a
        // work list of their own instead of recursing.
        struct Frame {
            ESNode* node;
            int state;
        };
        std::vector<Frame> work{{node, 0}};
        statements_.push_back(node);
        while (!work.empty()) {
            // An index rather than a reference, because push_back below may move the frames.
            const size_t at = work.size() - 1;
            if (work[at].state < 2) {
                ESNode* child = work[at].node->child[work[at].state];
                // State is the next child to emit, 0 or 1; at 2 the node is finished. It has to
                // advance before a child frame is pushed, or the same child would be walked again.
                ++work[at].state;
                if (child && child->kind == ';') {
                    statements_.push_back(child);
                    work.push_back({child, 0});
                } else {
                    EmitStatement(child, false);
                }
            } else {
                // Done when the node's second child is finished, so a break to a labelled block
                // lands behind the whole block.
                PatchHere(work[at].node->breakChain);
                statements_.pop_back();
                work.pop_back();
            }
        }
        if (keep)
            Emit(OP_UNDEFINED, node->line);
        return;
    }
    statements_.push_back(node);
    EmitStatementBody(node, keep);
    PatchHere(node->breakChain);
    // Emitted after the break chain is patched, so that a path leaving through break also passes
    // this push.
    if (keep && IsStatementKind(node->kind))
        Emit(OP_UNDEFINED, node->line);
    statements_.pop_back();
}

void ESCompiler::EmitStatementBody(ESNode* node, bool keep)
{
    const int ln = node->line;
    switch (node->kind) {
    case TK_IF: {
        EmitExpression(node->child[0], true);
        int32_t otherwise = 0xFFFF;
        // JF consumes the condition. With an else branch the first branch ends in a J over it:
        // condition, JF else, then part, J end, else part.
        EmitChainedJump(OP_JF, otherwise, ln);
        EmitStatement(node->child[1], false);
        if (node->child[2]) {
            int32_t end = 0xFFFF;
            EmitChainedJump(OP_J, end, ln);
            PatchHere(otherwise);
            EmitStatement(node->child[2], false);
            PatchHere(end);
        } else {
            PatchHere(otherwise);
        }
        return;
    }
    case TK_WHILE: {
        const int top = code_->Length();
        EmitExpression(node->child[0], true);
        // The failing test shares the break chain, so it leaves the loop at the same point as a
        // break, which EmitStatement patches.
        EmitChainedJump(OP_JF, node->breakChain, ln);
        EmitStatement(node->child[1], false);
        EmitOp16(OP_J, top, ln);
        PatchChain(node->continueChain, top);
        return;
    }
    case TK_DO: {
        const int top = code_->Length();
        EmitStatement(node->child[0], false);
        EmitExpression(node->child[1], true);
        EmitOp16(OP_JT, top, ln);
        PatchChain(node->continueChain, top);
        return;
    }
    // The test is placed at the bottom: init, J test, body, update, test, jump back to body. Each
    // round then runs one jump instead of two, and the first J makes sure that the test comes
    // before the first round.
    case TK_FOR: {
        EmitExpression(node->child[0], false);
        int32_t toTest = 0xFFFF;
        EmitChainedJump(OP_J, toTest, ln);
        const int bodyStart = code_->Length();
        EmitStatement(node->child[3], false);
        const int update = code_->Length();
        EmitExpression(node->child[2], false);
        PatchHere(toTest);
        ESNode* cond = node->child[1];
        // A less-than test is joined with its jump in JLT; other tests need their value and a JT,
        // and a missing test jumps back unconditionally.
        if (cond && cond->kind == '<') {
            EmitExpression(cond->child[0], true);
            EmitExpression(cond->child[1], true);
            EmitOp16(OP_JLT, bodyStart, ln);
        } else if (cond) {
            EmitExpression(cond, true);
            EmitOp16(OP_JT, bodyStart, ln);
        } else {
            EmitOp16(OP_J, bodyStart, ln);
        }
        // A continue goes to the update, not to the test, so that the loop variable still
        // advances.
        PatchChain(node->continueChain, update);
        return;
    }
    case ND_FORIN: {
        // The enumeration is kept in a hidden variable of its own, so nested for-in loops do not
        // overwrite each other's and the stack stays free during the body.
        const ESName* hiddenName = ESMakeHiddenName();
        DeclareName(hiddenName, ES_DONTENUM | ES_DONTDELETE, false);
        ESNode* hidden = NewNode(TK_IDENT);
        hidden->name = hiddenName;
        ESNode* target = node->child[0];
        // A target that comes as an assignment is reduced to its left side, which receives the
        // names.
        if (target && target->kind == '=')
            target = target->child[0];
        EmitExpression(node->child[1], true);
        Emit(OP_ENUM, ln);
        EmitStore(hidden, ln);
        int32_t toTest = 0xFFFF;
        EmitChainedJump(OP_J, toTest, ln);
        const int bodyStart = code_->Length();
        // No load stands before this store: the value comes from NEXT, which has to leave it on
        // the stack when it jumps here.
        EmitStore(target, ln);
        EmitStatement(node->child[3], false);
        const int test = code_->Length();
        PatchHere(toTest);
        EmitLoad(hiddenName, ln);
        EmitOp16(OP_NEXT, bodyStart, ln);
        // A continue lands on the test, which loads the enumeration again and asks for the next
        // name.
        PatchChain(node->continueChain, test);
        return;
    }
    case TK_WITH:
        // The object is evaluated before the depth is raised, so names in it still resolve to
        // their slots, while those in the body go by name.
        EmitExpression(node->child[0], true);
        Emit(OP_WITH, ln);
        ++withDepth_;
        EmitStatement(node->child[1], false);
        --withDepth_;
        Emit(OP_ENDWITH, ln);
        return;
    case TK_RETURN:
        if (node->child[0]) {
            EmitExpression(node->child[0], true);
            Emit(OP_RET, ln);
        } else {
            Emit(OP_RETU, ln);
        }
        return;
    case TK_SWITCH: {
        std::vector<ESNode*> clauses;
        for (ESNode* c = node->child[2]; c; c = c->child[0])
            clauses.push_back(c);
        // The clauses hang together through child[0], starting from the end of the list; reversing
        // puts the tests and the bodies in source order, which falling through from one body to
        // the next depends on.
        std::reverse(clauses.begin(), clauses.end());
        EmitExpression(node->child[0], true);
        for (ESNode* c : clauses) {
            if (c->kind != TK_CASE)
                continue;
            // Each test compares a copy, because the switch value is needed again by the next
            // case. JT_DROP removes the original on a match and the DROP after the last test does
            // so otherwise, so the bodies start with a clean stack level on both paths. The
            // clause's continueChain serves here as the list of jumps to its body.
            Emit(OP_DUP, c->line);
            EmitExpression(c->child[1], true);
            Emit(OP_IDENTITY, c->line);
            EmitChainedJump(OP_JT_DROP, c->continueChain, c->line);
        }
        Emit(OP_DROP, ln);
        int32_t noDefault = 0xFFFF;
        // Without a match control goes to the default clause wherever it stands among the cases,
        // or behind the last body when there is none.
        EmitChainedJump(OP_J, node->child[1] ? node->child[1]->continueChain : noDefault, ln);
        for (ESNode* c : clauses) {
            PatchHere(c->continueChain);
            EmitStatement(c->child[2], false);
        }
        if (!node->child[1])
            PatchHere(noDefault);
        return;
    }
    case ND_LABEL:
        EmitStatement(node->child[0], false);
        return;
    case TK_BREAK:
    case TK_CONTINUE:
        EmitBreakContinue(node);
        return;
    default:
        EmitExpression(node, keep);
        return;
    }
}

// Generates one function body, in two passes when needed. Whether variables need the M forms may
// turn out in the middle of the body, after short forms were already emitted, so the code is
// thrown away and generated again with the flags known from the start.
void ESCompiler::CompileFunctionBody(ESNode* fn)
{
    currentFunction_ = fn;
    code_ = fn->code;
    // Reset for each body, since a compile that was ended by an exception leaves the depth and the
    // statement list as they were.
    withDepth_ = 0;
    statements_.clear();
    pass_ = 1;
    EmitStatement(fn->child[0], false);
    // Catches the path that runs off the end of the body without a return.
    Emit(OP_RETU, line);
    if (code_->needsActivation || code_->argumentsPrologue) {
        ResetChains(fn->child[0]);
        // Bytes and lines are cleared together, as they run in parallel, one line entry per byte.
        // Names and constants stay: pass 2 uses the slots and indexes that are already handed out.
        code_->bytes.clear();
        code_->lines.clear();
        pass_ = 2;
        if (code_->argumentsPrologue)
            EmitArgumentsPrologue();
        EmitStatement(fn->child[0], false);
        Emit(OP_RETU, line);
    }
    pass_ = 1;
}

void ESCompiler::CompilePendingFunctions()
{
    // Bodies may add functions of their own while they compile (never: all
    // were parsed before), so walk by index.
    for (size_t i = 0; i < pending_.size(); ++i)
        CompileFunctionBody(pending_[i]);
    pending_.clear();
}

void ESCompiler::ClearPending()
{
    pending_.clear();
}

// Compiles the top level: parse, then the function bodies, then the statements. The caller owns
// the result; until the release the pointer frees it when an error is thrown. One pass is enough,
// because outside a function names resolve to global slots or by name, and neither depends on the
// activation flag.
ESCode* ESCompiler::CompileProgram()
{
    currentFunction_ = nullptr;
    std::unique_ptr<ESCode> program(new ESCode);
    code_ = program.get();
    ESNode* root = ParseStatementList(TK_EOF);
    // Works on the functions' own code objects and moves code_ and currentFunction_ with them, so
    // both are set back to the program afterwards.
    CompilePendingFunctions();
    currentFunction_ = nullptr;
    code_ = program.get();
    withDepth_ = 0;
    statements_.clear();
    pass_ = 1;
    ESNode* node = root;
    while (node && node->kind == ';') {
        EmitStatement(node->child[0], false);
        node = node->child[1];
    }
    // What stands after the chain of list nodes is emitted with keep, so its value becomes the
    // result of the program; when nothing is left, UNDEFINED is pushed for RET.
    EmitStatement(node, true);
    Emit(OP_RET, line);
    return program.release();
}

// Builds a function object from separate parameter and body texts. The texts are parsed as two
// sources, each of which has to end cleanly, so a parameter text cannot run on into the body.
ESObject* ESCompiler::CompileFunction(const QString& parameters, const QString& body)
{
    // The code object in use is saved and put back at the end, so the member does not point at the
    // new function's code after the return.
    ESCode* previous = code_;
    std::unique_ptr<ESCode> code(new ESCode);
    code_ = code.get();
    ESNode* fn = NewNode(TK_FUNCTION);
    fn->line = 0;
    fn->code = code.get();
    currentFunction_ = fn;
    SetSource(parameters);
    if (!parameters.isEmpty()) {
        ParseParameters();
        Expect(TK_EOF);
    }
    SetSource(body);
    functionDepth_ = 1;
    ESNode* list = ParseStatementList(TK_EOF);
    functionDepth_ = 0;
    Expect(TK_EOF);
    fn->child[0] = list;
    CompilePendingFunctions();
    currentFunction_ = fn;
    code_ = code.get();
    withDepth_ = 0;
    statements_.clear();
    pass_ = 1;
    EmitStatement(list, false);
    // The first pass serves here to find names and flags; its code is dropped and generated anew
    // in every case, unlike in CompileFunctionBody.
    code_->bytes.clear();
    code_->lines.clear();
    ResetChains(list);
    pass_ = 2;
    if (code_->argumentsPrologue)
        EmitArgumentsPrologue();
    EmitStatement(list, false);
    Emit(OP_RETU, line);
    pass_ = 1;

    ESObject* f = cx_->AllocObject();
    f->cls = cx_->functionClass;
    f->prototype = cx_->functionPrototype;
    auto* closure = new ESClosure;
    // The counts are copied after both passes, because generating code can still add locals for
    // for-in loops and computed callees.
    closure->parameterCount = code->parameterCount;
    closure->localCount = code->localCount;
    // From here the closure owns the code; an error thrown earlier frees it through the unique
    // pointer.
    closure->code = code.release();
    // The function closes over the scope chain that is current at this call.
    closure->scope = cx_->scopeChain;
    f->call = closure;
    f->construct = closure;
    f->primitive = ESValue::Name(ESInternName(QStringLiteral("anonymous")));
    cx_->PutProperty(f, ESNames().length, ESValue::Number(closure->parameterCount));
    // The new function gets a fresh prototype object whose constructor points back at it, as an
    // ordinary script function has.
    ESObject* proto = cx_->ObjectFromValue(0, nullptr);
    cx_->PutProperty(f, ESNames().prototype, ESValue::Object(proto));
    cx_->PutProperty(proto, ESNames().constructor, ESValue::Object(f));
    code_ = previous;
    currentFunction_ = nullptr;
    return f;
}
