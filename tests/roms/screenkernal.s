; A KERNAL-sized ROM for the window tests. It shows a fixed picture and
; waits. A red border, a green background and in every character cell the
; filler glyph of the test character ROM in white.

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
        lda #$02
        sta $d020
        lda #$05
        sta $d021
        ldx #$00
fill    lda #$01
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
