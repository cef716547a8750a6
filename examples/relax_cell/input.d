1 1 6 1    steps, report interval, run mode, snapshot interval
0.5 0.3 0    seed, skin (A), heat-bath temperature (K)
1    energy model: 1 bond order, 2 tight binding
