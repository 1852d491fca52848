; A character-ROM-sized image for the machine tests, a mark at its first
; byte, the rest filler.

        * = $d000

        .byte $c3
        .dsb $e000-*, $3c
