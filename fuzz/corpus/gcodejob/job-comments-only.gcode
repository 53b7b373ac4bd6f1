(only)
; comments

   
