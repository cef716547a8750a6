// Reader of free-format records.
//
// A record starts on a new line and takes as many lines as its items need; the
// rest of its last line is ignored. Items are separated by blanks, commas or
// line ends. Integers are plain decimal; reals take any decimal or exponent
// form (E or D exponent letters). A token that is not a number of the asked
// kind is a fatal read error naming the file, the record, the line and the token.
//
// The file is read as a stream of characters: no line is ever held whole, so
// lines may have any length and the memory a reader takes stays bounded
// whatever the file holds. Only a token is kept, and a token longer than
// max_token_length characters (no number is) is a fatal read error. A file
// that cannot be read stops with "cannot read <name>".
#pragma once

#include <cstdio>
#include <string>

namespace covmd {

class RecordReader {
 public:
  static constexpr std::size_t max_token_length = 4096;

  RecordReader() = default;
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;
  ~RecordReader();

  // Opens `path`; `name` is how messages call the file. False when it cannot be opened.
  bool open(const std::string& path, const std::string& name);
  void close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

  // Starts a new record: the next item comes from the line after the current one.
  void begin_record();
  // Reads the next item of the current record; false when the file ends first.
  bool read(int& value);
  bool read(double& value);

  // Starts a record and reads all its items; false when the file ends before
  // every item has been read (the items read so far are then set).
  template <class... T>
  bool record(T&... values) {
    begin_record();
    return (read(values) && ...);
  }
  // As record(), but an early end of the file is a fatal read error.
  template <class... T>
  void require(const char* what, T&... values) {
    if (!record(values...)) ends_early(what);
  }

  // Reads the next line as text, as the first item of a new record: its first
  // `max_chars` characters are kept, the rest of the line is skipped.
  bool read_line(std::string& line, std::size_t max_chars);

  // Throws the fatal error for a file that ends inside `what`.
  [[noreturn]] void ends_early(const char* what) const;
  // Throws a fatal error naming the current record and `message`.
  [[noreturn]] void fail(const std::string& message) const;

  int record_number() const { return record_number_; }
  int line_number() const { return line_number_; }

 private:
  int next_char();
  bool is_line_end(int c);
  bool start_line();
  bool next_token(std::string& token);

  std::FILE* file_ = nullptr;
  std::string name_;
  bool in_line_ = false;    // characters of the current line are still unread
  bool need_line_ = true;   // the next item must come from a new line
  int record_number_ = 0;
  int line_number_ = 0;
};

}  // namespace covmd
