\ Model knapsack
\ Problem name: knapsack

Maximize
 5 a + 4 c + 3 k + 0.5 r - 1
Subject To
 weight: 2 a + 3 c + 1 k + 1 r <= 5.5
 pick_one: 1 a + 1 c <= 1
 link: 1 k - 2 r = 2
Bounds
 0 <= k <= 3
 -1.5 <= r <= 2.25
 1 <= unused_real <= 2
Binaries
 a c
Generals
 k
End