C Starting values (-V) for ieee14.cdf: number, name, voltage (pu), angle (degrees).
C A bus that holds its voltage keeps it; only the angle is taken.
4 0 1.02 -10.0
5 0 1.02 -8.8
14 0 1.04 -16.0
