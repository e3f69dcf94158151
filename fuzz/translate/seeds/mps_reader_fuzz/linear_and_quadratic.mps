NAME          demo
OBJSENSE
 MIN
ROWS
 N  OBJ
 L  c0
 G  c1
COLUMNS
    w  c1  -1.0
    x  OBJ  2.0
    x  c0  1.0
    MARK0000  'MARKER'                 'INTORG'
    y  c0  1.0
    y  c1  1.0
    MARK0000  'MARKER'                 'INTEND'
    z  OBJ  1.0
RHS
    RHS1      c0  3.0
    RHS1      c1  -2.0
    RHS1      OBJ  -1.0
BOUNDS
 BV BND1      x
 LI BND1      y  0.0
 UI BND1      y  10.0
 MI BND1      w
 UP BND1      w  5.0
QUADOBJ
    y  z  3.0
ENDATA