90000 200 -1 10000    steps, report interval, run mode, snapshot interval
0.5 0.3 300    seed, skin (A), heat-bath temperature (K)
1    energy model: 1 bond order, 2 tight binding
