"""covmd in-process: the engine, an ASE calculator (covmd.ase.Covmd) and the
file formats of a run directory (covmd.io).

One engine exists per process at a time: the models keep their state in one
process-wide set of tables. Engine() raises EngineError while another lives.
"""
import os

from ._covmd import Engine, EngineError

__all__ = ["Engine", "EngineError", "default_spline_dir"]


def default_spline_dir():
    """The spline data directory: $COVMD_SPLINE_DIR, else the repository's md/Spline."""
    env = os.environ.get("COVMD_SPLINE_DIR")
    if env:
        return env
    try:
        from ._paths import spline_dir
    except ImportError:
        spline_dir = os.path.join(os.path.dirname(__file__), "..", "..", "md", "Spline")
    return spline_dir
