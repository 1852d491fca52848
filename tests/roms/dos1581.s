; A small DOS for the 1581's own hardware - 32 KB at $8000. Its start-up
; passes $AF6F-$AF71 (three filler bytes the ROM patch may turn into
; JMP $AFCA) and goes on at $AFCA either way; it waits in an idle loop
; through $DAEE (where the idle patch puts its trap) and $DAF6 (where the
; trap resumes) for a command in its RAM mailbox.
;   $0200  1 read a logical sector; 0 again when done
;   $0201  controller track (0-79), $0202 sector (1-10), $0203 side (0, 1)
;   $0204  result - 0 done, 1 the controller delivered no data
;   $0205  idle passes (16 bits)
;   $0300  the sector's 512 bytes
; A command selects the side and lights the LED through CIA port A, seeks
; with the motor on, waits while the controller is busy, reads the sector
; and takes its 512 bytes through the data register while the data request
; bit is up. Then the LED goes off and it idles again.

cia     = $4000
pra     = cia                   ; side 0, switches 3-4, LED 6, disk change 7
ddra    = cia+2
wd      = $6000
wdstat  = wd                    ; command when written
wdtrack = wd+1
wdsect  = wd+2
wddata  = wd+3

cmd     = $0200
track   = $0201
sector  = $0202
side    = $0203
status  = $0204
idles   = $0205
data    = $0300

BUSY    = $01
DRQ     = $02
SEEK    = $18                   ; seek, motor on
READ    = $88                   ; read sector, motor on

        * = $8000

reset   sei
        cld
        ldx #$ff
        txs
        lda #$41
        sta ddra                ; side and LED are outputs
        lda #$00
        sta pra
        jmp $af6f

irq     rti

        .dsb $af6f-*,$ea
        nop                     ; $AF6F-$AF71, the start-up patch's place
        nop
        nop
        jmp $afca
        .dsb $afca-*,$ea
        lda #0                  ; $AFCA
        sta cmd
        jmp $daee

; Idle passes are counted, so that a test sees the trap skip them.
check   inc idles
        bne check1
        inc idles+1
check1  lda cmd
        beq check2
        jmp command
check2  jmp $daee

command lda side
        and #$01
        ora #$40
        sta pra                 ; side, LED on
        lda track
        sta wddata
        lda #SEEK
        sta wdstat
        jsr idle
        lda sector
        sta wdsect
        lda #READ
        sta wdstat
        ldy #0
read1   lda wdstat
        and #DRQ
        beq nodata
        lda wddata
        sta data,y
        iny
        bne read1
read2   lda wdstat
        and #DRQ
        beq nodata
        lda wddata
        sta data+256,y
        iny
        bne read2
        lda #0
        beq finish
nodata  lda #1
finish  sta status
        lda side
        and #$01
        sta pra                 ; LED off
        lda #0
        sta cmd
        jmp $daee

idle    lda wdstat
        and #BUSY
        bne idle
        rts

        .dsb $daee-*,$ea
        jmp $daf6               ; $DAEE, the idle trap's place
        .dsb $daf6-*,$ea
        jmp check               ; $DAF6, where the idle trap resumes

        .dsb $fffa-*,$ea
        .word irq,reset,irq
