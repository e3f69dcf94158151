\ Model lp max
\ Problem name: lp max

Maximize
 3 x + 2 y + 5
Subject To
 cap: 1 x + 1 y <= 4
 mix: 1 x + 3 y <= 6
 diff: 1 x - 1 y >= -2
Bounds
 0 <= x <= 3
 y >= 0

End