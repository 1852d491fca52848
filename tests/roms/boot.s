; A KERNAL-sized ROM for the CPU tests. It boots from $FFFC, sets up the
; processor port like the real KERNAL does, runs a few checks and leaves
; each result in page $04, then waits in a loop at "done".

#include "shared.inc"

        * = $e000

reset   sei
        STARTUP

        sed                     ; $19 + $28 in decimal mode is $47
        clc
        lda #$19
        adc #$28
        cld
        sta $0400

        jsr sub                 ; leaves $5a at $0401

        brk                     ; the handler keeps the pushed status
        .byte $ea               ; skipped, BRK returns two bytes on
        lda #$01
        sta $0403

        ldx #bankend-bank-1     ; code that banks the KERNAL out runs in RAM
copy    lda bank,x
        sta $c000,x
        dex
        bpl copy
        jsr $c000
        lda $e000
        sta $0405

        ldx #$80                ; a counted loop of 128 passes
        ldy #$00
count   iny
        dex
        bne count
        sty $0406

done    jmp done

sub     lda #$5a
        sta $0401
        rts

bank    lda #$35                ; KERNAL out, RAM answers at $e000
        sta $01
        lda $e000
        sta $0404
        lda #$37                ; KERNAL in again
        sta $01
        rts
bankend

irq     pla                     ; the pushed status, put back for RTI
        pha
        sta $0402
        rti

nmi     rti

        VECTORS($ff, nmi, reset, irq)
