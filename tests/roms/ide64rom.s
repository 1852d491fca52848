; An IDE64 ROM bank of 8 KB, mirrored by the attach, which the KERNAL's reset
; starts through its "CBM80" signature. It reads sector 0 of the disk by LBA
; into $C000-$C0FF (low bytes) and $C100-$C1FF (high bytes), writes that
; back as sector 1, then waits.

        * = $8000

        .word start, start
        .byte $c3, $c2, $cd, $38, $30

start   lda #$40                ; LBA, first device
        sta $de26
        lda #0
        sta $de25
        sta $de24
        sta $de23
        lda #1
        sta $de22
        lda #$20                ; read sectors
        sta $de27
        ldx #0
read    lda $de20               ; the next word into the latch
        lda $de30
        sta $c000,x
        lda $de31
        sta $c100,x
        inx
        bne read

        lda #1
        sta $de23
        sta $de22
        lda #$30                ; write sectors
        sta $de27
        ldx #0
write   lda $c000,x
        sta $de30
        lda $c100,x
        sta $de31
        sta $de20               ; the latch into the sector
        inx
        bne write
wait    jmp wait

        .dsb $a000-*, $ff
