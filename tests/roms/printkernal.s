; A KERNAL-sized ROM for the printer tests. The five serial routines (and
; the two tape routines) begin with the bytes their traps check, as in
; serialkernal.s. From reset the ROM opens unit 4 with secondary address 7,
; sends the bytes of "stream" on that channel, closes it and waits in a loop
; at "done" with the status in $0300.
; The stream is a text line and a bit-image line of the MPS-803 printer;
; nl10kernal.s defines NL10_STREAM, a page for the NL-10.

        * = $e000

reset   sei
        ldx #$ff
        txs
        lda #$2f                ; port lines 0-3 and 5 are outputs
        sta $00
        lda #$37                ; BASIC, I/O and KERNAL mapped
        sta $01
        lda #$00
        sta $90

        lda #$24                ; LISTEN 4
        jsr atn
        lda #$f7                ; OPEN, secondary address 7
        jsr saatn
        lda #$3f                ; UNLISTEN completes the OPEN
        jsr atn

        lda #$24
        jsr atn
        lda #$67                ; data channel 7
        jsr saatn
        ldx #$00
send    lda stream+1,x
        sta $95
        jsr sendbyte
        inx
        cpx stream
        bne send
        lda #$3f
        jsr atn

        lda #$24
        jsr atn
        lda #$e7                ; CLOSE 7
        jsr saatn
        lda #$3f
        jsr atn
        lda $90
        sta $0300
done    jmp done

; Untrapped, LISTEN pulls ATN and CLK on the lines and gives up at once.
handshake
        lda #$80
        ora $90
        sta $90
        rts

atn     sta $95
        jmp listen
saatn   sta $95
        jmp salisten

        .dsb $ed24-*, $ea
listen  jsr $ee97               ; "SerialListen" checks the JSR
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
        rts

        .dsb $eea9-*, $ea
ready   lda $dd00               ; "SerialReady"
        rts

; The byte count, then the bytes. The text line (glyphs of the second
; set until 17), a character position (16, "2", "0"), double width (14)
; and reverse (18); then a dot position (27, 16, 1, 44), a bit image with
; a repeat (8, 26, 3, three columns, 15) and its line end.
        .dsb $f000-*, $ea
#ifdef NL10_STREAM
stream  .byte streamend-stream-1
        NL10_STREAM
streamend
#else
stream  .byte streamend-stream-1
        .byte 72, 73, 17, 72, 16, 50, 48, 73, 14, 72, 15, 18, 73, 146, 13
        .byte 27, 16, 1, 44, 8, 26, 3, $ff, $c1, $aa, 15, 13
streamend
#endif

        .dsb $f72f-*, $ea
        .byte $20, $41, $f8     ; the tape routines' first bytes, where the
        .dsb $f8a1-*, $ea       ; tape traps look for them
        .byte $20, $bd, $fc

        .dsb $fffa-*, $ff
        .word done, reset, done
