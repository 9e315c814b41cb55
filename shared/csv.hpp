// The family's CSV: the one writer of a record and the one reader, which
// takes records one at a time from a stream the caller has opened, so that a
// file of any size is read in small pieces and the caller decides how a file
// is opened and how much of it is read. Plain C++.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shared {

// One RFC 4180 record, CR LF included; a field is quoted only where it must be.
std::string csv_record(const std::vector<std::string>& fields);

// Where the reader's bytes come from: puts up to `size` bytes into `buffer`
// and returns how many, 0 at the end of the stream, or -1 on a failure with
// errno set. A source may stop early (return 0) to cap what is read.
using ByteSource = std::function<long long(char* buffer, std::size_t size)>;

// Sources over an open file, a descriptor and a text in memory. Each reads
// from where the stream stands and leaves closing to the caller; `text` must
// outlive the source.
ByteSource bytes_of_file(std::FILE* file);
ByteSource bytes_of_descriptor(int fd);
ByteSource bytes_of_text(std::string_view text);

struct CsvRecord {
  std::vector<std::string> fields;
  // A quoted field that never closed, or a record longer than the reader
  // takes: its fields are dropped and reading goes on at the line after the
  // one the record began on.
  bool broken = false;
  // Ended by a line end, rather than by the end of the stream.
  bool ended = false;
  // Where the record begins, in bytes from where the source began.
  long long offset = 0;
};

// The same record with its fields as views of the reader's own bytes, good
// until the reader's next call: the quick way through a long file, where
// most fields are looked at once and never kept.
struct CsvRecordView {
  std::vector<std::string_view> fields;
  bool broken = false;
  bool ended = false;
  long long offset = 0;
};

// RFC 4180 records, ended by CR LF, LF or a lone CR, after an optional UTF-8
// byte-order mark. A quote opens a quoted field only as the field's first
// character; a stray quote inside a bare field is kept as it is. A blank
// line is a record of one empty field.
class CsvReader {
 public:
  // Longer than any record the family writes by far, and short enough that
  // finding out a record is broken costs little.
  static constexpr std::size_t DEFAULT_MAX_RECORD_BYTES = 64 * 1024;

  explicit CsvReader(ByteSource source, std::size_t max_record_bytes = DEFAULT_MAX_RECORD_BYTES);

  // The next record into `record`; false at the end of the stream or once
  // the source has failed (then error() says why).
  bool next(CsvRecord& record);
  bool next(CsvRecordView& record);
  // The source's failure, as "cannot read: <OS reason>"; the records before
  // it were read.
  const std::optional<std::string>& error() const { return _error; }

 private:
  int get();
  int peek();
  bool fill();
  void skip_byte_order_mark();
  void resume_after_broken(long long start);
  bool begin_record(long long& offset);
  bool take_plain_line(std::vector<std::string_view>& fields);
  bool read_bytewise(CsvRecord& record);

  ByteSource _source;
  std::size_t _max_record_bytes;
  std::vector<char> _chunk;
  std::size_t _chunk_at = 0;
  std::size_t _chunk_end = 0;
  bool _source_done = false;
  std::string _replay;  // bytes read once already, read again before the chunk
  std::size_t _replay_at = 0;
  std::string _raw;     // the bytes of the record being read
  long long _offset = 0;  // of the next byte get() returns
  bool _started = false;
  std::optional<std::string> _error;
  std::vector<std::string_view> _views;  // a plain line's fields, before they are copied
  CsvRecord _held;                       // a record read byte-wise, that views look into
};

// Calls `each` with every record of `source`, in order; returns the source's
// failure, if any.
std::optional<std::string> for_each_csv_record(ByteSource source, const std::function<void(const CsvRecord&)>& each);

}  // namespace shared
