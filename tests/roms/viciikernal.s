; A KERNAL-sized ROM for the VIC-II boot test. It sets up a text screen and
; waits. A blue border, a black background, screen codes 0-255 in turn with
; colours 0-15 in turn, so every cell's colour is its index AND 15.

#include "shared.inc"

        * = $e000

reset   sei
        STARTUP
        lda #$1b                ; text mode, display on, 25 rows
        sta $d011
        lda #$c8                ; 40 columns
        sta $d016
        lda #$14                ; screen at $0400, characters at $1000
        sta $d018
        lda #$06
        sta $d020
        lda #$00
        sta $d021
        ldx #$00
fill    txa
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        sta $d800,x
        sta $d900,x
        sta $da00,x
        sta $db00,x
        inx
        bne fill
done    jmp done

irq     rti

        VECTORS($ea, irq, reset, irq)
