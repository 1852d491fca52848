; A KERNAL that jams at its reset vector. The machine resets, meets the JAM
; at once and resets again, for ever.

        * = $e000

        .dsb $fffa-*, $02       ; JAM
        .word $e000, $e000, $e000
