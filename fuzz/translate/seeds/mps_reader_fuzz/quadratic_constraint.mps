NAME          q
OBJSENSE
 MAX
ROWS
 N  OBJ
 L  q0
 E  e1
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    x  OBJ  0.0
    MARK0000  'MARKER'                 'INTEND'
    y  OBJ  0.0
    y  e1  0.5
RHS
    RHS1      q0  4.0
    RHS1      e1  0.0
BOUNDS
 LI BND1      x  0.0
 FR BND1      y
QUADOBJ
    x  x  6.0
QCMATRIX   q0
    x  x  2.0
    x  y  0.5
    y  x  0.5
ENDATA