# memcpy, memmove, memset and memcmp with C linkage for the real-mode PC. g++ emits calls to
# them for structure copies and clears even in freestanding code; the system's own routines
# (korvane::memcpy ...) stay in src/string. Every pointer is an offset in the data segment,
# DS = ES = SS; sizes fit 16 bits. i386 cdecl: 32-bit return address and argument slots.

        .code16

        .text
        .globl memcpy
memcpy:
        pushl %ebp
        movl %esp, %ebp
        pushl %esi
        pushl %edi
        movl 8(%bp), %edi
        movzwl 12(%bp), %esi
        movw 16(%bp), %cx
        movl %edi, %eax
        cld
        rep movsb
        popl %edi
        popl %esi
        popl %ebp
        retl

        .globl memmove
memmove:
        pushl %ebp
        movl %esp, %ebp
        pushl %esi
        pushl %edi
        movl 8(%bp), %edi
        movzwl 12(%bp), %esi
        movw 16(%bp), %cx
        movl %edi, %eax
        cmpw %si, %di
        jbe 1f
        addw %cx, %si                   # overlapping upwards: copy from the end
        addw %cx, %di
        decw %si
        decw %di
        std
        rep movsb
        cld
        jmp 2f
1:      cld
        rep movsb
2:      popl %edi
        popl %esi
        popl %ebp
        retl

        .globl memset
memset:
        pushl %ebp
        movl %esp, %ebp
        pushl %edi
        movl 8(%bp), %edi
        movb 12(%bp), %al
        movw 16(%bp), %cx
        cld
        rep stosb
        movl 8(%bp), %eax
        popl %edi
        popl %ebp
        retl

        .globl memcmp
memcmp:
        pushl %ebp
        movl %esp, %ebp
        pushl %esi
        pushl %edi
        movw 8(%bp), %si
        movw 12(%bp), %di
        movw 16(%bp), %cx
        xorl %eax, %eax
        jcxz 1f
        cld
        repe cmpsb
        je 1f
        movzbl -1(%si), %eax
        movzbl -1(%di), %ecx
        subl %ecx, %eax
1:      popl %edi
        popl %esi
        popl %ebp
        retl

        .section .note.GNU-stack, "", @progbits
