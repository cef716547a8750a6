4000 133 -1 400    steps, report interval, run mode, snapshot interval
0.5 0.3 1200    seed, skin (A), heat-bath temperature (K)
1    energy model: 1 bond order, 2 tight binding
