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
; On the bus (VIA1 port B, serialbus.inc and serialdos.inc) it LOADs a file
; named in the directory from track 18 sector 1 on.
; The 1571 build (DOS1571) fills 32 KB from $8000 and runs at 2 MHz (VIA1
; port A bit 5); tracks 36 to 70 of a double-sided disk are tracks 1 to 35
; of side 1 (port A bit 2), so that a file goes on from one side onto the
; other.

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

cur     = $20                   ; the track under the head, on its side
tries   = $21
tmp     = $22
q       = $23
oidx    = $24
count   = $25
ptrack  = $26                   ; the wanted track on its side
src     = $30
dst     = $32
acc     = $40                   ; 5 bytes, the group being shifted
in      = $48                   ; 4 bytes

via1    = $1800
pb1     = via1                  ; the serial bus, unit number in bits 5-6
pa1     = via1+1                ; 1571 - side 2, fast serial direction 1, 2 MHz 5
ddrb1   = via1+2
ddra1   = via1+3
pcr1    = via1+12
ifr1    = via1+13
ier1    = via1+14

sport   = pb1
s_byte  = $50
s_eoi   = $51
s_stat  = $52
s_atn   = $53
s_dev   = $54
s_lsn   = $55
s_tlk   = $56
s_cmd   = $57
s_unl   = $58
s_open  = $59                   ; the data channel is open
s_nlen  = $5a                   ; the name's length
s_idx   = $5b
s_last  = $5c                   ; the index of a block's last byte
s_ent   = $5d                   ; a directory entry's offset
ent     = $5e                   ; 2 bytes, its name
namebuf = $0780                 ; 16 bytes

PCR_READ  = $ee                 ; CA2 high (byte ready on), CB2 high (read)
PCR_WRITE = $ce                 ; CB2 low, write

#ifdef DOS1571
#define SB_2MHZ
        * = $8000
        .dsb $4000,$ea
#else
        * = $c000
#endif

reset   sei
        cld
        ldx #$ff
        txs
#ifdef DOS1571
        lda #$00                ; the port's inputs read 1 - bit 5 must
        sta pa1                 ; change from 0 to 1 to select 2 MHz
        lda #$26
        sta ddra1
        lda #$20
        sta pa1                 ; 2 MHz, side 0, fast serial in
#endif
        lda #$6f
        sta ddrb2               ; phase, motor, LED and zone are outputs
        lda #$00
        sta pb2                 ; motor and LED off, zone 0
        sta ddra2
        lda #PCR_READ
        sta pcr2
        lda #18
        sta cur
        lda #0
        sta pb1                 ; every line released
        sta s_lsn
        sta s_tlk
        sta s_cmd
        sta s_open
        sta s_nlen
        sta s_atn
        lda #$1a
        sta ddrb1               ; DATA OUT, CLK OUT and ATN acknowledge
        lda pb1
        and #$60
        lsr
        lsr
        lsr
        lsr
        lsr
        clc
        adc #8
        sta s_dev
        lda #$01
        sta pcr1                ; CA1 on the rising edge - ATN pulled
        lda #$7f
        sta ier1
        lda #$82
        sta ier1
        sta ifr1
        lda pb1
        bpl reset1
        jmp atnsrv              ; ATN came while the DOS was starting
reset1  cli
        jmp $ebff

; Idle passes are counted, so that a test sees the trap skip them.
check   inc idles
        bne check1
        inc idles+1
check1  lda cmd
        beq check2
        jmp command
check2  jmp $ec9b

command sei
        lda pb2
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
        cli
        jmp $ebff

; The head to the wanted track (on its side first), two half tracks a
; track, then its zone.
seek    lda track
#ifdef DOS1571
        ldx #0
        cmp #36
        bcc seek1
        sbc #35
        ldx #$04
seek1   stx tmp
        tax
        lda pa1
        and #$fb
        ora tmp
        sta pa1                 ; the head keeps its place on the other side
        txa
#endif
        sta ptrack
seek2   lda cur
        cmp ptrack
        beq zone
        bcc seekin
        jsr stepout
        jsr stepout
        dec cur
        jmp seek2
seekin  jsr stepin
        jsr stepin
        inc cur
        jmp seek2
zone    lda ptrack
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

irq     lda ifr1
        and #$02
        bne atnsrv
        rti

atnack  lda #$02
        sta ifr1
        rts

ledon   lda pb2
        ora #$08
        sta pb2                 ; LED on while the channel is open
        rts

ledoff  lda pb2
        and #$f3
        sta pb2                 ; motor and LED off
        rts

motoroff
        lda pb2
        and #$fb
        sta pb2                 ; motor off, the LED as the channel has it
        rts

; The block at track and sector into data; A = 0 (Z set) when it came.
readts  lda pb2
        ora #$04
        sta pb2                 ; motor on
        jsr seek
        jsr learnid
        bcs rtno
        jsr findhdr
        bcs rtno
        jmp readblk
rtno    lda #1
        rts

DIR_TRACK  = 18
DIR_SECTOR = 1
idle    = $ebff

#include "serialdos.inc"

        .dsb $fffa-*,$ea
        .word irq,reset,irq
