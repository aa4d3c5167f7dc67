# SCRDUMP.COM, a test fixture for DOS: writes the text of the 80x25 screen (video memory at
# B800:0000, attributes left out) to standard output, one line of 80 characters and CR LF per
# row, so that a batch file can keep what a program showed before it returned to DOS.
        .code16
        .text
        .globl _start
_start:
        cld
        movw $buf, %di                  # a .COM program: CS = DS = ES
        pushw %ds
        pushw $0xB800
        popw %ds
        xorw %si, %si
        movw $25, %dx
1:      movw $80, %cx
2:      lodsw
        stosb
        loop 2b
        movw $0x0A0D, %ax
        stosw
        decw %dx
        jnz 1b
        popw %ds
        movb $0x40, %ah
        movw $1, %bx
        movw $25*82, %cx
        movw $buf, %dx
        int $0x21
        movw $0x4C00, %ax
        int $0x21
buf:
