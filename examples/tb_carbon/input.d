20 2 0 10        steps, report interval, run mode (0: constant energy), snapshot interval
0.5 0.3 300.0    random seed, neighbour-list skin (A), bath temperature (K)
2                energy model: 2 tight binding
