; An 8 KB cartridge for $8000 that the KERNAL's reset starts. It fills $C000-
; $C0FF with i EOR $5A and has the RAM expansion unit copy those 256 bytes to
; its address $000100, then waits.

        * = $8000

        .word start, start
        .byte $c3, $c2, $cd, $38, $30

start   ldx #0
fill    txa
        eor #$5a
        sta $c000,x
        inx
        bne fill
        lda #$00
        sta $df02
        lda #$c0
        sta $df03
        lda #$00
        sta $df04
        lda #$01
        sta $df05
        lda #$00
        sta $df06
        sta $df07
        lda #$01
        sta $df08
        lda #$00
        sta $df0a
        lda #$90                ; computer to unit at once
        sta $df01
wait    jmp wait

        .dsb $a000-*, $ff
