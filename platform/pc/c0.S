# Start-up of KORVANE.EXE (entry at offset 0 of the first code segment).
#
# Memory: two code segments, the second following the first in the load module at the
# paragraph kv_code2_paras (a constant of the link, so found from CS without a relocation); one
# 64 KB data segment (initialised data, zero-initialised
# data up to _heapbase, the heap, and the stack at the very top) that is also the stack segment.
# The word after the first instruction's opcode is the executable's one relocation: the data
# segment's paragraph relative to the load module, to which DOS or our boot sector adds the load
# segment.
#
# Booted or hosted: our boot sector (platform/pc/boot/bootsect.S) leaves the 48-bit marker in SI
# (low word 4B56h), DI (middle word 524Fh) and BP (high word 4E41h); the values and the rules
# that read the marker, the boot sector's DriveNumber byte and the DOS environment live in
# src/startup/startup.{h,cpp}, which this code calls. Anything else is a start by DOS.
#
# Code compiled with g++ -m16 uses 32-bit addresses and 32-bit return addresses: ESP's upper half
# is cleared here once, and a zero double word at the very top keeps every later ESP below
# 10000h (real-mode pushes and pops change SP only), so stack addresses stay in the segment.

        .code16

        .set PSP_ENVIRONMENT, 0x2C
        .set BOOT_DRIVE_NUMBER, 0x7C24  # DriveNumber of the boot sector at 0000:7C00
        .set ENV_MAX_SCAN, 0x8000       # a DOS environment block holds at most 32 KB

        .section .text.c0, "ax", @progbits
        .globl _start
_start:
        cli
        .byte 0xB8                      # movw $imm16, %ax (the relocated word follows)
        .globl kv_dgroup_fixup
kv_dgroup_fixup:
        .word kv_dgroup_paras
        movw %ax, %ss
        xorl %esp, %esp                 # the top of the 64 KB segment
        movw %ax, %ds
        sti
        cld
        pushl $0
        movw %es, %bx                   # the program segment prefix of a DOS start
        movw %ax, %es                   # compiled code relies on ES = DS
        movw %cs, %cx                   # each code segment learns the other's paragraph
        movw %cx, %dx                   # (platform/pc/farcall.S)
        addw $kv_code2_paras, %cx
        movw %cx, %cs:kv_seg2_para
        movw %cx, %fs
        movw %dx, %fs:kv_seg1_para

        movzwl %bp, %eax
        pushl %eax
        movzwl %di, %eax
        pushl %eax
        movzwl %si, %eax
        pushl %eax
        calll _ZN7korvane12IsBootMarkerEttt
        addl $12, %esp
        testw %ax, %ax
        jz hosted

        xorw %ax, %ax                   # booted: the boot drive from the boot sector
        movw %ax, %fs
        movzbl %fs:BOOT_DRIVE_NUMBER, %eax
        pushl %eax
        calll _ZN7korvane27BootDiskHintFromDriveNumberEh
        addl $4, %esp
        jmp store_hint

hosted:
        movw $0, _ZN7korvane20IsLoadedByBootsectorE
        movb $0x0D, %ah                 # DOS disk reset
        int $0x21
        movw %bx, %fs
        pushl $ENV_MAX_SCAN
        movzwl %fs:PSP_ENVIRONMENT, %eax
        pushl %eax
        calll _ZN7korvane27BootDiskHintFromEnvironmentEtt
        addl $8, %esp

store_hint:
        movw %ax, _ZN7korvane15FATBootDiskHintE
        calll _ZN7korvane4mainEv
        pushl %eax                      # the session's status, DOS's return code
        calll _ZN7korvane15_atexitIteratorEv
        popl %eax
        cmpw $0, _ZN7korvane20IsLoadedByBootsectorE
        je to_dos
        sti
halt:   hlt
        jmp halt
to_dos:
        movb $0x4C, %ah                 # terminate with the code in AL
        int $0x21
        jmp halt

        .section .note.GNU-stack, "", @progbits
