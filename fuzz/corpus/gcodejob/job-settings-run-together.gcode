$32=1
$H
%
g00x0.y0.g1x1.5y2.5f300s10
(comment
; other
/G1 X3 S1000 (burn) Y4
