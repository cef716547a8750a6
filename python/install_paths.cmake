# Run by cmake --install: the installed package's _paths.py names the spline
# data installed under the prefix, which is known only now.
file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${covmd_package}/_paths.py"
     "# Written by cmake --install: where the installed spline data lives.\nspline_dir = \"${CMAKE_INSTALL_PREFIX}/${covmd_splines}\"\n")
