# Liquid argon at 90 K and 1 bar: the Langevin bath of input.d holds the
# temperature, stochastic cell rescaling the pressure.
barostat isotropic
pressure 1e-4           # GPa, 1 bar
coupling_time 2000      # fs
compressibility 2       # 1/GPa, about that of liquid argon at 90 K
barostat_seed 7
