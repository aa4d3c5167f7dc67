# int86x(IntNo, pInRegs, pOutRegs, pSegRegs) for the real-mode PC.
#
# The interrupt number is a run-time value, so the call goes through the interrupt vector table:
# the flags pushed and a far call to the vector do what INT n does. Interrupts 25h and 26h
# return with one extra flags word on the stack; restoring SP from the frame drops it. BP is not
# part of the register blocks, so the frame pointer is kept in a static word across the call
# (some BIOS services do not preserve BP). Not re-entrant, like everything in the system.
#
# Caller: g++ -m16 code, i386 cdecl: 32-bit return address, 32-bit arguments at 4(%esp)...,
# EBX/ESI/EDI/EBP and the segment registers preserved, result in AX (sign-extended to EAX).
# Layout of REGS: ax 0, bx 2, cx 4, dx 6, si 8, di 10, cflag 12, flags 14; SREGS: es 0, cs 2,
# ss 4, ds 6.

        .code16

        .bss
        .balign 2
int86x_frame:
        .skip 2

        .text
        .globl _ZN7korvane6int86xEsPNS_4REGSES1_PNS_5SREGSE
_ZN7korvane6int86xEsPNS_4REGSES1_PNS_5SREGSE:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        pushw %ds
        pushw %es
        movl %esp, %ebp                 # (%bp): es, 2: ds, 4..19: edi esi ebx ebp, 20: return
        movw %bp, int86x_frame

        movzbw 24(%bp), %bx             # IntNo
        shlw $2, %bx
        xorw %ax, %ax
        movw %ax, %es
        pushw %es:2(%bx)                # vector segment at -2(%bp)
        pushw %es:(%bx)                 # vector offset at -4(%bp)

        movw 36(%bp), %bx               # pSegRegs
        movw (%bx), %es
        pushw 6(%bx)                    # DS for the call
        movw 28(%bp), %si               # pInRegs
        pushw 8(%si)                    # SI for the call
        movw (%si), %ax
        movw 2(%si), %bx
        movw 4(%si), %cx
        movw 6(%si), %dx
        movw 10(%si), %di
        popw %si
        popw %ds
        pushfw
        cli
        lcallw *-4(%bp)

        movzwl %ss:int86x_frame, %ebp   # SS is the program's data segment; a BIOS may
                                        # leave the upper halves of 32-bit registers changed
        leaw -4(%bp), %sp
        pushfw                          # results of the interrupt, before DS is restored
        pushw %ds
        pushw %si
        pushw %di
        movw %ss, %si
        movw %si, %ds
        movw 32(%bp), %di               # pOutRegs
        movw %ax, (%di)
        movw %bx, 2(%di)
        movw %cx, 4(%di)
        movw %dx, 6(%di)
        popw 10(%di)
        popw 8(%di)
        movw 36(%bp), %bx               # pSegRegs
        popw 6(%bx)
        movw %es, (%bx)
        popw %cx
        movw %cx, 14(%di)
        andw $1, %cx
        movw %cx, 12(%di)
        movswl %ax, %eax

        movl %ebp, %esp
        popw %es
        popw %ds
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        retl

        .section .note.GNU-stack, "", @progbits
