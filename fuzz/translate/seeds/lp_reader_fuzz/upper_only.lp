\ Model upper only
\ Problem name: upper only

Minimize
 1 x + 1 n
Subject To
 floor: 1 x >= -7.5
 nfloor: 1 n >= -4
Bounds
 x free
 x <= 3
 n free
 n <= -2
Generals
 n
End