// The terms of the Lennard-Jones pairs, a chunk of one row at a time.
//
// A chunk is atom i and up to chunk_pairs partners j (those of a stretch of
// its row in the list, or lower atoms whose rows hold i). Its pairs within
// the cut-off are kept, in order, and for each kept pair the energy and the
// force on i are formed: inside the start distance the row's first energy and
// no force, else the interpolation between the grid points of the tables.
// Two kernels give the same bits: the scalar one (every pair written to the
// next slot, which only a kept pair advances, so no branch depends on a
// distance) and, where the processor has AVX2, one that forms four pairs at a
// time with the same IEEE operations. A tilted cell takes a third, scalar
// kernel with the minimum image of TiltedImage (core/periodic.h).
#pragma once

#include "core/common_n.h"
#include "core/periodic.h"
#include "lj/lj_tables.h"

namespace covmd {

inline constexpr int chunk_pairs = 64;

// The kept pairs of a chunk: slots kept[0 .. count - 1], in list order (the
// arrays leave room for a last group of four).
struct ChunkTerms {
  int count;
  int kept[chunk_pairs];
  int place[chunk_pairs + 4];    // place of the partner in the chunk
  int j[chunk_pairs + 4];        // higher atom
  double d[3][chunk_pairs + 4];  // r_i - r_j
  double rsq[chunk_pairs + 4];   // |r_i - r_j|^2
  double e[chunk_pairs + 4];     // energy
  double f[3][chunk_pairs + 4];  // force on i
  bool pushes[chunk_pairs + 4];  // false inside the start distance: energy, no force
};

// Positions atom-major (x, y, z of an atom in one cache line), for the
// random access of the pair loop; filled by copy_pair_positions.
struct alignas(32) PackedVector {
  double c[4];
};
extern PackedVector pair_positions[npmax + 1];
void copy_pair_positions();

// The four-wide kernel is used when the processor has it and this is true
// (tests compare the kernels by clearing it).
extern bool wide_pair_kernel;

// The current cell, and the kernels.
class PairTerms {
 public:
  PairTerms();
  // Atom i with partners[0 .. size - 1].
  void chunk(int i, const int* partners, int size, ChunkTerms& t) const {
    if (tilted_) {
      tilted_chunk(i, partners, size, t);
      return;
    }
    if (wide_) {
      wide_chunk(i, partners, size, t);
      return;
    }
    scalar_chunk(i, partners, size, t);
  }

 private:
  void scalar_chunk(int i, const int* partners, int size, ChunkTerms& t) const;
  void wide_chunk(int i, const int* partners, int size, ChunkTerms& t) const;
  // The scalar kernel with the minimum image of a tilted cell.
  void tilted_chunk(int i, const int* partners, int size, ChunkTerms& t) const;
  // The terms of the kept slots 0 .. t.count - 1 whose separations are set.
  void interpolate(int ti, ChunkTerms& t) const;

  BranchFreeImage image_[3];
  double length_[3];
  double wrap_[3];
  double step_;
  bool wide_;
  int one_type_;  // the type of every atom, 0 when they differ
  TiltedImage cell_;
  bool tilted_;
};

}  // namespace covmd
