\ Model const
\ Problem name: const

Minimize
 + 0 x + 7
Subject To
 only: 1 x >= 0.5
Bounds
 0 <= x <= 1

End