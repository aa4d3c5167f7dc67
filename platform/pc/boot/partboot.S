# Our partition boot sector for FAT volumes on hard disks and USB sticks: starts KORVANE.EXE with
# no operating system. Built twice from this source: for FAT16 (code from byte 62) and, with
# KV_FAT32, for FAT32 (code from byte 90). Bytes 3 up to the code are the volume's BPB and stay
# the disk's own when the sector is installed (examples/boot/mkdisk.sh).
#
# What it does: finds the volume where its BPB puts it (the hidden sectors are the volume's first
# sector on the drive), finds KORVANE.EXE in the root directory, loads the whole file by its
# chain at 1000:0000, applies the executable's one relocation and jumps to the entry with the
# marker of a booted start in SI, DI and BP (0x4B56, 0x524F, 0x4E41, as src/startup/startup.h
# has them). It stays at 0000:7C00 with the boot drive (DL at entry) in the byte at 7C24h, where
# the start-up reads it: FAT16's DriveNumber field, and on FAT32 a field read before that.
#
# Reads go through the BIOS disk extensions (int 13h 42h), which every BIOS that boots a hard
# disk or a USB stick of this century has; without them the first read fails ("Disk error").
# The master boot record (mbr.S) also reads by cylinder, head and sector.
#
# Damaged disks: zero sectors per cluster, a volume smaller than its FATs, a cluster outside the
# data area, a chain shorter than the file (on FAT32: any entry that is no cluster of the data
# area ends the chain), a file that is empty, above 128 KB or no MZ executable, and a read that
# fails all end in "Disk error"; on FAT16 also sectors other than 512 bytes, no reserved sector,
# a cluster count that is no FAT16's and a FAT entry beyond the FAT. The FAT32 sector has no room
# left for those four checks: there such a BPB reads wrong sectors of the drive (never writes),
# which ends in one of the messages. Every walk is bounded: the root directory by its first
# 64 KB (2048 entries), a file's chain by the file's size. The sector is full to the byte.

        .code16

        .set BPB_BPS,     0x0B          # offsets from BP = 7C00h
        .set BPB_SPC,     0x0D
        .set BPB_RSVD,    0x0E
        .set BPB_NFATS,   0x10
        .set BPB_ROOTENT, 0x11
        .set BPB_TOT16,   0x13
        .set BPB_SPF16,   0x16
        .set BPB_HIDDEN,  0x1C
        .set BPB_TOT32,   0x20
        .set BPB_SPF32,   0x24
        .set BPB_ROOTCLUS, 0x2C

# The variables live in fields of the sector's copy in memory that the loader does not need: the
# OEM name, the serial number and the volume label (the disk keeps its own).
        .set V_DRIVE, 0x24              # the boot drive, where the start-up looks for it
        .set V_FAT,   0x03              # the first FAT's first sector on the drive
        .set V_DATA,  0x07              # cluster 2's first sector on the drive
#if KV_FAT32
        .set V_CLUS,  0x43              # clusters in the data area
        .set V_LEFT,  0x47              # sectors still to read
#else
        .set V_CLUS,  0x27
        .set V_LEFT,  0x2B
#endif

        .set FAT_BUF,  0x0500           # one FAT sector
        .set ROOT_SEG, 0x5000           # the root directory's first 64 KB
        .set LOAD_SEG, 0x1000

        .text
        .globl _start
_start:
        jmp start
        nop
        .ascii "KORVANE "
        # A BPB for a 64 MB disk, so that the file assembles to a whole sector; the disk's own
        # replaces it when the sector is installed.
        .word 512                       # bytes per sector
#if KV_FAT32
        .byte 1                         # sectors per cluster
        .word 32                        # reserved sectors
        .byte 2                         # FATs
        .word 0                         # root entries
        .word 0                         # total sectors (16-bit)
        .byte 0xF8                      # media
        .word 0                         # sectors per FAT (16-bit)
        .word 32                        # sectors per track
        .word 8                         # heads
        .long 2048                      # hidden sectors
        .long 129024                    # total sectors (32-bit)
        .long 1000                      # sectors per FAT
        .word 0                         # FAT flags
        .word 0                         # version
        .long 2                         # root directory cluster
        .word 1                         # FSInfo sector
        .word 6                         # backup boot sector
        .fill 12, 1, 0
        .byte 0x80                      # drive number
        .byte 0
        .byte 0x29                      # extended boot signature
        .long 0x4B564F52                # serial number
        .ascii "NO NAME    "
        .ascii "FAT32   "
#else
        .byte 4                         # sectors per cluster
        .word 4                         # reserved sectors
        .byte 2                         # FATs
        .word 512                       # root entries
        .word 0                         # total sectors (16-bit)
        .byte 0xF8                      # media
        .word 126                       # sectors per FAT
        .word 32                        # sectors per track
        .word 8                         # heads
        .long 2048                      # hidden sectors
        .long 129024                    # total sectors (32-bit)
        .byte 0x80                      # drive number
        .byte 0
        .byte 0x29                      # extended boot signature
        .long 0x4B564F52                # serial number
        .ascii "NO NAME    "
        .ascii "FAT16   "
#endif

start:
        xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %ss                   # no interrupt before the next instruction
        movw $0x7C00, %sp
        movw %sp, %bp
        cld

# The volume's layout, from its BPB.
#if KV_FAT32
        movl BPB_SPF32(%bp), %eax
        movb %dl, V_DRIVE(%bp)          # over SPF32's low byte, read just now
        movzbl BPB_NFATS(%bp), %edx
        mull %edx
        jc disk_error
#else
        movb %dl, V_DRIVE(%bp)
        cmpw $512, BPB_BPS(%bp)         # sectors of 512 bytes, FATs after the boot sector
        jne disk_error
        movzbw BPB_NFATS(%bp), %ax
        mulw BPB_SPF16(%bp)
        pushw %dx
        pushw %ax
        popl %eax
        movzwl BPB_RSVD(%bp), %ebx
        testw %bx, %bx
        jz disk_error
#endif
        movzbl BPB_SPC(%bp), %ecx
        jcxz disk_error                 # clusters of at least one sector
#if KV_FAT32
        movzwl BPB_RSVD(%bp), %ebx
#endif
        movl BPB_HIDDEN(%bp), %edx
        addl %edx, %ebx
        movl %ebx, V_FAT(%bp)
        addl %ebx, %eax                 # the sector after the FATs
#if !KV_FAT32
        pushl %eax                      # the fixed root directory's first sector
        movzwl BPB_ROOTENT(%bp), %ebx
        addw $15, %bx                   # its sectors
        rcrw $1, %bx
        shrw $3, %bx
        pushw %bx
        addl %ebx, %eax
#endif
        movl %eax, V_DATA(%bp)
        subl %edx, %eax                 # the data area's start in the volume
        movzwl BPB_TOT16(%bp), %ebx     # the volume's size: the 16-bit field unless it is 0
        testw %bx, %bx
        jnz 1f
        movl BPB_TOT32(%bp), %ebx
1:      subl %eax, %ebx
        ja layout

# The two ways to stop, in the middle so that the checks before and after reach them with short
# jumps.
disk_error:
        movw $msg_error, %si
        jmp say
missing:
        movw $exe_name, %si             # also the start of the message
say:    lodsb %ss:(%si)                 # SS is 0; DS may be the program's by now
        testb %al, %al
        jz 1f
        movb $0x0E, %ah
        xorw %bx, %bx
        int $0x10
        jmp say
1:      hlt
        jmp 1b

layout:
        xchgl %eax, %ebx
        xorl %edx, %edx
        divl %ecx
        movl %eax, V_CLUS(%bp)
#if !KV_FAT32
        cmpl $65525, %eax               # the FAT type is the cluster count's
        jae disk_error
        cmpw $4085, %ax
        jb disk_error
#endif

# The root directory's first 64 KB (2048 entries) at ROOT_SEG:0000, an end mark after it.
#if KV_FAT32
        pushw $ROOT_SEG
        popw %es
        pushw %es
        movw $128, V_LEFT(%bp)
        movl BPB_ROOTCLUS(%bp), %esi
        call load_chain
#else
        popw %cx                        # 1 to 4096 sectors: at most 128 of them
        popl %eax
        pushw $ROOT_SEG
        popw %es
        pushw %es
        decw %cx
        cmpw $127, %cx
        ja disk_error
        incw %cx
        call read
#endif
        movb $0, %es:0
        popw %es
next_entry:                             # the entry at ES:0000
        xorw %di, %di
        movw $exe_name, %si
        cmpb $0, %es:(%di)
        je missing
        movb $11, %cl                   # CH is 0: CX has been a sector count
        repe cmpsb
        jne 1f
        testb $0x18, %es:(%di)          # neither a directory nor a volume label
        jz found
1:      movw %es, %ax
        addw $2, %ax
        movw %ax, %es
        jmp next_entry

found:                                  # DI = 11
        movl %es:28-11(%di), %eax       # 1 byte to 128 KB
        decl %eax
        cmpl $0x20000, %eax
        jae error
        shrl $9, %eax                   # the file's sectors
        incw %ax
        movw %ax, V_LEFT(%bp)
#if KV_FAT32
        movl %es:18-11(%di), %esi       # the first cluster's high word at 20
        movw %es:26-11(%di), %si
#else
        movzwl %es:26-11(%di), %esi
#endif
        pushw $LOAD_SEG
        popw %es
        pushw %es
        call load_chain
        popw %ds
#if KV_FAT32
        cmpw $0, V_LEFT(%bp)
        jg error                        # the chain ended before the file
#endif

# The executable: its header, its one relocation, then the entry at the start of the code.
        cmpw $0x5A4D, 0
        jne error
        movw %ds, %ax
        addw 8, %ax                     # the load module's segment
        movw 0x18, %bx
        lesw (%bx), %di                 # the relocation: offset, segment in the load module
        pushw %ax                       # the entry: offset 0 of the code
        pushw $0
        movw %es, %dx
        addw %ax, %dx
        movw %dx, %ds
        addw %ax, (%di)
        movw $0x4B56, %si
        movw $0x524F, %di
        movw $0x4E41, %bp
        lret

error:  jmp disk_error                  # within a short jump of the code below

# Reads the chain from cluster ESI on to ES:0000, whole clusters, until V_LEFT sectors are read
# (V_LEFT is then 0 or less) or, on FAT32, the chain ends: at its end mark, or at any other
# number that is no cluster of the data area. ES is left past the clusters read.
load_chain:
        leal -2(%esi), %eax             # the cluster must lie in the data area
        cmpl V_CLUS(%bp), %eax
#if KV_FAT32
        jae 1f
#else
        jae error
#endif
        movzbl BPB_SPC(%bp), %ecx
        mull %ecx
        addl V_DATA(%bp), %eax
        call read
        subw %cx, V_LEFT(%bp)
        jbe 1f
        call next_cluster
        jmp load_chain
1:      ret

# ESI = a cluster; ESI = its FAT entry, read from the FAT if it lies there. EAX and CX are lost.
next_cluster:
        movl %esi, %eax
#if KV_FAT32
        shrl $7, %eax                   # 128 entries per sector
#else
        shrw $8, %ax                    # 256 entries per sector
        cmpw BPB_SPF16(%bp), %ax
        jae error
#endif
        addl V_FAT(%bp), %eax
        pushw %es
        pushw $FAT_BUF/16
        popw %es
        movw $1, %cx
        call read
        popw %es
#if KV_FAT32
        andw $127, %si
        shlw $2, %si
        movl FAT_BUF(%si), %esi
        andl $0x0FFFFFFF, %esi          # the upper 4 bits are not part of the entry
#else
        andw $255, %si
        shlw $1, %si
        movw FAT_BUF(%si), %si
#endif
        ret

# Reads CX (> 0) sectors from the drive's sector EAX on to ES:0000, one at a time so that no
# transfer crosses a 64 KB boundary, and returns ES past them.
read:
        pushal
1:      pushal
        pushl $0                        # the disk address packet: LBA (64 bits), buffer, count
        pushl %eax
        pushw %es
        pushw $0
        pushw $1
        pushw $0x10
        movw %sp, %si
        movb $0x42, %ah
        movb V_DRIVE(%bp), %dl
        int $0x13
        leaw 16(%si), %sp
        popal
        jc error
        incl %eax
        movw %es, %dx
        addw $32, %dx
        movw %dx, %es
        loop 1b
        popal
        ret

exe_name:    .ascii "KORVANE EXE"      # also the start of the message when it is missing
             .asciz " missing"
msg_error:   .asciz "Disk error"

        .org 510, 0xCC
        .word 0xAA55
