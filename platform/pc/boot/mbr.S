# Our master boot record: starts the active partition's boot sector, from a hard disk or a USB
# stick booted as one.
#
# Only bytes 0-439 are ours: the disk signature (440-445), the partition table (446-509) and the
# end marker stay the disk's own when the record is installed (examples/boot/mkdisk.sh).
#
# What it does: moves itself from 0000:7C00 to 0000:0600, finds the one active entry of the
# partition table, reads the partition's first sector to 0000:7C00 and jumps there with the boot
# drive in DL and DS:SI at the entry, as every master boot record does. A FAT partition's boot
# sector finds its volume by the hidden-sectors field of its BPB, which formatters do not always
# fill in (mkfs.fat --offset leaves it 0): for the FAT partition types, the copy in memory gets
# the partition's start there, the disk keeps its own.
#
# Reads go through the BIOS disk extensions (int 13h 42h) when the drive has them, else by
# cylinder, head and sector (int 13h 02h) with the drive's own geometry (int 13h 08h); three
# attempts per sector, with a reset of the drive between.
#
# Messages: "No active partition" (no entry marked 80h), "Bad partition table" (a status other
# than 00h and 80h, two active entries, or one starting at sector 0), "Disk error" (a read that
# fails, a sector beyond cylinder 1023 without the extensions), "No boot sector" (the sector
# lacks the AA55h end marker). A drive without the extensions is named on a line of its own,
# "No LBA", before the boot goes on by cylinder, head and sector: a partition boot sector that
# reads only through the extensions (ours) then stops with its "Disk error" under it, and the
# screen tells that cause from a damaged disk.

        .code16

        .set HERE,     0x0600           # where the record runs after moving itself
        .set TABLE,    HERE + 446
        .set BOOT,     0x7C00

        .set V_SPT,   -2                # sectors per track; 0 when the extensions are used
        .set V_HEADS, -4
        .set V_DRIVE, -6                # the BIOS drive we were started from (DL)
        .set VARS,     6

        .text
        .globl _start
_start:
        xorw %ax, %ax
        movw %ax, %ss                   # no interrupt before the next instruction
        movw $BOOT-VARS, %sp            # the variables sit between the stack and the sector
        movw %ax, %ds
        movw %ax, %es
        cld
        movw $BOOT, %si
        movw $HERE, %di
        movw $256, %cx
        rep movsw
        ljmp $0, $moved

moved:
        movw $BOOT, %bp
        movw $TABLE, %bx                # each entry: 00h, or 80h for the active one
        xorw %si, %si
        movb $4, %cl
1:      movb (%bx), %al
        testb %al, %al
        jz 2f
        cmpb $0x80, %al
        jne bad_table
        testw %si, %si
        jnz bad_table
        movw %bx, %si
2:      addw $16, %bx
        loop 1b
        testw %si, %si
        jz no_active
        cmpl $0, 8(%si)                 # the partition's first sector
        je bad_table

        call disk_setup
        movl 8(%si), %eax
        pushw $BOOT/16
        popw %es
        movw $1, %cx
        call read
        cmpw $0xAA55, BOOT+510
        jne no_boot

        pushw %ds
        popw %es
        movb 4(%si), %al                # FAT12, FAT16, FAT32 (CHS and LBA) partitions
        movw $fat_types, %di
        movb $6, %cl
        repne scasb
        jne 3f
        movl 8(%si), %eax
        movl %eax, BOOT+0x1C            # the BPB's hidden sectors
3:      movb V_DRIVE(%bp), %dl
        ljmp $0, $BOOT

no_active:
        movw $msg_no_active, %si
        jmp say
bad_table:
        movw $msg_bad_table, %si
        jmp say
no_boot:
        movw $msg_no_boot, %si
        jmp say
disk_error:
        movw $msg_error, %si
        jmp say

# Remembers the drive in DL and asks it for the extensions (function 41h); a drive without them
# reports its geometry (function 08h), which the CHS reads need.
disk_setup:
        movb %dl, V_DRIVE(%bp)
        movb $0x41, %ah
        movw $0x55AA, %bx
        int $0x13
        jc 1f
        cmpw $0xAA55, %bx
        jne 1f
        andw $0, V_SPT(%bp)
        testb $1, %cl                   # the packet calls 42h and 43h
        jnz 2f
1:      pushw %si                       # a boot sector that needs them will stop: say why first
        movw $msg_no_ext, %si
        call print
        popw %si
        movb $0x08, %ah
        movb V_DRIVE(%bp), %dl
        int $0x13
        jc disk_error
        andw $0x3F, %cx
        jz disk_error
        movw %cx, V_SPT(%bp)
        movzbw %dh, %dx
        incw %dx
        movw %dx, V_HEADS(%bp)
2:      ret

# Reads CX (> 0) sectors from the absolute sector EAX on to ES:0000 and returns ES past them.
# One sector per call, so that no transfer crosses a 64 KB boundary; three attempts each, with a
# reset of the drive between. A sector beyond cylinder 1023 without the extensions is an error.
read:
        pushal
read_sector:
        movw $3, %di
attempt:
        pushal
        movb V_DRIVE(%bp), %dl
        movzwl V_SPT(%bp), %ebx
        testw %bx, %bx
        jnz 1f
        pushl $0                        # the disk address packet: LBA (64 bits), buffer, count
        pushl %eax
        pushw %es
        pushw $0
        pushw $1
        pushw $0x10
        movw %sp, %si
        movb $0x42, %ah
        int $0x13
        lahf
        addw $16, %sp
        sahf
        jmp 2f
1:      xorl %edx, %edx
        divl %ebx                       # EAX = track, DX = sector - 1
        movw %dx, %cx
        incw %cx
        movzwl V_HEADS(%bp), %ebx
        xorw %dx, %dx
        divl %ebx                       # EAX = cylinder, DX = head
        cmpl $1023, %eax
        ja disk_error
        movb %al, %ch
        shlb $6, %ah
        orb %ah, %cl
        movb %dl, %dh
        movb V_DRIVE(%bp), %dl
        xorw %bx, %bx
        movw $0x0201, %ax
        int $0x13
2:      popal
        jnc 3f
        pushal
        xorw %ax, %ax
        movb V_DRIVE(%bp), %dl
        int $0x13
        popal
        decw %di
        jnz attempt
        jmp disk_error
3:      incl %eax
        movw %es, %dx
        addw $32, %dx
        movw %dx, %es
        loop read_sector
        popal
        ret

# Writes the zero-terminated text at SI and stops the machine.
say:    call print
1:      hlt
        jmp 1b

# Writes the zero-terminated text at SI; AX, BX and SI are lost.
print:  lodsb
        testb %al, %al
        jz 1f
        movb $0x0E, %ah
        xorw %bx, %bx
        int $0x10
        jmp print
1:      ret

fat_types:     .byte 0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E
msg_no_active: .asciz "No active partition"
msg_bad_table: .asciz "Bad partition table"
msg_no_boot:   .asciz "No boot sector"
msg_error:     .asciz "Disk error"
msg_no_ext:    .asciz "No LBA\r\n"

        .org 440, 0
