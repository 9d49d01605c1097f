/* IT blocks after 32-bit instructions whose second halfword could itself
 * begin a 32-bit instruction, halfwords that look like IT instructions but
 * are second halves, and a function that follows a literal word whose upper
 * halfword could begin a 32-bit instruction. */
    .syntax unified
    .thumb

    .section .text.it_edges, "ax"
    .globl it_edges
    .type it_edges, %function
    .thumb_func
it_edges:
    push {r4, lr}
    /* The second half of lsl.w (0xfc0e) looks like a 32-bit start. */
    lsl.w ip, r3, lr
    it cs
    orrcs.w ip, ip, #2
    /* Two calls: four such halfwords in a row before the IT. */
    bl it_edges_leaf
    bl it_edges_leaf
    ite eq
    addeq r3, #0x20
    lslne r3, r3, #1
    /* A halfword 0xbf08 ("it eq") that is the second half of a load; what
     * follows is in no IT block and sets the flags. */
    ldr.w fp, [r0, #0xf08]
    adds r0, #1
    lsls r1, r1, #2
    /* A full block of four mixing widths. */
    cmp r0, r1
    ittee gt
    movgt r0, r1
    addgt.w r0, r0, #0x1000
    movle.w r1, #0x2000
    suble r1, r1, r0
    /* A block whose last member leaves. */
    cmp r2, #0
    itt ne
    movne r0, #1
    popne {r4, pc}
    /* Calls again, then a block that starts right behind them. */
    bl it_edges_leaf
    it mi
    negmi r0, r0
    pop {r4, pc}
    .size it_edges, . - it_edges

    .section .text.it_edges_leaf, "ax"
    .globl it_edges_leaf
    .type it_edges_leaf, %function
    .thumb_func
it_edges_leaf:
    cmp r0, #0
    it lt
    rsblt r0, r0, #0
    bx lr
    .size it_edges_leaf, . - it_edges_leaf

    /* A literal word whose upper halfword (0xf000) could begin a 32-bit
     * instruction, right before a function that opens with a call and an
     * IT block. */
    .section .text.it_edges_after_data, "ax"
    .p2align 2
    .globl it_edges_word
    .type it_edges_word, %object
it_edges_word:
    .word 0xf0001234
    .size it_edges_word, 4
    .globl it_edges_after_data
    .type it_edges_after_data, %function
    .thumb_func
it_edges_after_data:
    bl it_edges_leaf
    it eq
    moveq r0, #1
    bx lr
    .size it_edges_after_data, . - it_edges_after_data
