; A drive-side program for a VIA at $1800 and a RIOT at $0280 - timer 1
; interrupts counted by the IRQ handler while one-shot timer 2 runs, timer 2
; read and polled, the RIOT timer polled and read, INC on a port of each
; chip, and four bytes taken in through the CA1/CA2 handshake. The test
; puts the timer values at params before the reset; the results go to res,
; and res+$1f becomes 1 at the end.

via     = $1800
riot    = $0280
params  = $0200
res     = $0300

        * = $e000

reset   sei
        cld
        ldx #$ff
        txs
        lda #0
        sta res
        sta res+1

; Timer 1 free-running with its interrupt, until one-shot timer 2 ends.
        lda #$7f
        sta via+14              ; no interrupts
        lda #$40
        sta via+11              ; timer 1 free-running
        lda params
        sta via+4
        lda params+1
        sta via+5               ; timer 1 starts
        lda params+2
        sta via+8
        lda params+3
        sta via+9               ; timer 2 starts
        lda #$c0
        sta via+14              ; timer 1 interrupts
        cli
wait2   lda via+13
        and #$20
        beq wait2
        sei
        lda #$7f
        sta via+14

; Timer 2 read at once, then polled until it ends, then read again.
        lda params+4
        sta via+8
        lda params+5
        sta via+9
        lda via+8
        sta res+2
        lda via+9
        sta res+3
        ldx #0
poll2   inx
        lda via+13
        and #$20
        beq poll2
        stx res+4
        lda via+8
        sta res+5
        lda via+9
        sta res+6

; The RIOT timer, divider 8 with its interrupt, polled, then read twice.
        lda params+6
        sta riot+$1d
        ldx #0
pollr   inx
        lda riot+5
        bpl pollr
        stx res+7
        lda riot+4
        sta res+8
        lda riot+4
        sta res+9

; INC on port B of each chip, all lines outputs.
        lda #$ff
        sta via+2
        lda #$41
        sta via+0
        inc via+0
        lda via+0
        sta res+10
        lda #$ff
        sta riot+3
        lda #$80
        sta riot+2
        inc riot+2
        lda riot+2
        sta res+11

; Four bytes on port A. CA2 low says "ready", the byte comes with CA1.
        lda #$00
        sta via+3
        lda #$08
        sta via+12              ; CA2 handshake output, CA1 falling edge
        lda via+1
        ldy #0
hs      lda via+13
        and #$02
        beq hs
        lda via+1
        sta res+16,y
        iny
        cpy #4
        bne hs

        lda #1
        sta res+31
done    jmp done

irq     pha
        lda via+4               ; acknowledges timer 1
        inc res
        bne irq1
        inc res+1
irq1    pla
        rti

nmi     rti

        .dsb $fffa-*, $ea
        .word nmi, reset, irq
