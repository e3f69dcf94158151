\ Model numbers
\ Problem name: numbers

Minimize
 0.1 p - 0.0000001 q + 1 s - 0.3
Subject To
 neg_zero: 0.001 p - 1 s <= -0
 big: 2.5 q + 1 s >= -100000
 fix: 1 p + 1 q = 1.5
Bounds
 -1000000 <= p <= 1000000
 0.0000001 <= q <= 123456.789
 s free

End