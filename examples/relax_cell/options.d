# positions and the whole cell (lengths and tilts) relaxed together to zero stress;
# "relax_cell isotropic 50" would relax the volume alone to 50 GPa
relax_cell full 0 0 0 0 0 0
