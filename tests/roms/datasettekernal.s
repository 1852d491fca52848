; A KERNAL-sized ROM for the datasette test. With the screen blanked (no
; bad lines steal cycles) it waits for a pressed key on the cassette sense
; line, runs the motor and raises the cassette write line at known
; intervals, 5 N + 20 cycles for each N of the table. It then stops the
; motor, sets $02 and waits for $03. Given that, it starts CIA1's timer A
; from $ffff, runs the motor again and polls FLAG. The timer at each of the
; first five pulses goes to $0340 (low, high), and $04 is set.

#include "shared.inc"

        * = $e000

count   = 3
results = $0340

reset   sei
        cld
        STARTUP
        lda #$0b                ; display off
        sta $d011
        lda #$7f                ; no CIA interrupts
        sta $dc0d
        sta $dd0d
        lda #$00
        sta $02
        sta $03
        sta $04
sense   lda $01                 ; a key pressed pulls bit 4 low
        and #$10
        bne sense
        lda #$07                ; motor on, write line low
        sta $01
        ldy #$00
        lda #$0f                ; the first rising edge starts the count
        sta $01
        lda #$07
        sta $01
        nop                     ; as long as the loop's iny, cpy and bne
        nop
        bit $ea
next    ldx delays,y
wait    dex
        bne wait
        lda #$0f
        sta $01
        lda #$07
        sta $01
        iny
        cpy #count
        bne next
        lda #$37                ; motor off
        sta $01
        lda #$01
        sta $02
play    lda $03
        beq play
        lda #$ff
        sta $dc04
        sta $dc05
        lda #$11                ; load and start, continuous
        sta $dc0e
        lda $dc0d
        lda #$07                ; motor on
        sta $01
        ldy #$00
pulse   lda $dc0d
        and #$10
        beq pulse
        lda $dc04
        ldx $dc05
        sta results,y
        txa
        sta results+1,y
        iny
        iny
        cpy #2*(count+1)
        bne pulse
        lda #$37
        sta $01
        lda #$01
        sta $04
done    jmp done

delays  .byt 156, 200, 240

irq     rti

        VECTORS($ea, irq, reset, irq)
