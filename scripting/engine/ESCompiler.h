// The script compiler: lexer, recursive-descent parser and code generator
// of one compilation.
#pragma once

#include "scripting/engine/ESCode.h"
#include "scripting/engine/ESValue.h"

#include <QMap>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class ESContext;

// Token and node kinds beyond the one-character tokens (1-127).
enum ESToken : int32_t {
    TK_EOF = 128,
    TK_AND_ASSIGN = 129, TK_OR_ASSIGN, TK_XOR_ASSIGN, TK_SHL_ASSIGN, TK_SHR_ASSIGN, TK_USHR_ASSIGN,
    TK_ADD_ASSIGN, TK_SUB_ASSIGN, TK_MUL_ASSIGN, TK_DIV_ASSIGN, TK_MOD_ASSIGN,
    TK_OROR = 140, TK_ANDAND, TK_IDENTITY, TK_NIDENTITY, TK_EQ, TK_NE, TK_LE, TK_GE, TK_SHL, TK_SHR, TK_USHR,
    TK_INC = 151, TK_DEC,
    TK_NUMBER = 153,
    TK_IDENT = 159,
    TK_STRING = 161,
    TK_THIS = 162, TK_TYPEOF, TK_DELETE, TK_VOID, TK_WHILE, TK_FOR, TK_BREAK, TK_CONTINUE, TK_WITH, TK_RETURN,
    TK_FUNCTION, TK_VAR, TK_IF, TK_ELSE, TK_IN, TK_NEW, TK_CASE, TK_DEFAULT, TK_SWITCH,
    TK_TRUE = 181, TK_FALSE, TK_NULL,
    ND_POSTINC = 186, ND_POSTDEC, ND_NEG, ND_POS, ND_CALL, ND_NEWCALL, ND_FORIN, ND_FORVAR, ND_FORVARIN,
    ND_ARRAYINIT, ND_OBJECTINIT, ND_HOLE, ND_LABEL,
    TK_CATCH = 199, TK_CLASS, TK_CONST, TK_DEBUGGER, TK_DO, TK_ENUM, TK_EXPORT, TK_EXTENDS, TK_FINALLY,
    TK_IMPORT, TK_SUPER, TK_THROW, TK_TRY,
};

QString ESTokenName(int kind);
const ESName* ESMakeHiddenName();

struct ESNode {
    int32_t breakChain = 0xFFFF;
    int32_t continueChain = 0xFFFF;
    int32_t kind = 0;
    double number = 0;
    const ESName* name = nullptr;
    int32_t closureIndex = 0;
    ESNode* child[4] = {nullptr, nullptr, nullptr, nullptr};
    ESNode* enclosing = nullptr;
    ESCode* code = nullptr;
    int32_t line = 0;
    // Nesting below this node, counting chain links once: bounds the
    // recursion of the code generator.
    int32_t depth = 1;
};

class ESCompiler {
public:
    explicit ESCompiler(ESContext* cx);
    ~ESCompiler();

    void SetSource(const QString& text);
    int Scan();
    int PeekToken();
    [[noreturn]] void SyntaxError(const QString& message);

    ESCode* CompileProgram();
    ESObject* CompileFunction(const QString& parameters, const QString& body);
    void ClearPending();

    // Lexer state.
    int tokenValue = 0;
    bool newline = false;
    int line = 1;

private:
    friend struct ESCompilerTest;
    // Lexer.
    int ScanToken();
    int ScanTokenText();
    int ScanNumber(QChar first);
    int ScanString(QChar quote);
    int ScanEscape();
    int AddNumberConstant(double value);
    bool LabelFollows();
    uint32_t ClassOf(int pos) const;

    // Parser.
    ESNode* NewNode(int kind, ESNode* a = nullptr, ESNode* b = nullptr, ESNode* c = nullptr, ESNode* d = nullptr);
    ESNode* ChainLink(int kind, ESNode* previous, ESNode* item);
    void Expect(int kind);
    ESNode* ParseStatementList(int terminator);
    ESNode* ParseBlock();
    ESNode* ParseStatement();
    void ExpectSemicolon();
    ESNode* ParseVarList();
    ESNode* ParseExpression();
    ESNode* ParseAssignment();
    ESNode* ParseConditional();
    ESNode* ParseLogicalOr();
    ESNode* ParseLogicalAnd();
    ESNode* ParseBinary(int level);
    ESNode* ParseUnary();
    ESNode* ParsePostfix();
    ESNode* ParseMember();
    ESNode* ParsePrimary();
    ESNode* ParseArguments();
    ESNode* ParseOptionalExpression();
    ESNode* ParseFunction(bool nameOptional);
    void ParseParameters();
    ESNode* ParseSwitch();
    ESNode* ParseFor();
    void EnterNesting();

    // Code generator.
    struct Resolved {
        enum Kind { Global, Argument, Local, ByName } kind;
        int slot;
    };
    Resolved ResolveName(const ESName* name);
    void DeclareName(const ESName* name, uint64_t attributes, bool renameOld);
    void SetNeedsActivationOutward(ESNode* from);
    void CompilePendingFunctions();
    void CompileFunctionBody(ESNode* function);
    void EmitExpression(ESNode* node, bool keep);
    void EmitStatement(ESNode* node, bool keep);
    void EmitStatementBody(ESNode* node, bool keep);
    void EmitStore(ESNode* target, int line);
    void EmitMember(ESNode* target, int fieldOp, int indexOp, int line);
    void EmitObjectAndKey(ESNode* target, int line);
    void EmitArgumentsPrologue();
    void EmitLoad(const ESName* name, int line);
    void EmitCompoundAssign(ESNode* node, bool keep);
    void EmitIncDec(ESNode* node, bool keep);
    void EmitDelete(ESNode* node, bool keep);
    void EmitCall(ESNode* node, bool keep);
    void EmitBreakContinue(ESNode* node);
    void EmitLeaveWiths(size_t target, int line);
    void Emit(int op, int line)
    {
        code_->Emit(uint8_t(op), line);
        if (++emittedUncounted_ == kEmitCountStep)
            CountEmitted();
    }
    // The compiler's own memory (its tree and the code it emits) counts
    // against the engine's cap like the rest: a huge program is refused
    // with "out of memory" instead of taking the machine's memory.
    void CountCompilerBytes(size_t bytes);
    void CountEmitted();
    static constexpr size_t kEmitCountStep = 64 * 1024;
    void EmitOp16(int op, int value, int line);
    void EmitOp16x2(int op, int first, int second, int line);
    void EmitChainedJump(int op, int32_t& chain, int line);
    void PatchChain(int32_t head, int target);
    void PatchHere(int32_t& chain) { PatchChain(chain, code_->Length()); }
    // The value when it fits a 16-bit operand of the opcode; otherwise the
    // compilation stops with a text that says which limit the program
    // passed. A count is the second operand of calls (or the element
    // count of literals).
    int CheckedOperand(int op, int value, bool count);
    // The name a number stands for as a property key in the source.
    const ESName* NumberKeyName(double number);
    int NameOperand(const ESName* name);
    static void ResetChains(ESNode* node);

    ESContext* cx_;
    QString source_;
    int length_ = 0;
    int position_ = 0;
    int pushedBack_ = -1;
    QMap<QString, int> keywords_;
    uint32_t classes_[256];

    int functionDepth_ = 0;
    int nesting_ = 0;
    ESNode* currentFunction_ = nullptr;
    ESCode* code_ = nullptr;
    std::vector<std::pair<ESNode*, ESCode*>> saved_;

    int pass_ = 1;
    int withDepth_ = 0;
    std::vector<ESNode*> statements_; // innermost last
    std::vector<ESNode*> pending_;
    // Every node of the compilation, in blocks, freed with the compiler.
    std::vector<std::unique_ptr<ESNode[]>> nodeBlocks_;
    size_t nodesInBlock_ = 0;
    std::unique_ptr<ESCode> scratch_;
    std::unordered_map<const ESCode*, std::unordered_map<uint64_t, int>> numberIndex_;
    std::unordered_map<const ESCode*, std::unordered_map<const ESName*, int>> nameIndex_;
    size_t countedBytes_ = 0;     // given back with the compiler
    size_t emittedUncounted_ = 0; // code bytes emitted since the last count
};
