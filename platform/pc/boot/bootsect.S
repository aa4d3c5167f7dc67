# Our FAT12 floppy boot sector: starts KORVANE.EXE with no operating system.
#
# Only bytes 0-10 (jump, OEM name), 43-53 (volume label) and 62-511 (this code and the end
# marker) are ours; `bootable` keeps the disk's BPB (11-42) and file-system type (54-61), so the
# code reads the geometry from the BPB of the disk it booted from.
#
# What it does: finds KORVANE.EXE in the root directory, loads the whole file by its FAT12 chain
# at 1000:0000, applies the executable's one relocation to its load module, and jumps to the
# entry with the marker of a booted start in SI (low word), DI (middle word) and BP (high word):
# 0x4B56, 0x524F, 0x4E41 (the same values as in platform/pc/c0.S and src/startup/startup.h).
# It stays at 0000:7C00 with the boot drive written into its DriveNumber byte, where the
# start-up reads it. The load module ends below 1000:0000 + 128 KB, and the data segment's
# 64 KB end below 4000:0000.
#
# Damaged disks: a BPB that the arithmetic cannot take, a chain that leaves the data area, loops,
# is shorter than the file or runs past the end of a FAT too short for the clusters, a file too
# large or one that is no MZ executable all end in "Disk error"; every walk is bounded (the root
# by its size, at most 32 sectors, the chain by the file's size).
#
# Speed: the BIOS reads whole tracks into a track buffer, so a floppy turns about once per
# track rather than once per sector.

        .code16

        .set BPB_SPC,     0x0D          # offsets from BP = 7C00h
        .set BPB_RSVD,    0x0E
        .set BPB_NFATS,   0x10
        .set BPB_ROOTENT, 0x11
        .set BPB_TOT16,   0x13
        .set BPB_SPF,     0x16
        .set BPB_SPT,     0x18
        .set BPB_HEADS,   0x1A
        .set BPB_TOT32,   0x20
        .set BPB_DRIVE,   0x24

        .set V_DATA,  -2                # first data sector
        .set V_CLUS,  -4                # clusters in the data area
        .set V_LEFT,  -8                # file sectors still to read
        .set V_TRACK, -16               # the track in the track buffer
        .set BUF_SEG, 0x0060            # the root directory, then the FAT, at 0000:0600
        .set TRACK_BUF, 0x8000          # one track, at 0000:8000
        .set LOAD_SEG, 0x1000

        .text
        .globl _start
_start:
        jmp start
        nop
        .ascii "KORVANE "
        # A 1.44 MB BPB, so that the sector also works written whole onto such a floppy.
        .word 512                       # bytes per sector
        .byte 1                         # sectors per cluster
        .word 1                         # reserved sectors
        .byte 2                         # FATs
        .word 224                       # root entries
        .word 2880                      # total sectors
        .byte 0xF0                      # media
        .word 9                         # sectors per FAT
        .word 18                        # sectors per track
        .word 2                         # heads
        .long 0                         # hidden sectors
        .long 0                         # total sectors (32-bit)
        .byte 0                         # drive number
        .byte 0
        .byte 0x29                      # extended boot signature
        .long 0x4B564F52                # serial number
        .ascii "NO NAME    "
        .ascii "FAT12   "

start:
        xorw %ax, %ax
        movw %ax, %ds
        movw %ax, %ss                   # no interrupt before the next instruction
        movw $0x7C00-14, %sp            # the variables sit between the stack and the sector
        movw $0x7C00, %bp
        pushw $-1                       # V_TRACK: no track in the buffer yet
        cld
        movb %dl, BPB_DRIVE(%bp)

# Clusters must not be empty.
        movzbw BPB_SPC(%bp), %di
        testw %di, %di
        jz disk_error

        movzbw BPB_NFATS(%bp), %ax
        mulw BPB_SPF(%bp)
        jc disk_error
        addw BPB_RSVD(%bp), %ax
        jc disk_error
        pushw %ax                       # the root directory's first sector
        movw BPB_ROOTENT(%bp), %bx
        addw $15, %bx
        shrw $4, %bx                    # its sectors: 1..32 fit the buffer
        decw %bx
        cmpw $32, %bx
        jae disk_error
        incw %bx
        addw %bx, %ax
        jc disk_error
        movw %ax, V_DATA(%bp)
        movw BPB_TOT16(%bp), %ax        # a floppy keeps its size in the 16-bit field
        subw V_DATA(%bp), %ax
        jbe disk_error
        divw %di                        # DX is 0 since the multiplication
        movw %ax, V_CLUS(%bp)
        cmpw $4085, %ax                 # more clusters than that is no FAT12 volume
        jae disk_error

# Geometry: 1..63 sectors per track (a track fits its buffer and CL), and some heads.
        movw BPB_SPT(%bp), %ax
        decw %ax
        cmpw $63, %ax
        jae disk_error
        cmpw $0, BPB_HEADS(%bp)
        je disk_error

# The root directory, read whole and scanned entry by entry.
        popw %ax
        movw %bx, %cx
        shlw $4, %bx                    # entries
        pushw $BUF_SEG
        popw %es
        call read
        pushw %ds
        popw %es
        movw $BUF_SEG*16, %di
find_entry:
        movw $exe_name, %si             # also the message when the entry is not there
        cmpb $0, (%di)
        je say
        decw %bx
        js say
        movw $11, %cx
        pushw %di
        repe cmpsb
        popw %di
        jne 1f
        testb $0x18, 11(%di)            # neither a directory nor a volume label
        jz found
1:      addw $32, %di
        jmp find_entry

disk_error:
        movw $msg_error, %si
say:    lodsb %ss:(%si)                 # SS is 0; DS may be the program's by now
        testb %al, %al
        jz 1f
        movb $0x0E, %ah
        xorw %bx, %bx
        int $0x10
        jmp say
1:      hlt
        jmp 1b

found:
        movw 28(%di), %ax               # sectors of the file, which is below 128 KB
        movw 30(%di), %dx
        cmpw $2, %dx
        jae disk_error
        addw $511, %ax
        adcw $0, %dx
        shrdw $9, %dx, %ax              # an empty file's first cluster is 0, no cluster
        movw %ax, V_LEFT(%bp)
        movw 26(%di), %si               # first cluster

        pushw $BUF_SEG                  # the FAT buffer, FFh where the FAT does not reach:
        popw %es                        # a link beyond a FAT too short for the clusters (or
        movb $0xFF, %al                 # the root directory read there before) ends the chain
        movb $0x18, %ch
        xorw %di, %di
        rep stosb
        movw BPB_SPF(%bp), %cx          # the whole FAT: at most 12 sectors for FAT12
        decw %cx
        cmpw $12, %cx
        jae disk_error
        incw %cx
        movw BPB_RSVD(%bp), %ax
        call read

# The file, a cluster at a time.
        movzbw BPB_SPC(%bp), %di
        pushw $LOAD_SEG
        popw %es
chain:
        leaw -2(%si), %ax
        cmpw V_CLUS(%bp), %ax
        jae disk_error
        mulw %di
        addw V_DATA(%bp), %ax
        movw %di, %cx                   # whole clusters: the last may reach past the file
        call read
        subw %cx, V_LEFT(%bp)
        ja next_link                    # not yet the file's last cluster

# The executable: its header, its one relocation, then the entry at the start of the code.
loaded:
        pushw $LOAD_SEG
        popw %ds
        cmpw $0x5A4D, 0
        jne disk_error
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

next_link:
        movw %si, %bx                   # FAT12 entry of cluster SI
        shrw $1, %bx                    # CF: odd, the entry is the word's upper 12 bits
        leaw BUF_SEG*16(%bx,%si), %bx
        movw (%bx), %si
        movw $0x0FFF, %ax
        jnc 2f
        shrw $4, %si
        shlw $4, %ax
2:      andw $0x0FFF, %si
        orw %ax, (%bx)                  # a chain that loops back here meets FFFh, no cluster
        jmp chain

# Reads CX (> 0) sectors from LBA AX to ES:0000 and returns ES past them. The BIOS reads a whole
# track at a time into the buffer at 0000:8000 (which no 64 KB boundary crosses), three attempts
# each; the sectors are copied from there.
read:
        pusha
read_sector:
        pushw %ax
        pushw %cx
        xorw %dx, %dx
        divw BPB_SPT(%bp)               # AX = track, DX = sector index on it
        pushw %dx
        cmpw V_TRACK(%bp), %ax
        je 3f
        movw %ax, V_TRACK(%bp)
        xorw %dx, %dx
        divw BPB_HEADS(%bp)             # AX = cylinder, DX = head
        movb %al, %ch
        shlb $6, %ah
        movb %ah, %cl
        incw %cx                        # sector 1, the track's first
        movb %dl, %dh
        movb BPB_DRIVE(%bp), %dl
        pushw %es
        pushw %ds
        popw %es
        movw $3, %si
1:      movw BPB_SPT(%bp), %ax
        movb $2, %ah
        movw $TRACK_BUF, %bx
        int $0x13
        jnc 2f
        xorw %ax, %ax
        int $0x13
        decw %si
        jnz 1b
        jmp disk_error
2:      popw %es
3:      popw %si
        shlw $9, %si
        addw $TRACK_BUF, %si
        xorw %di, %di
        movw $256, %cx
        rep movsw
        movw %es, %ax
        addw $32, %ax
        movw %ax, %es
        popw %cx
        popw %ax
        incw %ax
        loop read_sector
        popa
        ret

exe_name:    .ascii "KORVANE EXE"      # also the start of the message when it is missing
             .asciz " missing"
msg_error:   .asciz "Disk error"

        .org 510, 0xCC
        .word 0xAA55
