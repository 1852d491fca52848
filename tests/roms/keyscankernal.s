; A KERNAL-sized ROM that scans the keyboard matrix through CIA1 the way the
; KERNAL does, each port-A line driven low in turn and port B read back.
; Row r's pressed columns (port B inverted) are kept at $0300+r; the scan
; repeats forever and counts its passes at $0310.

#include "shared.inc"

        * = $e000

reset   sei
        STARTUP
        lda #$ff
        sta $dc02               ; port A drives the rows
        lda #$00
        sta $dc03               ; port B reads the columns
        sta $0310

scan    ldx #$00
        lda #$fe
        sta $02                 ; the one row driven low
row     lda $02
        sta $dc00
        lda $dc01
        eor #$ff
        sta $0300,x
        sec
        rol $02
        inx
        cpx #$08
        bne row
        inc $0310
        jmp scan

nmi     rti

        VECTORS($ea, nmi, reset, nmi)
