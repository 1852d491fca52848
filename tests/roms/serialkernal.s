; A KERNAL-sized ROM for the serial trap tests. The five serial routines
; (and the two tape routines) begin with the bytes their traps check; from
; reset the ROM loads the file "P" from unit 8 to $C000 through them, the
; way the KERNAL's LOAD talks to the bus, then waits in a loop at "done"
; with the results in page $03.
; Untrapped, LISTEN talks to the bus lines on CIA2 port A: with no device
; pulling DATA in answer it sets the device-not-present bit of the status,
; and the LOAD ends there.

#include "shared.inc"

        * = $e000

reset   sei
        STARTUP
        lda #$00
        sta $90

        lda #$28                ; LISTEN 8
        jsr atn
        bit $90                 ; nobody answered, device not present
        bmi absent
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

absent  lda $90
        sta $0301
        jmp done

; LISTEN on the lines. ATN and CLK pulled, then a device must pull DATA.
handshake
        lda #$07                ; every line released, VIC-II bank 0
        sta $dd00
        lda #$3f                ; port A bits 0-5 are outputs
        sta $dd02
        lda $dd00
        sta $0303               ; the lines before the LISTEN
        ora #$18                ; pull ATN and CLK
        sta $dd00
        ldx #$00
wait    bit $dd00               ; DATA IN into N, a device pulls it to answer
        bpl answer
        dex
        bne wait
        lda #$80
        ora $90
        sta $90
answer  lda $dd00
        and #$f7                ; release ATN
        sta $dd00
        rts

atn     sta $95
        jmp listen
saatn   sta $95
        jmp salisten

        .dsb $ed24-*, $ea
listen  jsr $ee97               ; "SerialListen" checks the JSR, DATA released
        jmp handshake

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
        lda $dd00               ; release DATA
        and #$df
        sta $dd00
        rts

        .dsb $eea9-*, $ea
ready   lda $dd00               ; "SerialReady"
        rts

        .dsb $f72f-*, $ea
        .byte $20, $41, $f8     ; the tape routines' first bytes, where the
        .dsb $f8a1-*, $ea       ; tape traps look for them
        .byte $20, $bd, $fc

        VECTORS($ff, done, reset, done)
