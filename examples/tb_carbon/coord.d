one carbon atom in a simple cubic cell of 2.5 A, tight-binding model
1
0.0 0.5
2.5 2.5 2.5
1 6 0.0 0.0 0.0 0
1 0.002 -0.001 0.0015
1 0.0 0.0 0.0
1 0.0 0.0 0.0
1 0.0 0.0 0.0
