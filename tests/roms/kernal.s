; A KERNAL-sized ROM for the machine tests. It boots from $FFFC, maps BASIC,
; I/O and KERNAL like the real KERNAL, starts a cartridge as the real KERNAL
; does (through the vector at $8000 when $8004-$8008 hold "CBM80"), else
; leaves its marks in page $02 and waits. Its code stays clear of the
; addresses the revision patches touch; the serial and tape routines' first
; bytes are where the traps expect them.

#include "shared.inc"

        * = $e000

reset   sei
        STARTUP
        lda #$4b                ; "K" shows the KERNAL ran
        sta $0200
        ldx #4
check   lda $8004,x
        cmp cbm80,x
        bne nocart
        dex
        bpl check
        jmp ($8000)
nocart  lda $a000               ; what BASIC holds at its start
        sta $0201
        lda $ff80               ; the revision byte as data reads see it
        sta $0202
        ldx #$00
fill    txa
        sta $0300,x
        inx
        bne fill
done    jmp done

irq     rti

cbm80   .byte $c3, $c2, $cd, $38, $30

        .dsb $ed24-*, $aa
        .byte $20, $97, $ee     ; serial LISTEN
        .dsb $ed36-*, $aa
        .byte $78, $20, $8e     ; secondary address after LISTEN
        .dsb $ed40-*, $aa
        .byte $78, $20, $97     ; send a byte
        .dsb $ee13-*, $aa
        .byte $78, $a9, $00     ; receive a byte
        .dsb $eea9-*, $aa
        .byte $ad, $00, $dd     ; bus ready
        .dsb $f72f-*, $aa
        .byte $20, $41, $f8     ; find a tape header
        .dsb $f8a1-*, $aa
        .byte $20, $bd, $fc     ; receive from tape
        .dsb $ff80-*, $aa
        .byte $03               ; revision
        VECTORS($aa, irq, reset, irq)
