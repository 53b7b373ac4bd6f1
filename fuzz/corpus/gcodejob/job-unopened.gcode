G1 (a) b)
