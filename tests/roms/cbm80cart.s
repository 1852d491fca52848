; An 8 KB cartridge for $8000 that the KERNAL's reset starts, with its vectors
; and the "CBM80" signature, a start that leaves its mark at $0350, and a
; wait.

        * = $8000

        .word start, start
        .byte $c3, $c2, $cd, $38, $30

start   lda #$c8
        sta $0350
wait    jmp wait

        .dsb $a000-*, $ff
