; A KERNAL-sized ROM for the autostart tests, a screen editor and a BASIC
; that knows two lines. From reset it clears the screen, prints READY. and
; keeps the cursor record of the KERNAL ($D1/$D2 the cursor line, $D3 = 0
; the column, $CC = 0 the blink switch, $D5 = 39 the last column). Every key
; from the keyboard buffer ($0277, count $C6) is echoed at the cursor and
; logged at $0340 (count at $033F); RETURN runs the line. LOAD with a quoted
; name and a comma after it loads the file from unit 8 through the serial
; routines (their traps) to the address in its first two bytes; LOAD without
; the comma prints PRESS PLAY ON TAPE on the new cursor line and waits for
; the cassette sense line; RUN jumps to the last loaded program, when there
; is one. Every line ends with READY. and the cursor on the line below.

#include "shared.inc"

linelo  = $d1
linehi  = $d2
column  = $d3
count   = $c6
buffer  = $0277
logged  = $033f
log     = $0340
start   = $0334                 ; the loaded program address, high 0 none
name    = $0300                 ; the LOAD name in PETSCII, length in $b7
namelen = $b7
src     = $fb                   ; the line being run
dst     = $ae                   ; where the next loaded byte goes

        * = $e000

reset   sei
        cld
        STARTUP
        lda #$1b                ; text mode, display on, 25 rows
        sta $d011
        lda #$c8                ; 40 columns
        sta $d016
        lda #$14                ; screen at $0400, characters at $1000
        sta $d018
        lda #$0e                ; light blue border, blue background
        sta $d020
        lda #$06
        sta $d021
        ldx #$00
clear   lda #$20
        sta $0400,x
        sta $0500,x
        sta $0600,x
        sta $0700,x
        lda #$01
        sta $d800,x
        sta $d900,x
        sta $da00,x
        sta $db00,x
        inx
        bne clear
        lda #$00
        sta $cc
        sta count
        sta logged
        sta start+1
        sta $90
        lda #39
        sta $d5
        lda #$00
        sta linelo
        lda #$04
        sta linehi
        lda #$00
        sta column
        jsr ready

main    lda count
        beq main
        jsr getkey
        ldx logged
        cpx #$b0
        bcs nolog
        sta log,x
        inc logged
nolog   cmp #$0d
        beq enter
        jsr echo
        jmp main

; The first key of the buffer into A; the rest move up.
getkey  lda buffer
        pha
        ldx #$00
shift   lda buffer+1,x
        sta buffer,x
        inx
        cpx #$09
        bne shift
        dec count
        pla
        rts

; PETSCII letters become screen codes $01-$1A; $20-$3F stay.
echo    cmp #$40
        bcc plain
        and #$3f
plain   ldy column
        sta (linelo),y
        inc column
        rts

newline clc
        lda linelo
        adc #40
        sta linelo
        bcc nocarry
        inc linehi
nocarry lda #$00
        sta column
        rts

; READY. at the cursor, then the cursor on the next line.
ready   ldy #$00
readyc  lda readytext,y
        sta (linelo),y
        iny
        cpy #6
        bne readyc
        jmp newline

readytext .byte $12, $05, $01, $04, $19, $2e

enter   lda linelo
        sta src
        lda linehi
        sta src+1
        jsr newline
        ldy #$00
        lda (src),y
        cmp #$12                ; R
        bne notrun
        iny
        lda (src),y
        cmp #$15                ; U
        bne notrun
        iny
        lda (src),y
        cmp #$0e                ; N
        bne notrun
        lda start+1
        beq done
        jmp (start)
notrun  ldy #$00
        lda (src),y
        cmp #$0c                ; L
        bne done
        iny
        lda (src),y
        cmp #$0f                ; O
        bne done
        iny
        lda (src),y
        cmp #$01                ; A
        bne done
        iny
        lda (src),y
        cmp #$04                ; D
        bne done
        iny
        lda (src),y
        cmp #$22                ; no name, the tape
        bne tape
        ldx #$00
copyname iny
        lda (src),y
        cmp #$22
        beq named
        cmp #$20                ; screen codes of letters back to PETSCII
        bcs keep
        ora #$40
keep    sta name,x
        inx
        cpy #39
        bne copyname
named   stx namelen
        iny
        lda (src),y
        cmp #$2c                ; a comma, the device follows, a disk
        bne tape
        jsr diskload
done    jsr ready
        jmp main

tape    ldy #$00
presstext lda playtext,y
        sta (linelo),y
        iny
        cpy #18
        bne presstext
sense   lda $01                 ; bit 4 low, a button is down
        and #$10
        bne sense
        jsr newline
        jmp done

playtext .byte $10, $12, $05, $13, $13, $20, $10, $0c, $01, $19
        .byte $20, $0f, $0e, $20, $14, $01, $10, $05

diskload lda #$00
        sta $90
        lda #$28                ; LISTEN 8
        jsr atn
        lda #$f0                ; OPEN, secondary address 0
        jsr saatn
        ldx #$00
sendname cpx namelen
        beq sent
        lda name,x
        sta $95
        jsr sendbyte
        inx
        bne sendname
sent    lda #$3f                ; UNLISTEN completes the OPEN
        jsr atn
        lda #$48                ; TALK 8
        jsr atn
        lda #$60                ; data channel 0
        jsr saatn
        jsr receive             ; the load address
        sta start
        sta dst
        jsr receive
        sta start+1
        sta dst+1
        bit $90
        bvs loaded
        ldy #$00
load    jsr receive
        sta (dst),y
        inc dst
        bne next
        inc dst+1
next    bit $90                 ; end of file, bit 6 into V
        bvc load
loaded  lda #$5f                ; UNTALK
        jsr atn
        lda #$28
        jsr atn
        lda #$e0                ; CLOSE 0
        jsr saatn
        lda #$3f
        jmp atn

atn     sta $95
        jmp listen
saatn   sta $95
        jmp salisten

        .dsb $ed24-*, $ea
listen  jsr $ee97               ; check bytes of SerialListen
        rts

        .dsb $ed36-*, $ea
salisten sei                    ; SerialSaListen
        jsr $ee8e
        rts

        .dsb $ed40-*, $ea
sendbyte sei                    ; SerialSendByte
        jsr $ee97
        rts

        .dsb $edab-*, $ea
        rts                     ; the common return of the serial routines

        .dsb $ee13-*, $ea
receive sei                     ; SerialReceiveByte; untrapped nobody
        lda #$00                ; answers, end of file and a time-out
        lda $90
        ora #$42
        sta $90
        lda #$00
        rts

        .dsb $ee8e-*, $ea
        rts
        .dsb $ee97-*, $ea
        rts

        .dsb $eea9-*, $ea
        lda $dd00               ; SerialReady
        rts

        .dsb $f72f-*, $ea
        .byte $20, $41, $f8     ; the tape routines' first bytes, where the
        .dsb $f8a1-*, $ea       ; tape traps look for them
        .byte $20, $bd, $fc

irq     rti

        VECTORS($ff, irq, reset, irq)
