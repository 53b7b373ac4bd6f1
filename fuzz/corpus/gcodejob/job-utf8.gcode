; Gravur für Café
G0 X1
; €
