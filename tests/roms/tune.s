; A SID tune for the player's tests, assembled for $1000 and one page long;
; the tests put PSID headers of their own in front. Its init ($1000) keeps
; the song index it is given at $0400 and starts a sawtooth on voice 1; its
; play ($1003) counts its calls at $0401 and swaps the voice between two
; frequencies every 25 calls.

        * = $1000

        jmp init
        jmp play

init    sta $0400
        lda #0
        sta $0401
        sta tone
        sta $d405               ; no attack, no decay
        lda #25
        sta left
        lda #$f0                ; full sustain
        sta $d406
        lda #$0f
        sta $d418
        jsr setfreq
        lda #$21                ; sawtooth, gate on
        sta $d404
        rts

play    inc $0401
        dec left
        bne done
        lda #25
        sta left
        lda tone
        eor #1
        sta tone
        jsr setfreq
done    rts

setfreq ldx tone
        lda freqlo,x
        sta $d400
        lda freqhi,x
        sta $d401
        rts

freqlo  .byte $00, $00          ; $1000 and $2000
freqhi  .byte $10, $20
left    .byte 0                 ; calls until the next swap
tone    .byte 0

        .dsb $1100-*, 0
