; A character ROM for the NL-10 printer tests, 32 KB in the printer's
; layout. A few glyphs are drawn, the rest are empty; the glyphs are
; lopsided so that a mirrored, shifted or upside-down glyph does not look
; like itself.
;
; Draft glyphs, 12 bytes each. The attribute (bit 7 clear for a descender,
; bits 6-4 the proportional start, 3-0 the end), then 11 dot columns with
; the top pin in bit 7.

        * = $0000

        .dsb 16*12-*, $00
        ; 16, a national glyph
        .byte $8b, $fe, $00, $80, $00, $80, $00, $00, $00, $00, $00, $00
        .dsb 31*12-*, $00
        ; 31, the slashed zero
        .byte $8b, $7c, $00, $8a, $00, $92, $00, $a2, $00, $7c, $00, $00
        .dsb 32*12-*, $00
        ; 32 space, the whole cell
        .byte $8b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
        .dsb 65*12-*, $00
        ; 65 "A", no two dots side by side, as the printer needs
        .byte $8b, $3e, $00, $48, $00, $88, $00, $48, $00, $3e, $00, $01
        .dsb 73*12-*, $00
        ; 73 "I", proportional from column 3 to 8
        .byte $b8, $00, $00, $00, $82, $00, $fe, $00, $82, $00, $00, $00
        .dsb 103*12-*, $00
        ; 103 "g", a descender, drawn one pin lower
        .byte $0b, $30, $00, $49, $00, $49, $00, $3e, $00, $00, $00, $80
        .dsb 150*12-*, $00
        ; 150, an NLQ glyph made from its draft glyph
        .byte $8b, $c0, $00, $30, $00, $0c, $00, $03, $00, $81, $00, $42

; NLQ set A and B, the first 24 bytes of glyphs 0-128 (the attribute and
; the even half-pin rows of 23 columns), then elsewhere the last 23 (the
; odd rows).
        .dsb $0960+65*24-*, $00
        ; set A 65, a slope down the even rows, one odd dot at the end
        .byte $80, $80, $00, $40, $00, $20, $00, $10, $00, $08, $00, $04
        .byte $00, $02, $00, $01, $00, $00, $00, $00, $00, $00, $00, $ff
        .dsb $1578+65*24-*, $00
        ; set B 65, a bar across the top
        .byte $80, $80, $00, $80, $00, $80, $00, $80, $00, $80, $00, $80
        .byte $00, $80, $00, $80, $00, $80, $00, $80, $00, $80, $00, $80
        .dsb $2191+65*24-*, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $01
        .dsb $2da9+65*24-*, $00
        .byte $01, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00
        .byte $00, $00, $00, $00, $00, $00, $00, $00, $00, $00, $00

        .dsb $3c7c-*, $00
        .byte "STAR NL-10C VER 1.1", $ff

; Quote-mode listing pointers, high byte first, 147 prints "AI", 148 a
; string without its end mark that runs to the ROM's end, 149 one that
; holds the listed codes 147 and 148.
        .dsb $41cc+2*147-*, $00
        .byte >listing147, <listing147
        .byte >listing148, <listing148
        .byte >listing149, <listing149

        .dsb $5000-*, $00
listing147
        .byte "AI", $ff
listing149
        .byte 147, 148, "A", $ff

        .dsb $7ffd-*, $00
listing148
        .byte "AAA"
