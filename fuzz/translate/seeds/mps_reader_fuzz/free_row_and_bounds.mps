NAME m
OBJSENSE MAXIMIZE
ROWS
 N cost
 N free
 G lim
COLUMNS
 a cost 1 lim 2
 b free 1 lim -1e3
RHS
 R lim 1.5 cost 7
BOUNDS
 LO B a -2
 UP B a 4
 FX B b 3
 PL B a
ENDATA