#include "bondorder/spline_files.h"

#include <string>

namespace covmd {

namespace {

// Rejects a table index outside first..last, naming the item and its value.
void check_index(const RecordReader& file, const char* item, int value, int first, int last) {
  if (value < first || value > last)
    file.fail(std::string(item) + " = " + std::to_string(value) + " is outside " + std::to_string(first) + ".." +
              std::to_string(last));
}

void check_grid(const RecordReader& file, const char* item, int value) {
  check_index(file, item, value, 1, spline_grid);
}

// Reads the type code record.
int read_type_code(RecordReader& file) {
  int code = 0;
  file.require("the spline type code", code);
  return code;
}

// Reads a block header of three integers. False at an end of file before its
// first item (the normal end of a file); an end after that is fatal.
bool read_header(RecordReader& file, int& a, int& b, int& c) {
  file.begin_record();
  if (!file.read(a)) return false;
  if (!file.read(b) || !file.read(c)) file.ends_early("a block header");
  return true;
}

// Reads one record of `count` reals into values[1..count].
void read_coefficients(RecordReader& file, double* values, int count) {
  file.begin_record();
  for (int l = 1; l <= count; ++l)
    if (!file.read(values[l])) file.ends_early("the coefficients of a cell");
}

}  // namespace

int read_spline_2d_values(RecordReader& file) {
  const int code = read_type_code(file);
  for (;;) {
    int t = 0;
    int I = 0;
    int J = 0;
    double v = 0.0;
    file.require("the value section", t, I, J, v);
    // The terminating record's other items are read but carry no meaning.
    if (t <= 0) break;
    check_index(file, "t", t, 1, 2);
    check_grid(file, "I", I);
    check_grid(file, "J", J);
    bo.corr2d_grid[t][I][J] = v;
  }
  return code;
}

void read_spline_2d_cells(RecordReader& file) {
  int t = 0;
  int I = 0;
  int J = 0;
  while (read_header(file, t, I, J)) {
    check_index(file, "t", t, 1, 2);
    check_grid(file, "I", I);
    check_grid(file, "J", J);
    read_coefficients(file, bo.corr2d_coeff[t][I][J], 16);
  }
}

int read_spline_3d(RecordReader& file, TricubicCells& cells) {
  const int code = read_type_code(file);
  int L = 0;
  int M = 0;
  int N = 0;
  while (read_header(file, L, M, N)) {
    check_grid(file, "L", L);
    check_grid(file, "M", M);
    check_grid(file, "N", N);
    read_coefficients(file, cells[L][M][N], 64);
  }
  return code;
}

}  // namespace covmd
