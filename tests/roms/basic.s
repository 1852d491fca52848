; A BASIC-sized ROM for the machine tests, a mark at its first byte, the
; rest filler that a test may change to reach the sum it wants.

        * = $a000

        .byte $5a
        .dsb $c000-*, $00
