; A generic Ultimax cartridge as a CRT file, whose 8 KB chip fills
; $E000-$FFFF; the VIC-II sees its upper 4 KB at $3000-$3FFF of its bank.
; Its reset sets the VIC-II's registers from a table (blue border, black
; background, the screen at $0400 and the characters at $3000 of the bank,
; so from its own font at $F000), clears the screen, writes a line in yellow
; in that font and shows sprite 0 in red from pointer $C0, whose data lies
; at $F000 too. Then it waits.

; The file's header, then the chip's packet header.
        .asc "C64 CARTRIDGE   "
        .byte $00, $00, $00, $40        ; header length
        .byte $01, $00                  ; version
        .byte $00, $00                  ; hardware type 0, generic
        .byte $00, $01                  ; EXROM, GAME
        .dsb 6, $00
        .asc "TAVO ULTIMAX TEST"
        .dsb 15, $00
        .asc "CHIP"
        .byte $00, $00, $20, $10        ; packet length
        .byte $00, $00                  ; ROM
        .byte $00, $00                  ; bank
        .byte $e0, $00                  ; load address
        .byte $20, $00                  ; size

        * = $e000

reset   sei
        ldx #$ff
        txs
        cld
        ldx #$2e
regs    lda vicregs,x
        sta $d000,x
        dex
        bpl regs
        ldx #0
clear   lda #$20
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        lda #$07
        sta $d800,x
        sta $d900,x
        sta $da00,x
        sta $db00,x
        inx
        bne clear
        ldx #7
text    lda message,x
        sta $0400+12*40+16,x
        dex
        bpl text
        lda #$c0
        sta $07f8
wait    jmp wait

nmi     rti

; "OUR ROMH" in screen codes, all above the eight characters the sprite's
; data takes.
message .byte 15, 21, 18, 32, 18, 15, 13, 8

; $D000-$D02E. Sprite 0 at 64, 192.
vicregs .byte $40, $c0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .byte $00, $1b, $00, 0, 0, $01, $c8, $00, $1c, $00, $00, $00, $00, $00, 0, 0
        .byte $06, $00, 0, 0, 0, 0, 0, $02, 0, 0, 0, 0, 0, 0, 0

        .dsb $f000-*, $00

; Pointer $C0, $3000 of the bank. A solid block.
sprite  .dsb 63, $ff

; The font, underlined so that it shows apart from any other.
        .dsb $f000+8*8-*, $00
        .byte $66, $66, $66, $7e, $66, $66, $66, $ff    ; H
        .dsb $f000+13*8-*, $00
        .byte $63, $77, $7f, $6b, $63, $63, $63, $ff    ; M
        .dsb $f000+15*8-*, $00
        .byte $3c, $66, $66, $66, $66, $66, $3c, $ff    ; O
        .dsb $f000+18*8-*, $00
        .byte $7c, $66, $66, $7c, $78, $6c, $66, $ff    ; R
        .dsb $f000+21*8-*, $00
        .byte $66, $66, $66, $66, $66, $66, $3c, $ff    ; U

        .dsb $fffa-*, $00
        .word nmi, reset, nmi
