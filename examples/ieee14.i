C Monitored elements (-i) for the continuation table: number, name, quantity.
C V voltage, D angle, PL QL load, PG QG generation of a bus; PA an area's export.
C Number 0 and name 0 with PL, QL, PG or QG add a column of the system total.
14 0 V
14 0 D
3 0 QG
0 0 PL
0 0 QG
