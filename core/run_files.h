// The fourteen files of a run (fifteen with the cell report), kept open for the whole run. Inputs are read
// through RecordReader and opened at start; outputs are plain text files,
// created or replaced only once the set-up has passed, so that a run that
// stops at its set-up leaves the files of the run before it as they were.
//
// coord.d is never rewritten in place: a configuration goes to `coord_out`, a
// temporary file beside it, which replaces coord.d by a rename once it is
// complete and on disk, so coord.d always holds a complete configuration.
//
// Every write, flush and close of an output is checked: the first failure is
// kept with its errno, and the next flush or the close reports it as
// "cannot write <file>: <reason>".
#pragma once

#include <string>
#include <string_view>

#include "core/record_reader.h"

namespace covmd {

// An output file on a descriptor with a buffer of its own, so that neither
// opening (a checkpoint opens coord.d.tmp inside the step loop) nor writing
// allocates.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  bool open(const char* path);  // created or replaced; false keeps the reason
  bool open(const std::string& path) { return open(path.c_str()); }
  // False when a write or the close itself failed (the file is closed either way).
  bool close();
  bool is_open() const { return fd_ >= 0; }
  const char* path() const { return path_; }
  void write(std::string_view text);  // text as it stands
  void write_line(std::string_view text);  // text and a newline
  // Throws FatalError "cannot write <path>: <reason>" when any write so far
  // has failed (a full disk), so that a run stops at the report that was lost.
  void flush();
  // As flush(), then the data is forced to the disk (fsync).
  void sync();
  // "cannot create <path>: <reason>" or "cannot write <path>: <reason>", for
  // a failed open() or close().
  std::string failure(const char* what) const;

 private:
  static constexpr std::size_t buffer_size = 1 << 16;
  static constexpr std::size_t path_size = 4096;

  void keep_error(int error);
  void drain();  // the buffer to the file

  int fd_ = -1;
  char path_[path_size] = {};
  int error_ = 0;  // errno of the first failure
  std::size_t used_ = 0;
  char buffer_[buffer_size];
};

// Where the spline data files of the bond-order model live, relative to the run directory.
inline constexpr const char* spline_directory = "../md/Spline/";

struct RunFiles {
  RecordReader input;   // input.d
  RecordReader coord;   // coord.d, rewritten at the end through a temporary file
  OutputFile output;    // output.d
  RecordReader spline_3d_cc;  // inter3d_iv_new.d
  RecordReader spline_2d;     // inter2d_iv.d
  RecordReader spline_tors;   // inter3dtors.d
  RecordReader spline_3d_hh;  // inter3d_h.d
  RecordReader spline_3d_ch;  // inter3d_ch.d
  RecordReader conj_split;    // conj_split.d, optional: closed when the directory has none
  OutputFile pair_energy;     // pair_energy.d
  OutputFile xmol;            // xmol.d
  OutputFile eigenvectors;    // eigenvectors.d
  OutputFile eigenenergies;   // eigenenergies.d
  OutputFile dos;             // dos.d
  OutputFile ldos;            // ldos.d, stays empty
  OutputFile coord_out;       // the replacement of coord.d being written at the end
  OutputFile cell;            // cell.d, the cell report; only while the cell can move
};

extern RunFiles files;

// Opens the inputs (input.d, coord.d, the spline files) or creates the
// outputs (output.d, pair_energy.d, xmol.d, the tight-binding files); throw
// FatalError naming the file that cannot be opened or created.
void open_input_files();
void open_output_files();
void close_run_files();
// Closes the outputs of a run that ended normally; throws FatalError
// "cannot write <file>" for the first whose data did not all reach the file.
void finish_output_files();

// Opens only the five spline files from `directory` (ending in a slash), and
// conj_split.d when the directory has one.
void open_spline_files(const std::string& directory);
void close_spline_files();

// Writes a free-format or fixed line to standard output, unless
// console_output is off (an in-process client keeps the models' progress
// lines off its caller's output that way).
void print_line(std::string_view text);
inline bool console_output = true;

}  // namespace covmd
