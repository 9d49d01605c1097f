#pragma once
// The working state of operator evaluation shared by the value operators
// and the object-selecting ones: the operand slots of the evaluation running
// on this thread, the operand checks, operand reads and the error text.
#include "symbols/CSymbol.h"
#include "symbols/ExpressionEvaluator.h"
#include "symbols/ExpressionOperator.h"

// The evaluator walking a tree on this thread. Outside an evaluation (a
// caller that runs an operator on its own) a spare one of the thread's.
ExpressionEvaluator& RunningEvaluator();

CSymbol& LeftOperand();
CSymbol& RightOperand();
CSymbol& ResultOperand();

// Sets the failing operand (0 left, 1 right) first; false for an invalid
// operand or one whose type does not suit the operator's kind.
bool CheckLeftOperandType(CExpressionOperator& op, U32 kind);
bool CheckRightOperandType(CExpressionOperator& op, U32 kind, const CSymbol& operand);
// Reads the operand's value into the slot when it holds neither value nor
// constant bytes; -1 for an invalid operand.
int ReadOperandValue(CExpressionOperator& op, CSymbol& operand, int index);
// The operand holds neither value nor constant bytes yet.
bool OperandNeedsRead(const CSymbol& operand);
// 0 with the result in ResultOperand, or -2 wrong type, -3 invalid value,
// -5 a failed read, -1 anything else.
int EvaluateOperator(CExpressionOperator& op);
QString FormatOperatorError(const CExpressionOperator& op, int code);

// An operand's value as a double: an integer (or pointer) converted by its
// signedness, a floating value as it is.
double OperandFloatingValue(const CSymbol& operand, bool* ok);
// The bytes of a float (single) or a double holding the value.
QByteArray FloatingBytes(double value, bool single);

// A location of one piece: an address, a constant value or a place in the
// parent, of size bytes.
ELF_SYM_LOC OnePieceLocation(U32 kind, U64 addressOrValue, U64 size);

// The object-selecting operators.
int EvaluateAddressOf(CExpressionOperator& op);
int EvaluateDereference(CExpressionOperator& op);
int EvaluateArrow(CExpressionOperator& op);
int EvaluateDot(CExpressionOperator& op);
int EvaluateIndex(CExpressionOperator& op);
int EvaluateCast(CExpressionOperator& op);
int EvaluateScope(CExpressionOperator& op);
