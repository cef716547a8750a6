/*
 * Owns the one shared set of run files and the output stream wrapper behind it. Opening helpers
 * turn a failed open into a FatalError, while writes stay silent and leave their failure in the
 * stream until flush or close looks at it. A normal end goes through finish_output_files, which
 * reports lost data; close_run_files ignores the results of its closes.
 */
#include "core/run_files.h"

#include "core/fatal.h"

namespace covmd {

RunFiles files;

OutputFile::~OutputFile() { close(); }

bool OutputFile::open(const std::string& path) {
  close();
  path_ = path;
  file_ = std::fopen(path.c_str(), "w");
  return file_ != nullptr;
}

bool OutputFile::close() {
  // A file that is not open counts as success, so closing twice is harmless.
  if (file_ == nullptr) return true;
  // Read before fclose, which ends the stream's life; fclose can still fail itself while writing
  // out buffered text.
  const bool written = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return written && closed;
}

void OutputFile::write(std::string_view text) {
  if (file_ != nullptr) std::fwrite(text.data(), 1, text.size(), file_);
}

void OutputFile::write_line(std::string_view text) {
  write(text);
  write("\n");
}

void OutputFile::flush() {
  if (file_ == nullptr) return;
  // ferror also catches an earlier write that failed even though this fflush succeeds.
  if (std::fflush(file_) != 0 || std::ferror(file_) != 0) throw FatalError("cannot write " + path_);
}

namespace {

void open_input(RecordReader& reader, const std::string& path, const std::string& name) {
  if (!reader.open(path, name)) throw FatalError("cannot open " + path);
}

void open_output(OutputFile& file, const std::string& path) {
  if (!file.open(path)) throw FatalError("cannot create " + path);
}

}  // namespace

void open_spline_files(const std::string& directory) {
  open_input(files.spline_3d_cc, directory + "inter3d_iv_new.d", "inter3d_iv_new.d");
  open_input(files.spline_2d, directory + "inter2d_iv.d", "inter2d_iv.d");
  open_input(files.spline_tors, directory + "inter3dtors.d", "inter3dtors.d");
  open_input(files.spline_3d_hh, directory + "inter3d_h.d", "inter3d_h.d");
  open_input(files.spline_3d_ch, directory + "inter3d_ch.d", "inter3d_ch.d");
}

void open_run_files() {
  // Both inputs open before any output is truncated, so a missing coord.d leaves the old output.d
  // intact; a missing spline file does not.
  open_input(files.input, "input.d", "input.d");
  open_input(files.coord, "coord.d", "coord.d");
  open_output(files.output, "output.d");
  open_spline_files(spline_directory);
  open_output(files.pair_energy, "pair_energy.d");
  open_output(files.xmol, "xmol.d");
  open_output(files.eigenvectors, "eigenvectors.d");
  open_output(files.eigenenergies, "eigenenergies.d");
  open_output(files.dos, "dos.d");
  open_output(files.ldos, "ldos.d");
}

void close_spline_files() {
  files.spline_3d_cc.close();
  files.spline_2d.close();
  files.spline_tors.close();
  files.spline_3d_hh.close();
  files.spline_3d_ch.close();
}

void close_run_files() {
  files.input.close();
  files.coord.close();
  files.output.close();
  close_spline_files();
  files.pair_energy.close();
  files.xmol.close();
  files.eigenvectors.close();
  files.eigenenergies.close();
  files.dos.close();
  files.ldos.close();
  files.coord_out.close();
}

void finish_output_files() {
  // The first failure throws and leaves the later files open. coord_out is not among them.
  for (OutputFile* file : {&files.output, &files.pair_energy, &files.xmol, &files.eigenvectors, &files.eigenenergies,
                           &files.dos, &files.ldos})
    if (!file->close()) throw FatalError("cannot write " + file->path());
}

void print_line(std::string_view text) {
  if (!console_output) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // FreeLine text already ends in a newline, Line text does not; empty() comes first because
  // back() needs a character.
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
}

}  // namespace covmd
