# A test stand-in for a BIOS without the disk extensions, booted from a floppy: it moves itself
# to the top of conventional memory (taking 1 KB off the BIOS's memory size), hooks int 13h so
# that function 41h reports no extensions and function 42h fails for the sector at LBA 2048 (the
# first sector of the partition that examples/boot/mkdisk.sh makes), then starts the master boot
# record of BIOS drive 80h as the BIOS would. Our master boot record must then read that sector
# by cylinder, head and sector; the partition boot sector after it still has the extensions.
        .code16
        .set PART_START, 2048

        .text
        .globl _start
_start:
        ljmp $0x07C0, $1f               # offsets from 0, whatever segment the code runs in
1:      cli
        xorw %ax, %ax
        movw %ax, %ss
        movw $0x7C00, %sp
        movw %ax, %ds
        sti
        cld
        decw 0x413                      # 1 KB less conventional memory, ours at its top
        movw 0x413, %ax
        shlw $6, %ax
        movw %ax, %es
        pushw %cs
        popw %ds
        xorw %si, %si
        xorw %di, %di
        movw $256, %cx
        rep movsw
        xorw %ax, %ax
        movw %ax, %ds
        movl 0x13*4, %eax
        movl %eax, %es:old13
        movw $hook, 0x13*4
        movw %es, 0x13*4+2
        pushw %es
        pushw $moved
        lret

moved:                                  # the master boot record, read as the BIOS reads it
        xorw %ax, %ax
        movw %ax, %es
        movw $0x7C00, %bx
        movw $0x0201, %ax
        movw $0x0001, %cx
        movw $0x0080, %dx
        int $0x13
        jc moved
        ljmp $0, $0x7C00

hook:
        cmpb $0x41, %ah
        je refuse
        cmpb $0x42, %ah
        jne 1f
        cmpl $PART_START, 8(%si)        # DS:SI, the disk address packet
        je refuse
1:      ljmp *%cs:old13
refuse:
        movb $0x01, %ah                 # invalid function
        stc
        sti
        lret $2                         # the caller sees these flags

old13:  .long 0

        .org 510, 0
        .word 0xAA55
