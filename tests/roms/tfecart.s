; A generic 8 KB cartridge for $8000 as a CRT file, which the KERNAL's reset
; starts. It gives the ethernet chip at $DE00 its station address and sends
; one 64-byte frame (the table below), then waits.

; The file's header, then the chip's packet header.
        .asc "C64 CARTRIDGE   "
        .byte $00, $00, $00, $40        ; header length
        .byte $01, $00                  ; version
        .byte $00, $00                  ; hardware type 0, generic
        .byte $00, $01                  ; EXROM, GAME
        .dsb 6, $00
        .asc "TAVO ETHERNET TEST"
        .dsb 14, $00
        .asc "CHIP"
        .byte $00, $00, $20, $10        ; packet length
        .byte $00, $00                  ; ROM
        .byte $00, $00                  ; bank
        .byte $80, $00                  ; load address
        .byte $20, $00                  ; size

        * = $8000

        .word start, start
        .byte $c3, $c2, $cd, $38, $30

start   ldx #0
mac     txa                     ; PacketPage pointer $0158 + x
        clc
        adc #$58
        sta $de0a
        lda #$01
        sta $de0b
        lda frame+6,x           ; the frame's source is the station
        sta $de0c
        lda frame+7,x
        sta $de0d
        inx
        inx
        cpx #6
        bne mac
        lda #$c0                ; TxCMD, start after all bytes
        sta $de04
        lda #$00
        sta $de05
        lda #64                 ; TxLength
        sta $de06
        lda #0
        sta $de07
        ldx #0
send    lda frame,x
        sta $de00
        inx
        cpx #64
        bne send
wait    jmp wait

frame   .byte $ff, $ff, $ff, $ff, $ff, $ff
        .byte $00, $80, $10, $0c, $64, $01
        .byte $08, $00
        .byte $45, $00, $00, $32, $12, $34, $00, $00, $40, $11, $00, $00
        .byte $c0, $a8, $00, $40, $ff, $ff, $ff, $ff
        .byte $01, $02, $03, $04, $05, $06, $07, $08, $09, $0a, $0b, $0c
        .byte $0d, $0e, $0f, $10, $11, $12, $13, $14, $15, $16, $17, $18
        .byte $19, $1a, $1b, $1c, $1d, $1e

        .dsb $a000-*, $ff
