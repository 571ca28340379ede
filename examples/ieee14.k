C Increase file (-K) for ieee14.cdf. One record per bus:
C   number  name  participation  dP  dQ  [Pmax  Smax  Vstop-max  Vstop-min  dPz  dQz]
C Every load grows by its base P and Q per unit of lambda (per unit on 100 MVA);
C only the slack bus 1 takes up the increase. Bus 14 carries voltage stop limits
C for the -7 stop rule. A name of 0 matches no bus by name.
1 0 1 0 0 0
2 0 0 0.217 0.127 0
3 0 0 0.942 0.19 0
4 0 0 0.478 -0.039 0
5 0 0 0.076 0.016 0
6 0 0 0.112 0.075 0
9 0 0 0.295 0.166 0
10 0 0 0.09 0.058 0
11 0 0 0.035 0.018 0
12 0 0 0.061 0.016 0
13 0 0 0.135 0.058 0
14 0 0 0.149 0.05 0 0 1.1 0.9
