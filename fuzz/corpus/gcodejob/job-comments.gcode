; made by hand
G90
(set up (nested; inside)) G21
G1 X1 Y2 ; done!

(engraving done!)
G30M5 ; what? ~
