; A small DOS for the 1541's own hardware - 16 KB at $C000 (the drive mirrors
; it at $8000). It waits in an idle loop through $EBFF and $EC9B (where the
; idle patch puts its trap; $EAE4/$EAE5/$EAE8/$EAE9 are $EA filler) for a
; command in its RAM mailbox.
;   $0200  1 read, 2 write the block; 0 again when done
;   $0201  track, $0202 sector
;   $0203  result - 0 done, 1 header not found, 2 no data block behind it
;   $0204  idle passes (16 bits)
;   $0300  the block's 256 bytes (read into, or written from)
; A command turns motor and LED on, steps the head to the track and selects
; its speed zone, learns the disk ID from the first header, then waits for
; the block's header behind a SYNC. A read takes the 325 GCR bytes behind
; the next SYNC and decodes them; a write encodes the block beforehand and
; writes SYNC and block in write mode in place of the old one. Then motor
; and LED go off and it idles again.

via2    = $1c00
pb2     = via2                  ; phase 0-1, motor 2, LED 3, zone 5-6, WP 4, SYNC 7
pa2     = via2+1                ; the GCR byte
ddrb2   = via2+2
ddra2   = via2+3
pcr2    = via2+12

cmd     = $0200
track   = $0201
sector  = $0202
status  = $0203
idles   = $0204
data    = $0300
gcrbuf  = $0400                 ; 325 GCR bytes of a data block
hdr     = $0580                 ; 10 GCR bytes of a header
hdec    = $0590                 ; the header decoded
want    = $05a0                 ; the first 5 GCR bytes of the wanted header
wantdec = $05a8
blk     = $0600                 ; $07, 256 bytes, checksum, 0, 0

cur     = $20                   ; the track under the head
tries   = $21
tmp     = $22
q       = $23
oidx    = $24
count   = $25
src     = $30
dst     = $32
acc     = $40                   ; 5 bytes, the group being shifted
in      = $48                   ; 4 bytes

PCR_READ  = $ee                 ; CA2 high (byte ready on), CB2 high (read)
PCR_WRITE = $ce                 ; CB2 low, write

        * = $c000

reset   sei
        cld
        ldx #$ff
        txs
        lda #$6f
        sta ddrb2               ; phase, motor, LED and zone are outputs
        lda #$00
        sta pb2                 ; motor and LED off, zone 0
        sta ddra2
        lda #PCR_READ
        sta pcr2
        lda #18
        sta cur
        jmp $ebff

; Idle passes are counted, so that a test sees the trap skip them.
check   inc idles
        bne check1
        inc idles+1
check1  lda cmd
        beq check2
        jmp command
check2  jmp $ec9b

command lda pb2
        ora #$0c
        sta pb2                 ; motor and LED on
        jsr seek
        jsr learnid
        bcs notfound
        lda cmd
        cmp #2
        bne doread
        jsr prepwrite
        jsr findhdr
        bcs notfound
        jsr writeblk
        lda #0
        jmp finish
doread  jsr findhdr
        bcs notfound
        jsr readblk
        jmp finish
notfound
        lda #1
finish  sta status
        lda pb2
        and #$f3
        sta pb2                 ; motor and LED off
        lda #0
        sta cmd
        jmp $ebff

; The head to the wanted track, two half tracks a track, then its zone.
seek    lda cur
        cmp track
        beq zone
        bcc seekin
        jsr stepout
        jsr stepout
        dec cur
        jmp seek
seekin  jsr stepin
        jsr stepin
        inc cur
        jmp seek
zone    lda track
        ldx #$60
        cmp #18
        bcc setzone
        ldx #$40
        cmp #25
        bcc setzone
        ldx #$20
        cmp #31
        bcc setzone
        ldx #$00
setzone stx tmp
        lda pb2
        and #$9f
        ora tmp
        sta pb2
        rts

stepin  lda #1
        jmp step
stepout lda #3
step    sta tmp
        lda pb2
        tax
        clc
        adc tmp
        and #3
        sta tmp
        txa
        and #$fc
        ora tmp
        sta pb2
        ldy #0
stepdly dey
        bne stepdly
        rts

; Waits for a SYNC and its end. Inside a SYNC no byte is ready, so the
; first byte ready after CLV there is the first one behind the SYNC.
sync    lda pb2
        bmi sync
        clv
sync1   lda pb2
        bpl sync1
        rts

; The disk ID from any header; C set when none comes.
learnid lda #0
        sta tries
learn1  dec tries
        beq nohdr
        jsr sync
        ldx #0
learn2  bvc learn2
        clv
        lda pa2
        sta hdr,x
        inx
        cpx #10
        bne learn2
        lda #<hdr
        ldx #>hdr
        ldy #<hdec
        jsr setptrs
        lda #2
        jsr decode
        lda hdec
        cmp #$08
        bne learn1
; The wanted header's first group - $08, checksum, sector, track.
        lda #$08
        sta wantdec
        lda track
        eor sector
        eor hdec+4
        eor hdec+5
        sta wantdec+1
        lda sector
        sta wantdec+2
        lda track
        sta wantdec+3
        lda #<wantdec
        ldx #>wantdec
        ldy #<want
        jsr setptrs
        lda #1
        jsr encode
        clc
        rts
nohdr   sec
        rts

; src = A (low) and X (high), dst = Y (low) in the same page.
setptrs sta src
        stx src+1
        sty dst
        stx dst+1
        rts

; The wanted header, compared byte by byte as it passes; C set when it
; does not come within 255 SYNCs.
findhdr lda #0
        sta tries
find1   dec tries
        beq nohdr
        jsr sync
        ldx #0
find2   bvc find2
        clv
        lda pa2
        cmp want,x
        bne find1
        inx
        cpx #5
        bne find2
        clc
        rts

readblk jsr sync                ; the data block's SYNC
        ldx #0
read1   bvc read1
        clv
        lda pa2
        sta gcrbuf,x
        inx
        bne read1
read2   bvc read2
        clv
        lda pa2
        sta gcrbuf+256,x
        inx
        cpx #69
        bne read2
        lda #<gcrbuf
        sta src
        lda #>gcrbuf
        sta src+1
        lda #<blk
        sta dst
        lda #>blk
        sta dst+1
        lda #65
        jsr decode
        lda blk
        cmp #$07
        bne nodata
        ldx #0
copyin  lda blk+1,x
        sta data,x
        inx
        bne copyin
        lda #0
        rts
nodata  lda #2
        rts

; The block with its id, checksum and two zero bytes, encoded into gcrbuf.
prepwrite
        lda #$07
        sta blk
        ldx #0
        stx tmp
copyout lda data,x
        sta blk+1,x
        eor tmp
        sta tmp
        inx
        bne copyout
        lda tmp
        sta blk+257
        lda #0
        sta blk+258
        sta blk+259
        lda #<blk
        sta src
        lda #>blk
        sta src+1
        lda #<gcrbuf
        sta dst
        lda #>gcrbuf
        sta dst+1
        lda #65
        jmp encode

; The rest of the header (5 bytes) and the gap (9 bytes) pass, then the
; head writes 5 SYNC bytes, the block and a gap byte.
writeblk
        ldx #14
wskip   bvc wskip
        clv
        dex
        bne wskip
        lda #$ff
        sta ddra2
        sta pa2
        lda #PCR_WRITE
        sta pcr2
        ldx #5
wsync   bvc wsync
        clv
        dex
        bne wsync
write1  lda gcrbuf,x
        sta pa2
wwait1  bvc wwait1
        clv
        inx
        bne write1
write2  lda gcrbuf+256,x
        sta pa2
wwait2  bvc wwait2
        clv
        inx
        cpx #69
        bne write2
        lda #$55
        sta pa2
wgap    bvc wgap
        clv
        lda #PCR_READ
        sta pcr2
        lda #0
        sta ddra2
        rts

; Decodes A groups of 5 GCR bytes at (src) into 4 bytes each at (dst).
decode  sta count
dgroup  ldy #0
dload   lda (src),y
        sta acc,y
        iny
        cpy #5
        bne dload
        lda #0
        sta oidx
dbyte   jsr quint
        tay
        lda dectab,y
        asl
        asl
        asl
        asl
        sta tmp
        jsr quint
        tay
        lda dectab,y
        ora tmp
        ldy oidx
        sta (dst),y
        inc oidx
        lda oidx
        cmp #4
        bne dbyte
        lda #5
        jsr addsrc
        lda #4
        jsr adddst
        dec count
        bne dgroup
        rts

; The next 5 bits out of the top of acc.
quint   lda #0
        sta q
        ldx #5
quint1  asl acc+4
        rol acc+3
        rol acc+2
        rol acc+1
        rol acc
        rol q
        dex
        bne quint1
        lda q
        rts

; Encodes A groups of 4 bytes at (src) into 5 GCR bytes each at (dst).
encode  sta count
egroup  ldy #3
eload   lda (src),y
        sta in,y
        dey
        bpl eload
        lda #0
        sta oidx
ebyte   ldy oidx
        lda in,y
        lsr
        lsr
        lsr
        lsr
        jsr putcode
        ldy oidx
        lda in,y
        and #$0f
        jsr putcode
        inc oidx
        lda oidx
        cmp #4
        bne ebyte
        ldy #4
estore  lda acc,y
        sta (dst),y
        dey
        bpl estore
        lda #4
        jsr addsrc
        lda #5
        jsr adddst
        dec count
        bne egroup
        rts

; The 5-bit code of nibble A shifted into the bottom of acc.
putcode tax
        lda enctab,x
        asl
        asl
        asl
        sta q
        ldx #5
put1    asl q
        rol acc+4
        rol acc+3
        rol acc+2
        rol acc+1
        rol acc
        dex
        bne put1
        rts

addsrc  clc
        adc src
        sta src
        bcc adds1
        inc src+1
adds1   rts

adddst  clc
        adc dst
        sta dst
        bcc addd1
        inc dst+1
addd1   rts

enctab  .byt $0a,$0b,$12,$13,$0e,$0f,$16,$17,$09,$19,$1a,$1b,$0d,$1d,$1e,$15
dectab  .byt 0,0,0,0,0,0,0,0,0,8,0,1,0,12,4,5
        .byt 0,0,2,3,0,15,6,7,0,9,10,11,0,13,14,0

        .dsb $eae4-*,$ea
        .dsb $ebff-*,$ea
        jmp check               ; $EBFF, where the idle trap resumes
        .dsb $ec9b-*,$ea
        jmp $ebff               ; $EC9B, the idle trap's place

irq     rti

        .dsb $fffa-*,$ea
        .word irq,reset,irq
