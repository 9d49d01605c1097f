#pragma once
/*
 * The bits of INST_INFO.Flags: the one place that says what each bit means.
 * The core support plug-ins set them, the host (instruction cache, stepping,
 * call graph, code profile, timeline, disassembly export) tests them, and a
 * disassembly support script may hand back any combination.
 *
 * Several bits combine: a call is BRANCH | CALL, a plain jump BRANCH | JUMP,
 * a return BRANCH | RETURN | NO_FALLTHROUGH. Plain C so that plug-ins written
 * in C can include it.
 */

/* Set by the host, never by a plug-in: the plug-in decoded the instruction
 * (its analysis answered 0). Cleared when it answered "not an instruction". */
#define INST_FLAG_DECODED 0x00000001u

/* The instruction may leave the straight line: branch, call, return or any
 * other write of the PC. Without INST_FLAG_CALL it ends a straight-line
 * range for stepping. */
#define INST_FLAG_BRANCH 0x00000002u

/* Raises an exception on purpose: SVC, BKPT, UDF, ECALL, EBREAK. */
#define INST_FLAG_EXCEPTION 0x00000004u

/* A branch that is neither a call nor a return (always with INST_FLAG_BRANCH). */
#define INST_FLAG_JUMP 0x00000008u

/* A call: the return address is kept (BL, BLX, JAL/JALR with a link register). */
#define INST_FLAG_CALL 0x00000010u

/* A return from a function or an exception (BX LR, POP {..,PC}, RET, MRET). */
#define INST_FLAG_RETURN 0x00000020u

/* The instruction reads or writes data at the address in AccessAddr, which
 * decoding alone could tell (PC-relative literal loads). Together with
 * INST_FLAG_BRANCH the branch target is the value stored there. */
#define INST_FLAG_DATA_ACCESS 0x00000040u

/* AccessAddr holds the branch target, known from the encoding alone. */
#define INST_FLAG_TARGET_KNOWN 0x00000080u

/* Resuming the target at this instruction first moves the PC past it
 * (an embedded breakpoint instruction would stop again at once). */
#define INST_FLAG_STEP_OVER 0x00000100u

/* Execution never continues with the next instruction (unconditional branch,
 * return, PC load). Ends a straight-line range; a function whose last
 * instruction has it does not fall into the next one. */
#define INST_FLAG_NO_FALLTHROUGH 0x00000200u

/* Does nothing: NOP, alignment filler. */
#define INST_FLAG_NOP 0x00000400u

/* Executes only when a condition holds: conditional branches, instructions
 * inside an IT block, conditional Arm instructions. */
#define INST_FLAG_CONDITIONAL 0x00000800u

/* Reads or writes memory at an address computed at run time (any load or
 * store not covered by INST_FLAG_DATA_ACCESS). */
#define INST_FLAG_MEMORY 0x00001000u

/* Writes the stack pointer with a value not taken from itself: a load, a
 * move, an address (`la sp, top` is auipc sp then addi sp, sp, lo). What it
 * writes is a new stack, not a frame on the current one, and a stack
 * adjustment right behind it completes that value. */
#define INST_FLAG_SETS_SP 0x00002000u

/* INST_INFO.Mode as the plug-ins report it: the instruction set. */
#define INST_MODE_THUMB 1u
#define INST_MODE_ARM 2u
#define INST_MODE_RISCV 3u
