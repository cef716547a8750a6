/*
 * Opens, buffers and closes the files a run shares through the one global `files`. Output text
 * collects in a 64 KiB buffer and reaches the descriptor when a write finds the buffer full, on
 * flush() or sync(), and at close(). A failed system call does not stop the writer: its errno
 * stays in error_ until flush(), sync() or the caller of close() turns it into a FatalError. A
 * normal end therefore needs finish_output_files(), since close_run_files() ignores what close()
 * returns.
 */
#include "core/run_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/fatal.h"
#include "parallel/ranks.h"

namespace covmd {

RunFiles files;

OutputFile::~OutputFile() { close(); }

void OutputFile::keep_error(int error) {
  // Only the first error is kept; an errno of 0 becomes EIO, so that error_ is nonzero after any
  // failure.
  if (error_ == 0) error_ = error != 0 ? error : EIO;
}

bool OutputFile::open(const char* path) {
  close();
  std::snprintf(path_, sizeof path_, "%s", path);
  error_ = 0;
  used_ = 0;
  fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) keep_error(errno);
  return fd_ >= 0;
}

void OutputFile::drain() {
  std::size_t done = 0;
  // write() may take only part: with 65536 bytes pending and 40000 taken, the next pass sends the
  // other 25536.
  while (done < used_ && error_ == 0) {
    const ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      keep_error(n < 0 ? errno : EIO);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Emptied even after a failure, which drops the text; a buffer left full would keep write()
  // looping forever.
  used_ = 0;
}

bool OutputFile::close() {
  // Closing again only repeats the kept result, so after a failed open() this is false.
  if (fd_ < 0) return error_ == 0;
  drain();
  if (::close(fd_) != 0) keep_error(errno);
  fd_ = -1;
  return error_ == 0;
}

void OutputFile::write(std::string_view text) {
  if (fd_ < 0) return;
  while (!text.empty()) {
    // 100000 bytes into an empty buffer: 65536 are copied, the next pass drains them, and the
    // other 34464 wait in the buffer.
    if (used_ == buffer_size) drain();
    const std::size_t n = std::min(text.size(), buffer_size - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void OutputFile::write_line(std::string_view text) {
  write(text);
  write("\n");
}

void OutputFile::flush() {
  if (fd_ < 0) return;
  drain();
  if (error_ != 0) throw FatalError(failure("write"));
}

void OutputFile::sync() {
  flush();
  if (fd_ < 0) return;
  // EINVAL and EROFS mean that the descriptor does not support syncing, as with a pipe, not that
  // data was lost.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) keep_error(errno);
  if (error_ != 0) throw FatalError(failure("write"));
}

std::string OutputFile::failure(const char* what) const {
  return std::string("cannot ") + what + " " + path_ + ": " + std::strerror(error_ != 0 ? error_ : EIO);
}

namespace {

void open_input(RecordReader& reader, const std::string& path, const std::string& name) {
  if (!reader.open(path, name)) throw FatalError("cannot open " + path);
}

void open_output(OutputFile& file, const std::string& path) {
  if (!file.open(path)) throw FatalError(file.failure("create"));
}

}  // namespace

void open_spline_files(const std::string& directory) {
  open_input(files.spline_3d_cc, directory + "inter3d_iv_new.d", "inter3d_iv_new.d");
  open_input(files.spline_2d, directory + "inter2d_iv.d", "inter2d_iv.d");
  open_input(files.spline_tors, directory + "inter3dtors.d", "inter3dtors.d");
  open_input(files.spline_3d_hh, directory + "inter3d_h.d", "inter3d_h.d");
  open_input(files.spline_3d_ch, directory + "inter3d_ch.d", "inter3d_ch.d");
  const std::string split = directory + "conj_split.d";
  // The file may be absent, but one that exists and does not open is an error.
  if (!files.conj_split.open(split, "conj_split.d") && std::filesystem::exists(split))
    throw FatalError("cannot open " + split);
}

void open_input_files() {
  open_input(files.input, "input.d", "input.d");
  open_input(files.coord, "coord.d", "coord.d");
  open_spline_files(spline_directory);
}

void open_output_files() {
  open_output(files.output, "output.d");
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
  files.conj_split.close();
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
  files.cell.close();
}

void finish_output_files() {
  for (OutputFile* file : {&files.output, &files.pair_energy, &files.xmol, &files.eigenvectors, &files.eigenenergies,
                           &files.dos, &files.ldos, &files.cell})
    if (!file->close()) throw FatalError(file->failure("write"));
}

void print_line(std::string_view text) {
  // On several ranks, standard output is rank 0's.
  if (!console_output || ranks::self() != 0) return;
  std::fwrite(text.data(), 1, text.size(), stdout);
  // The newline is added only when missing; empty text prints a blank line.
  if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
}

}  // namespace covmd
