; A character-ROM-sized image for the keyboard echo test. Screen codes 0
; to 64 (every matrix code, and RESTORE) show as a glyph whose eight rows
; are all 1ccccccc in binary, a lit left column marking an echoed cell and
; the other seven pixels the code, most significant bit first, so a
; screenshot tells the codes apart pixel by pixel. Every other glyph is
; blank.

        * = $d000

        .byte $80, $80, $80, $80, $80, $80, $80, $80   ; 0
        .byte $81, $81, $81, $81, $81, $81, $81, $81   ; 1
        .byte $82, $82, $82, $82, $82, $82, $82, $82   ; 2
        .byte $83, $83, $83, $83, $83, $83, $83, $83   ; 3
        .byte $84, $84, $84, $84, $84, $84, $84, $84   ; 4
        .byte $85, $85, $85, $85, $85, $85, $85, $85   ; 5
        .byte $86, $86, $86, $86, $86, $86, $86, $86   ; 6
        .byte $87, $87, $87, $87, $87, $87, $87, $87   ; 7
        .byte $88, $88, $88, $88, $88, $88, $88, $88   ; 8
        .byte $89, $89, $89, $89, $89, $89, $89, $89   ; 9
        .byte $8a, $8a, $8a, $8a, $8a, $8a, $8a, $8a   ; 10
        .byte $8b, $8b, $8b, $8b, $8b, $8b, $8b, $8b   ; 11
        .byte $8c, $8c, $8c, $8c, $8c, $8c, $8c, $8c   ; 12
        .byte $8d, $8d, $8d, $8d, $8d, $8d, $8d, $8d   ; 13
        .byte $8e, $8e, $8e, $8e, $8e, $8e, $8e, $8e   ; 14
        .byte $8f, $8f, $8f, $8f, $8f, $8f, $8f, $8f   ; 15
        .byte $90, $90, $90, $90, $90, $90, $90, $90   ; 16
        .byte $91, $91, $91, $91, $91, $91, $91, $91   ; 17
        .byte $92, $92, $92, $92, $92, $92, $92, $92   ; 18
        .byte $93, $93, $93, $93, $93, $93, $93, $93   ; 19
        .byte $94, $94, $94, $94, $94, $94, $94, $94   ; 20
        .byte $95, $95, $95, $95, $95, $95, $95, $95   ; 21
        .byte $96, $96, $96, $96, $96, $96, $96, $96   ; 22
        .byte $97, $97, $97, $97, $97, $97, $97, $97   ; 23
        .byte $98, $98, $98, $98, $98, $98, $98, $98   ; 24
        .byte $99, $99, $99, $99, $99, $99, $99, $99   ; 25
        .byte $9a, $9a, $9a, $9a, $9a, $9a, $9a, $9a   ; 26
        .byte $9b, $9b, $9b, $9b, $9b, $9b, $9b, $9b   ; 27
        .byte $9c, $9c, $9c, $9c, $9c, $9c, $9c, $9c   ; 28
        .byte $9d, $9d, $9d, $9d, $9d, $9d, $9d, $9d   ; 29
        .byte $9e, $9e, $9e, $9e, $9e, $9e, $9e, $9e   ; 30
        .byte $9f, $9f, $9f, $9f, $9f, $9f, $9f, $9f   ; 31
        .byte $a0, $a0, $a0, $a0, $a0, $a0, $a0, $a0   ; 32
        .byte $a1, $a1, $a1, $a1, $a1, $a1, $a1, $a1   ; 33
        .byte $a2, $a2, $a2, $a2, $a2, $a2, $a2, $a2   ; 34
        .byte $a3, $a3, $a3, $a3, $a3, $a3, $a3, $a3   ; 35
        .byte $a4, $a4, $a4, $a4, $a4, $a4, $a4, $a4   ; 36
        .byte $a5, $a5, $a5, $a5, $a5, $a5, $a5, $a5   ; 37
        .byte $a6, $a6, $a6, $a6, $a6, $a6, $a6, $a6   ; 38
        .byte $a7, $a7, $a7, $a7, $a7, $a7, $a7, $a7   ; 39
        .byte $a8, $a8, $a8, $a8, $a8, $a8, $a8, $a8   ; 40
        .byte $a9, $a9, $a9, $a9, $a9, $a9, $a9, $a9   ; 41
        .byte $aa, $aa, $aa, $aa, $aa, $aa, $aa, $aa   ; 42
        .byte $ab, $ab, $ab, $ab, $ab, $ab, $ab, $ab   ; 43
        .byte $ac, $ac, $ac, $ac, $ac, $ac, $ac, $ac   ; 44
        .byte $ad, $ad, $ad, $ad, $ad, $ad, $ad, $ad   ; 45
        .byte $ae, $ae, $ae, $ae, $ae, $ae, $ae, $ae   ; 46
        .byte $af, $af, $af, $af, $af, $af, $af, $af   ; 47
        .byte $b0, $b0, $b0, $b0, $b0, $b0, $b0, $b0   ; 48
        .byte $b1, $b1, $b1, $b1, $b1, $b1, $b1, $b1   ; 49
        .byte $b2, $b2, $b2, $b2, $b2, $b2, $b2, $b2   ; 50
        .byte $b3, $b3, $b3, $b3, $b3, $b3, $b3, $b3   ; 51
        .byte $b4, $b4, $b4, $b4, $b4, $b4, $b4, $b4   ; 52
        .byte $b5, $b5, $b5, $b5, $b5, $b5, $b5, $b5   ; 53
        .byte $b6, $b6, $b6, $b6, $b6, $b6, $b6, $b6   ; 54
        .byte $b7, $b7, $b7, $b7, $b7, $b7, $b7, $b7   ; 55
        .byte $b8, $b8, $b8, $b8, $b8, $b8, $b8, $b8   ; 56
        .byte $b9, $b9, $b9, $b9, $b9, $b9, $b9, $b9   ; 57
        .byte $ba, $ba, $ba, $ba, $ba, $ba, $ba, $ba   ; 58
        .byte $bb, $bb, $bb, $bb, $bb, $bb, $bb, $bb   ; 59
        .byte $bc, $bc, $bc, $bc, $bc, $bc, $bc, $bc   ; 60
        .byte $bd, $bd, $bd, $bd, $bd, $bd, $bd, $bd   ; 61
        .byte $be, $be, $be, $be, $be, $be, $be, $be   ; 62
        .byte $bf, $bf, $bf, $bf, $bf, $bf, $bf, $bf   ; 63
        .byte $c0, $c0, $c0, $c0, $c0, $c0, $c0, $c0   ; 64
        .dsb $e000-*, $00
