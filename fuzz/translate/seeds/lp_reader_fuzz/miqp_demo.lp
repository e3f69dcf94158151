\ Model demo
\ Problem name: demo

Minimize
 [ 6 y * z ] / 2 + 2 x + 0 w + 1
Subject To
 c0: 1 x + 1 y <= 3
 c1: 1 y - 1 w >= -2
Bounds
 0 <= y <= 10
 z >= 0
 w free
 w <= 5
Binaries
 x
Generals
 y
End