; A KERNAL-sized ROM for the SID player's tests. Its reset starts a
; cartridge as the real KERNAL does. When $8004-$8008 hold the signature it
; jumps through the vector at $8000, else it waits. Its interrupt entries go
; through the RAM vectors at $0314 (IRQ), $0316 (BRK) and $0318 (NMI), the
; IRQ and BRK ones with A, X and Y pushed.

        * = $e000

reset   sei
        ldx #$ff
        txs
        cld
        ldx #4
check   lda $8004,x
        cmp signature,x
        bne nocart
        dex
        bpl check
        jmp ($8000)
nocart  jmp nocart

signature .byte $c3, $c2, $cd, $38, $30

irq     pha
        txa
        pha
        tya
        pha
        tsx
        lda $0104,x             ; the status the interrupt pushed
        and #$10
        bne break
        jmp ($0314)
break   jmp ($0316)

nmi     sei
        jmp ($0318)

        .dsb $fffa-*, $aa
        .word nmi, reset, irq
