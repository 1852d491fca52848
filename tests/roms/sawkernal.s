; A KERNAL-sized ROM for the sound system test: it starts a sawtooth on
; voice 1 at the frequency register value $1000, full volume and sustain,
; and idles. The test measures the tone's period in the recorded WAV.

        * = $e000

reset   sei
        ldx #$ff
        txs
        lda #$2f
        sta $00
        lda #$37
        sta $01
        lda #$0f                ; volume 15, no filter
        sta $d418
        lda #$00                ; attack and decay 0
        sta $d405
        lda #$f0                ; sustain 15, release 0
        sta $d406
        lda #$00                ; frequency $1000
        sta $d400
        lda #$10
        sta $d401
        lda #$21                ; sawtooth, gate on
        sta $d404
idle    jmp idle

irq     rti

        .dsb $fffa-*, $aa
        .word irq, reset, irq
