30000 100 -1 100000    steps, report interval, run mode (Langevin), snapshot interval
0.5 0.3 90    seed, skin (A), heat-bath temperature (K)
1    energy model: 1 bond order, 2 tight binding
18 39.948 120 3.4    Ar: atomic number, mass (amu), epsilon (K), sigma (A)
