# Calls between KORVANE.EXE's two code segments, shared by every generated thunk.
#
# The first code segment (the shell, the C library, the binding, the BIOS layer) starts at the
# load module; the second (the engine) follows it at a paragraph boundary. Both are linked at
# offset 0 of their own segment, so a near address is an offset in the segment of the code that
# holds it.
#
# A thunk (made by segsplit.py from crossings.txt) stands under a function's name in the segment
# of its callers and loads the offset of the real function in the other segment into AX:
#
#     caller:  calll f             f (thunk): movw $body, %ax ; jmp kv_to_seg2
#
# kv_to_segN moves the caller's 4-byte near return address from the stack onto a small stack of
# its own (below) and jumps far to kv_call_segN in the other segment, which near-calls
# the body. The body therefore finds its arguments exactly where a direct call puts them, and a
# body that returns a record through a hidden pointer pops that pointer itself (ret $4) as it
# does for a direct call. kv_call_segN then jumps far back to kv_back_segM, which pushes the saved
# return address and returns near. Only ECX and AX are used on the way in (the i386 convention
# lets a callee change EAX, ECX and EDX; nothing is passed in them), only ECX on the way out
# (EDX:EAX hold the result), so EBX, ESI, EDI and EBP reach the body and the caller unchanged.
#
# The saved return addresses nest (the engine calls the BIOS layer back while the shell's call
# into it is under way, and so on). Each segment keeps the return addresses of the calls that
# leave it, KV_FAR_DEPTH at most, and the other segment's paragraph, in a few words of its own
# code segment (written through CS), so the data segment gives the heap every byte it had. A
# crossing that finds its stack full stops the program with a message instead of writing past it.
# The start-up fills in the paragraphs: kv_seg2_para in the first segment, kv_seg1_para in the
# second.

        .code16

        .set KV_FAR_DEPTH, 8

.macro CROSSING here, there, heresec, theresec
        .section \heresec\().kvfar.state, "ax", @progbits
        .balign 4
kv_far\here\()_returns:
        .skip 4 * KV_FAR_DEPTH
kv_far\here\()_returns_end:
kv_far\here\()_top:
        .word kv_far\here\()_returns
        .globl kv_seg\there\()_para
kv_seg\there\()_para:
        .word 0

# kv_to_seg<there>, in segment <here>: the caller's return address onto the stack above, then on
# to kv_call_seg<there>.
        .section \heresec\().kvfar.to, "ax", @progbits
        .globl kv_to_seg\there
kv_to_seg\there:
        movzwl %cs:kv_far\here\()_top, %ecx
        cmpw $kv_far\here\()_returns_end, %cx
        jae kv_far\here\()_full
        popl %cs:(%ecx)
        addw $4, %cs:kv_far\here\()_top
        pushw %cs:kv_seg\there\()_para
        pushw $kv_call_seg\there
        lretw

# kv_call_seg<there>, in segment <there>: the body at AX, then back to kv_back_seg<here>.
        .section \theresec\().kvfar.call, "ax", @progbits
kv_call_seg\there:
        movzwl %ax, %eax
        calll *%eax
        pushw %cs:kv_seg\here\()_para
        pushw $kv_back_seg\here
        lretw

        .section \heresec\().kvfar.back, "ax", @progbits
kv_back_seg\here:
        subw $4, %cs:kv_far\here\()_top
        movzwl %cs:kv_far\here\()_top, %ecx
        pushl %cs:(%ecx)
        retl
.endm

        CROSSING 1, 2, .text, .kvseg2.text
        CROSSING 2, 1, .kvseg2.text, .text

# More crossings under way than a stack above holds: a fault of the program, not of a disk.
        .section .kvseg2.text.kvfar.full, "ax", @progbits
kv_far2_full:
        pushw %cs:kv_seg1_para
        pushw $kv_far1_full
        lretw

        .section .text.kvfar.full, "ax", @progbits
kv_far1_full:
        movw $kv_far_message, %si
        cld
1:      lodsb %cs:(%si)
        testb %al, %al
        jz 2f
        movb $0x0E, %ah
        xorw %bx, %bx
        int $0x10
        jmp 1b
2:      sti                             # the BIOS may still have output to finish
        hlt
        jmp 2b
kv_far_message:
        .asciz "\r\nFar calls nested too deep\r\n"

        .section .note.GNU-stack, "", @progbits
