\ Model qp
\ Problem name: qp

Minimize
 [ 2 x * x - 2 x * y + 2 y * y + 1 z * z ] / 2 - 2 x + 0.25 z + 1
Subject To
 sum: 1 x + 1 y >= 1
 cap: 1 x + 1 z <= 10
Bounds
 x free
 y free
 y <= 3
 -1 <= z <= 1

End