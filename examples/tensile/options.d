# Tensile test along the armchair direction: covmd-build puts the sheet's
# armchair direction along x and its zigzag direction along y.
# For the zigzag test write "deform y" instead.
deform x
strain_rate 0.01   # 1/ps: 45 % strain in the 45 ps of input.d
strain_kind engineering
lateral fixed      # y and the vacuum height z stay as read: uniaxial strain
