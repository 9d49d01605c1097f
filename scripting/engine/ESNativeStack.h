#pragma once
// Whether this thread's native stack is near its end. Every script call is
// a native recursion of the interpreter: the value stack bounds how deep a
// script goes, not how many bytes each level takes, which grows in an
// instrumented build and can meet a thread started with a small stack.
bool ESNativeStackLow();
