; A KERNAL-sized ROM for the hardware SID tests. From reset it writes a
; known sequence to the SID, $40 + r to each register r of $D400-$D418 in
; turn, three registers of the second SID at $DE00 (with "SidStereo"), two
; stores through mirrors of the first SID's window, then reads $D41B and
; waits in a loop with the byte read at $0300. Each store is a plain STA
; absolute, which touches no other address on the way.

        * = $e000

reset   sei
        ldx #$ff
        txs
        lda #$2f
        sta $00
        lda #$37                ; BASIC, I/O and KERNAL mapped
        sta $01
        lda #$40
        sta $d400
        lda #$41
        sta $d401
        lda #$42
        sta $d402
        lda #$43
        sta $d403
        lda #$44
        sta $d404
        lda #$45
        sta $d405
        lda #$46
        sta $d406
        lda #$47
        sta $d407
        lda #$48
        sta $d408
        lda #$49
        sta $d409
        lda #$4a
        sta $d40a
        lda #$4b
        sta $d40b
        lda #$4c
        sta $d40c
        lda #$4d
        sta $d40d
        lda #$4e
        sta $d40e
        lda #$4f
        sta $d40f
        lda #$50
        sta $d410
        lda #$51
        sta $d411
        lda #$52
        sta $d412
        lda #$53
        sta $d413
        lda #$54
        sta $d414
        lda #$55
        sta $d415
        lda #$56
        sta $d416
        lda #$57
        sta $d417
        lda #$58
        sta $d418

        lda #$80                ; the second SID
        sta $de00
        lda #$81
        sta $de04
        lda #$82
        sta $de18

        lda #$0f                ; $D7F8 is register $18 of the first SID
        sta $d7f8
        lda #$7f                ; $D43F is its register $1F
        sta $d43f

        lda $d41b
        sta $0300
done    jmp done

irq     rti

        .dsb $fffa-*, $ea
        .word irq, reset, irq
