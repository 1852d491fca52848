; A printer character ROM for the printer tests. 512 glyphs of 7 rows, each
; row's six dot columns in bits 7 down to 2. A few glyphs are drawn, the
; rest are empty. The glyphs are lopsided so that a mirrored, shifted or
; upside-down glyph does not look like itself.

        * = $0000

        .dsb 64*7-*, $00
        ; 64 "@" with every dot set
        .byte $fc, $fc, $fc, $fc, $fc, $fc, $fc
        ; 65 "A"
        .byte $30, $48, $84, $fc, $84, $84, $88
        .dsb 72*7-*, $00
        ; 72 "H" with columns 0 and 5, the bar in row 3, one dot in row 6
        .byte $84, $84, $84, $fc, $84, $84, $c4
        ; 73 "I"
        .byte $f8, $20, $20, $20, $20, $20, $fc
        .dsb 321*7-*, $00
        ; 321 (second set "A"), a lower-case a
        .byte $00, $00, $78, $04, $7c, $84, $7c
        .dsb 328*7-*, $00
        ; 328 (second set "H"), a lower-case h
        .byte $80, $80, $b8, $c4, $84, $84, $84
        ; 329 (second set "I"), a lower-case i
        .byte $20, $00, $60, $20, $20, $20, $70
        .dsb 512*7-*, $00
