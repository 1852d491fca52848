; A drive DOS for the model of a drive the tests use - 32 KB at $8000-$FFFF with a
; controller page at $1C00 (read $1C00 the GCR byte, write $1C02 the motor
; and byte-ready bits). The byte at $0200 chooses what it does after reset -
;   0  idles in a loop through the 1541's idle-patch addresses
;   1  turns the motor on and counts the bytes passing under the head in
;      $10/$11, polling byte-ready on V
;   2  counts in $0300 each time the header whose first five GCR bytes
;      stand at $0208 passes under the head
;   3  after that header, reads the next block's 325 GCR bytes to $0400
;   4  after that header, writes a SYNC and the 325 GCR bytes at $0500
;      as the next block
; For modes 2 to 4, $0201 is what goes to $1C02 (motor, byte-ready, zone).
; The 1541 patch bytes at $EAE4/$EAE5/$EAE8/$EAE9 and the 1581's at
; $AF6F-$AF71 and $DAEE hold recognisable values.

ctrl    = $1c00
mode    = $0200
zone    = $0201
header  = $0208
seen    = $0300
block   = $0400
towrite = $0500
count   = $10

        * = $8000
        .dsb $af6f-*,$ea
        .byte $a1,$a2,$a3               ; $AF6F, under the 1581 patch
        .dsb $daee-*,$ea
        jmp $daf6                       ; $DAEE, the 1581 idle trap's place
        .dsb $daf6-*,$ea
        jmp $daee                       ; $DAF6, where the trap resumes
        .dsb $eae4-*,$ea
        .byte $e4,$e5                   ; $EAE4
        .dsb $eae8-*,$ea
        .byte $e8,$e9                   ; $EAE8
        .dsb $ebff-*,$ea
idle    jmp $ec9b                       ; $EBFF, where the 1541 trap resumes
        .dsb $ec9b-*,$ea
        jmp idle                        ; $EC9B, the 1541 idle trap's place

        .dsb $f000-*,$ea
reset   sei
        cld
        ldx #$ff
        txs
        lda mode
        bne not_idle
        jmp idle
not_idle
        cmp #1
        beq count_bytes
        jmp blocks
count_bytes
        lda #0
        sta count
        sta count+1
        lda #$06
        sta ctrl+3                      ; read mode
        sta ctrl+2                      ; motor on, byte-ready enabled
poll    bvc poll
        clv
        lda ctrl
        inc count
        bne poll
        inc count+1
        jmp poll

; Modes 2 to 4.
blocks  lda #1
        sta ctrl+3                      ; read mode
        lda zone
        sta ctrl+2
; The status is read with LDA, as BIT would clear byte-ready with V. Inside
; a SYNC no byte is ready, so the first one after CLV there is the first
; byte behind the SYNC.
find    lda ctrl+1                      ; wait for a SYNC
        bmi find
        clv
insync  lda ctrl+1                      ; and for its end
        bpl insync
        ldx #0
match   bvc match
        clv
        lda ctrl
        cmp header,x
        bne find
        inx
        cpx #5
        bne match
        lda mode
        cmp #2
        bne afterhdr
        inc seen
        jmp find
afterhdr
        cmp #3
        beq readblk
        jmp writeblk

readblk lda ctrl+1                      ; the data block's SYNC
        bmi readblk
        clv
rsync   lda ctrl+1
        bpl rsync
        ldx #0
rfirst  bvc rfirst
        clv
        lda ctrl
        sta block,x
        inx
        bne rfirst
rsecond bvc rsecond
        clv
        lda ctrl
        sta block+256,x
        inx
        cpx #69
        bne rsecond
        inc seen
        jmp idle

; The rest of the header (5 bytes) and the gap (9 bytes) pass, then the
; head writes 5 SYNC bytes, the block and a gap byte.
writeblk
        ldx #14
skip    bvc skip
        clv
        dex
        bne skip
        lda #$ff
        sta ctrl+4
        lda #0
        sta ctrl+3                      ; write mode
        ldx #5
wsync   bvc wsync
        clv
        dex
        bne wsync
wfirst  lda towrite,x
        sta ctrl+4
wwait1  bvc wwait1
        clv
        inx
        bne wfirst
wsecond lda towrite+256,x
        sta ctrl+4
wwait2  bvc wwait2
        clv
        inx
        cpx #69
        bne wsecond
        lda #$55
        sta ctrl+4
wgap    bvc wgap
        clv
        lda #1
        sta ctrl+3                      ; read mode
        inc seen
        jmp idle

irq     rti

        .dsb $fffa-*,$ea
        .word irq,reset,irq
