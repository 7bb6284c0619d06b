; A harmless boot sector that decodes itself: its marker is XOR-encrypted
; and only the decoder at 0000:7C00 reveals it; then it asks the BIOS to
; boot from elsewhere.
        org 7C00h
%include "xorstr.inc"
        jmp short start
        nop
        times 3Eh - ($ - $$) db 0
start:  xor ax, ax
        mov ds, ax
        mov si, marker
        mov cx, 16
decode: xor byte [si], 0A5h
        inc si
        loop decode
        int 19h
marker: xorstr "ZORV-BOOT-INFL/!", 0A5h
        times 510 - ($ - $$) db 0
        dw 0AA55h
