; A small DOS for the 1581's own hardware - 32 KB at $8000. Its start-up
; passes $AF6F-$AF71 (three filler bytes the ROM patch may turn into
; JMP $AFCA) and goes on at $AFCA either way; it waits in an idle loop
; through $DAEE (where the idle patch puts its trap) and $DAF6 (where the
; trap resumes) for a command in its RAM mailbox or ATN on the serial bus.
;   $0200  1 read a physical sector; 0 again when done
;   $0201  controller track (0-79), $0202 sector (1-10), $0203 side (0, 1)
;   $0204  result - 0 done, 1 the controller delivered no data
;   $0205  idle passes (16 bits)
;   $0300  the sector's 512 bytes
; A read selects the side through CIA port A, seeks with the motor on,
; waits while the controller is busy, reads the sector and takes its 512
; bytes through the data register while the data request bit is up. A
; command from the mailbox lights the LED while it runs.
; On the bus (CIA port B, serialbus.inc and serialdos.inc) it LOADs a file
; named in the directory on track 40, from sector 3 on - logical sector s
; of track t is half s AND 1 of the controller's sector (s MOD 20) / 2 + 1
; on track t - 1, side 1 from sector 20 on.

cia     = $4000
pra     = cia                   ; side 0, switches 3-4, LED 6, disk change 7
sport   = cia+1                 ; the serial bus, write protect in bit 6
ddra    = cia+2
ddrb    = cia+3
icr     = cia+13
wd      = $6000
wdstat  = wd                    ; command when written
wdtrack = wd+1
wdsect  = wd+2
wddata  = wd+3

mcmd    = $0200
mtrack  = $0201
msect   = $0202
mside   = $0203
mstat   = $0204
idles   = $0205
sect512 = $0300
data    = $0500                 ; a logical block for the bus
namebuf = $0600                 ; 16 bytes

tmp     = $20
half    = $21
track   = $22                   ; the logical block the bus wants
sector  = $23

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

BUSY    = $01
DRQ     = $02
SEEK    = $18                   ; seek, motor on
READ    = $88                   ; read sector, motor on
LED     = $40

DIR_TRACK  = 40
DIR_SECTOR = 3

#define SB_1581
#define SB_2MHZ

        * = $8000

reset   sei
        cld
        ldx #$ff
        txs
        lda #$41
        sta ddra                ; side and LED are outputs
        lda #$00
        sta pra
        lda #$3a
        sta ddrb                ; DATA OUT, CLK OUT, ATN acknowledge, fast direction
        lda #0
        sta s_lsn
        sta s_tlk
        sta s_cmd
        sta s_open
        sta s_nlen
        sta s_atn
        jsr sb_idle             ; every line released, ATN answered
        lda pra
        lsr
        lsr
        lsr
        and #$03
        clc
        adc #8
        sta s_dev
        lda #$7f
        sta icr
        lda #$90
        sta icr                 ; FLAG - the computer pulled ATN
        lda icr
        jmp $af6f

irq     lda icr
        and #$10
        beq irq1
        jmp atnsrv
irq1    rti

        .dsb $af6f-*,$ea
        nop                     ; $AF6F-$AF71, the start-up patch's place
        nop
        nop
        jmp $afca
        .dsb $afca-*,$ea
        lda #0                  ; $AFCA
        sta mcmd
        lda sport
        bpl idle
        jmp atnsrv              ; ATN came while the DOS was starting
idle    cli
        jmp $daee

; Idle passes are counted, so that a test sees the trap skip them.
check   inc idles
        bne check1
        inc idles+1
check1  lda mcmd
        beq check2
        jmp command
check2  jmp $daee

command sei
        jsr ledon
        jsr rdphys
        sta mstat
        lda pra
        and #$ff-LED
        sta pra                 ; LED off
        lda #0
        sta mcmd
        jmp idle

; The sector at mtrack, msect and mside into sect512; A = 0 (Z set) when
; it came.
rdphys  lda mside
        and #$01
        sta tmp
        lda pra
        and #$fe
        ora tmp
        sta pra                 ; the side
        lda mtrack
        sta wddata
        lda #SEEK
        sta wdstat
        jsr wdwait
        lda msect
        sta wdsect
        lda #READ
        sta wdstat
        ldy #0
read1   lda wdstat
        and #DRQ
        beq nodata
        lda wddata
        sta sect512,y
        iny
        bne read1
read2   lda wdstat
        and #DRQ
        beq nodata
        lda wddata
        sta sect512+256,y
        iny
        bne read2
        lda #0
        rts
nodata  lda #1
        rts

wdwait  lda wdstat
        and #BUSY
        bne wdwait
        rts

; The logical block at track and sector into data; A = 0 (Z set) when it
; came.
readts  lda sector
        and #$01
        sta half
        lda sector
        ldx #0
        cmp #20
        bcc rt1
        sbc #20
        ldx #1
rt1     stx mside
        lsr
        clc
        adc #1
        sta msect
        ldx track
        dex
        stx mtrack
        jsr rdphys
        bne rtdone
        ldx #0
        lda half
        bne rthigh
rtlow   lda sect512,x
        sta data,x
        inx
        bne rtlow
        lda #0
        rts
rthigh  lda sect512+256,x
        sta data,x
        inx
        bne rthigh
        lda #0
rtdone  rts

atnack  lda icr
        rts

ledon   lda pra
        ora #LED
        sta pra
        rts

ledoff  lda pra
        and #$ff-LED
        sta pra
motoroff
        rts                     ; the controller stops the motor itself

#include "serialdos.inc"

        .dsb $daee-*,$ea
        jmp $daf6               ; $DAEE, the idle trap's place
        .dsb $daf6-*,$ea
        jmp check               ; $DAF6, where the idle trap resumes

        .dsb $fffa-*,$ea
        .word irq,reset,irq
