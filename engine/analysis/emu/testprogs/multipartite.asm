; A harmless multipartite pattern: reads the master boot record of the
; first hard disk and writes it back (the emulated BIOS performs nothing).
        org 100h
        mov ax, 0201h           ; read one sector
        mov cx, 0001h           ; cylinder 0, sector 1
        mov dx, 0080h           ; head 0, first hard disk
        mov bx, buffer
        int 13h
        mov ax, 0301h           ; write it back
        mov cx, 0001h
        mov dx, 0080h
        int 13h
        mov ax, 4C00h
        int 21h
buffer: times 512 db 0
