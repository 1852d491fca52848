; A KERNAL-sized ROM for the serial trap tests. The five serial routines
; begin with the bytes their traps check; from reset the ROM loads the file
; "P" from unit 8 to $C000 through them, the way the KERNAL's LOAD talks to
; the bus, then waits in a loop at "done" with the results in page $03.

#include "shared.inc"

        * = $e000

reset   sei
        STARTUP
        lda #$00
        sta $90

        lda #$28                ; LISTEN 8
        jsr atn
        lda #$f0                ; OPEN, secondary address 0
        jsr saatn
        lda #$50                ; "P"
        sta $95
        jsr sendbyte
        lda #$3f                ; UNLISTEN completes the OPEN
        jsr atn

        lda #$48                ; TALK 8
        jsr atn
        lda #$60                ; data channel 0
        jsr saatn
        ldy #$00
load    jsr receive
        sta $c000,y
        iny
        bit $90                 ; end of file, bit 6 into V
        bvc load
        sty $0300               ; bytes loaded
        lda $90
        sta $0301               ; status after the last byte

        lda #$5f                ; UNTALK
        jsr atn
        lda #$28
        jsr atn
        lda #$e0                ; CLOSE 0
        jsr saatn
        lda #$3f
        jsr atn

        jsr ready
        sta $0302               ; the ready routine answers 1
done    jmp done

atn     sta $95
        jmp listen
saatn   sta $95
        jmp salisten

        .dsb $ed24-*, $ea
listen  jsr $ee97               ; check bytes of "SerialListen"
        rts

        .dsb $ed36-*, $ea
salisten sei                    ; "SerialSaListen"
        jsr $ee8e
        rts

        .dsb $ed40-*, $ea
sendbyte sei                    ; "SerialSendByte"
        jsr $ee97
        rts

        .dsb $edab-*, $ea
        rts                     ; the common return of the serial routines

        .dsb $ee13-*, $ea
receive sei                     ; "SerialReceiveByte"
        lda #$00
        rts

        .dsb $ee8e-*, $ea
        rts
        .dsb $ee97-*, $ea
        rts

        .dsb $eea9-*, $ea
ready   lda $dd00               ; "SerialReady"
        rts

        VECTORS($ff, done, reset, done)
