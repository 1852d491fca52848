; Bank 0 of a 32 KB freezer cartridge as the freeze's Ultimax mode shows it
; at $E000, with the NMI vector. The NMI routine leaves its mark at $0340,
; stores $43 to $DE00 (Ultimax mode with the ROM, and bit 6 releases the
; freeze NMI) and waits. Its IRQ and BRK vector leads to a routine of its
; own, which leaves another mark at $0341.

        * = $e000

        .dsb $e100-*, $00

nmi     lda #$a5
        sta $0340
        lda #$43
        sta $de00
wait    jmp wait

other   lda #$ee
        sta $0341
        jmp other

        .dsb $fffa-*, $00
        .word nmi, nmi, other
