# movedata(SrcSeg, SrcOff, DstSeg, DstOff, Count): a forward byte copy between two far
# addresses, for the real-mode PC. The only routine that reaches outside the data segment.
# i386 cdecl from g++ -m16 code: 32-bit return address, each argument in a 32-bit slot.

        .code16

        .text
        .globl _ZN7korvane8movedataEttttt
_ZN7korvane8movedataEttttt:
        pushl %ebp
        movl %esp, %ebp
        pushl %esi
        pushl %edi
        pushw %ds
        pushw %es
        movw 8(%bp), %ax                # SrcSeg
        movw 12(%bp), %si               # SrcOff
        movw 16(%bp), %es               # DstSeg
        movw 20(%bp), %di               # DstOff
        movw 24(%bp), %cx               # Count
        movw %ax, %ds
        cld
        rep movsb
        popw %es
        popw %ds
        popl %edi
        popl %esi
        popl %ebp
        retl

        .section .note.GNU-stack, "", @progbits
