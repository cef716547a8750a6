// What the fuzz targets share: a private working directory, the files an input
// is written into, and the split of one input into several files.
//
// Every target writes its files into a directory of its own under the
// system's temporary directory, made at start-up and removed at exit, so that
// the fixed file names of the readers never touch the caller's files. Only the
// run set-up, which opens its files by name, enters it, and only while it runs
// an input: libFuzzer starts the program again by its relative name for
// -minimize_crash and refuses a changed argv[0].
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/tests/temp_dir.h"

namespace covmd::fuzz {

// The line that separates the files of one input ("input.d%%\ncoord.d").
inline constexpr std::string_view file_separator = "\n%%\n";

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first `count` - 1 pieces of `text` up to a separator each, then the rest;
// missing pieces are empty.
inline std::vector<std::string_view> split_files(std::string_view text, int count) {
  std::vector<std::string_view> pieces;
  for (int k = 0; k + 1 < count; ++k) {
    const std::size_t at = text.find(file_separator);
    if (at == std::string_view::npos) {
      pieces.push_back(text);
      text = {};
    } else {
      pieces.push_back(text.substr(0, at + 1));  // keeps the line end of the last line
      text.remove_prefix(at + file_separator.size());
    }
  }
  pieces.push_back(text);
  return pieces;
}

// Replaces the file `path` with `text`; aborts when that fails, since every
// later read would then test a stale file.
inline void write_file(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

// The private directory of this process, removed at exit.
inline const covmd::testing::TempDir& private_directory() {
  static const covmd::testing::TempDir dir;
  return dir;
}

// The subdirectory `name` of the private directory, made when missing, with a final slash.
inline std::string private_subdirectory(const std::string& name) {
  const std::filesystem::path path = private_directory().path() / name;
  std::filesystem::create_directories(path);
  return path.string() + "/";
}

// For a target that changes directory while it runs an input: libFuzzer reads
// its arguments after LLVMFuzzerInitialize, which therefore rewrites the paths
// among them (corpus directories, the artifact prefix, the dictionary) as
// absolute ones, and names the starting directory as the artifact prefix when
// none is given, so that a crash in the middle of an input is saved there.
inline void make_paths_absolute(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::string cwd = std::filesystem::current_path().string() + "/";
  bool has_prefix = false;
  for (int k = 0; k < *argc; ++k) {
    std::string arg = (*argv)[k];
    for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file="}) {
      const std::string f = flag;
      if (arg.rfind(f, 0) != 0) continue;
      if (f == "-artifact_prefix=") has_prefix = true;
      const std::string path = arg.substr(f.size());
      if (!path.empty() && path[0] != '/') arg = f + cwd + path;
    }
    if (k > 0 && !arg.empty() && arg[0] != '-' && arg[0] != '/') arg = cwd + arg;
    args.push_back(arg);
  }
  if (!has_prefix) args.push_back("-artifact_prefix=" + cwd);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

}  // namespace covmd::fuzz
