G1
G0 (a (b) c
G1
