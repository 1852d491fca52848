; A KERNAL-sized ROM for the user-port RS232 test at 2400 baud (410 cycles
; a bit at PAL). It drops DTR, which opens the interface's host device,
; sends "HELLO" on PA2 with cycle-counted bit times, then receives. Each
; start bit shows as CIA2's FLAG, after which PB0 is read in the middle of
; each of the eight data bits. Once a 13 has come, everything received goes
; back out the same way, and the ROM idles. The display is switched off, so
; the VIC-II takes no cycles from the loops.

        * = $e000

txbyte  = $f0
rxbyte  = $f1
count   = $f2
buffer  = $0300

reset   sei
        cld
        ldx #$ff
        txs
        lda #$0b                ; display off, no bad lines
        sta $d011
        lda #$7f                ; no CIA interrupts
        sta $dc0d
        sta $dd0d
        lda #$07                ; PA2 high (idle), video bank 0
        sta $dd00
        lda #$3f
        sta $dd02
        lda #$06                ; DTR and RTS high, then outputs
        sta $dd01
        sta $dd03
        lda #$02                ; DTR low opens the device
        sta $dd01

        ldx #$00
hello   lda text,x
        jsr send
        inx
        cpx #$05
        bne hello

        ldy #$00
receive jsr getbyte
        sta buffer,y
        iny
        cmp #$0d
        bne receive
        sty count

        ldy #$00
echo    lda buffer,y
        jsr send
        iny
        cpy count
        bne echo
idle    jmp idle

; Sends A as start bit, bits 0-7, stop bit, each held about 408 cycles.
; Keeps X and Y.
send    sta txbyte
        txa
        pha
        tya
        pha
        lda #$03                ; start bit, PA2 low
        sta $dd00
        jsr bitwait
        ldy #$08
sbit    lsr txbyte
        lda #$03
        bcc sout
        lda #$07
sout    sta $dd00
        jsr bitwait
        dey
        bne sbit
        lda #$07                ; stop bit
        sta $dd00
        jsr bitwait
        pla
        tay
        pla
        tax
        rts

; Waits for a start bit, then reads the eight data bits in the middles of
; their cells, bit 0 first; the byte in A. Keeps X and Y.
getbyte txa
        pha
        tya
        pha
        lda #$10                ; FLAG
gwait   bit $dd0d
        beq gwait
        jsr halfwait
        ldy #$08
gbit    jsr bitwait
        lda $dd01
        lsr                     ; PB0 into carry
        ror rxbyte
        dey
        bne gbit
        pla
        tay
        pla
        tax
        lda rxbyte
        rts

; 388 cycles with the JSR, 233 for the half wait.
bitwait ldx #75
bwloop  dex
        bne bwloop
        rts
halfwait
        ldx #44
hwloop  dex
        bne hwloop
        rts

text    .byt $48, $45, $4c, $4c, $4f   ; "HELLO"

nmi
irq     rti

        .dsb $fffa-*, $ea
        .word nmi, reset, irq
