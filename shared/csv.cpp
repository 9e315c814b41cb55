// Writing one CSV record, and reading records back from a stream in pieces.
#include "csv.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace shared {

namespace {

constexpr std::size_t CHUNK_BYTES = 16 * 1024;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::string csv_record(const std::vector<std::string>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) record += ',';
    record += csv_field(fields[i]);
  }
  record += "\r\n";
  return record;
}

ByteSource bytes_of_file(std::FILE* file) {
  return [file](char* buffer, std::size_t size) -> long long {
    const std::size_t got = std::fread(buffer, 1, size, file);
    if (got == 0 && std::ferror(file)) return -1;
    return static_cast<long long>(got);
  };
}

ByteSource bytes_of_descriptor(int fd) {
  return [fd](char* buffer, std::size_t size) -> long long {
    for (;;) {
#ifdef _WIN32
      const long long got = ::_read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30)));
#else
      const long long got = ::read(fd, buffer, size);
#endif
      if (got >= 0 || errno != EINTR) return got;
    }
  };
}

ByteSource bytes_of_text(std::string_view text) {
  return [text, at = std::size_t{0}](char* buffer, std::size_t size) mutable -> long long {
    const std::size_t count = std::min(size, text.size() - at);
    std::memcpy(buffer, text.data() + at, count);
    at += count;
    return static_cast<long long>(count);
  };
}

CsvReader::CsvReader(ByteSource source, std::size_t max_record_bytes)
    : _source(std::move(source)), _max_record_bytes(std::max<std::size_t>(max_record_bytes, 1)), _chunk(CHUNK_BYTES) {}

bool CsvReader::fill() {
  if (_source_done) return false;
  const long long got = _source(_chunk.data(), _chunk.size());
  if (got <= 0) {
    if (got < 0) _error = std::string("cannot read: ") + std::strerror(errno);
    _source_done = true;
    return false;
  }
  _chunk_at = 0;
  _chunk_end = static_cast<std::size_t>(got);
  return true;
}

int CsvReader::peek() {
  if (_replay_at < _replay.size()) return static_cast<unsigned char>(_replay[_replay_at]);
  if (_chunk_at == _chunk_end && !fill()) return -1;
  return static_cast<unsigned char>(_chunk[_chunk_at]);
}

int CsvReader::get() {
  const int c = peek();
  if (c < 0) return c;
  if (_replay_at < _replay.size()) {
    ++_replay_at;
  } else {
    ++_chunk_at;
  }
  ++_offset;
  _raw += static_cast<char>(c);
  return c;
}

void CsvReader::skip_byte_order_mark() {
  _raw.clear();
  while (_raw.size() < BYTE_ORDER_MARK.size() && peek() == static_cast<unsigned char>(BYTE_ORDER_MARK[_raw.size()])) {
    get();
  }
  if (_raw.size() == BYTE_ORDER_MARK.size()) return;
  // Not a mark after all: its first bytes are the first record's.
  _offset -= static_cast<long long>(_raw.size());
  _replay = _raw + _replay.substr(_replay_at);
  _replay_at = 0;
}

// The broken record began at `start` and its bytes so far are in _raw: what
// follows its first line is read again; a record with no line end in its
// bytes (one very long line) is passed over to its line's end.
void CsvReader::resume_after_broken(long long start) {
  const std::size_t line_end = _raw.find('\n');
  if (line_end == std::string::npos) {
    for (int c = get(); c >= 0 && c != '\n'; c = get()) {
      _raw.clear();
    }
    return;
  }
  _replay = _raw.substr(line_end + 1) + _replay.substr(_replay_at);
  _replay_at = 0;
  _offset = start + static_cast<long long>(line_end) + 1;
}

bool CsvReader::next(CsvRecord& record) {
  if (!_started) {
    _started = true;
    skip_byte_order_mark();
  }
  record.fields.clear();
  record.broken = false;
  record.ended = false;
  record.offset = _offset;
  _raw.clear();
  if (peek() < 0) return false;

  std::string field;
  bool quoted = false;
  bool field_begun = false;  // a character of this field has been read
  for (;;) {
    const int c = get();
    if (c < 0) {
      if (quoted) break;  // never closed
      record.fields.push_back(std::move(field));
      return true;
    }
    if (_raw.size() > _max_record_bytes) break;
    if (quoted) {
      if (c != '"') {
        field += static_cast<char>(c);
      } else if (peek() == '"') {
        get();
        field += '"';
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && !field_begun) {
      quoted = true;
      field_begun = true;
    } else if (c == ',') {
      record.fields.push_back(std::move(field));
      field.clear();
      field_begun = false;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && peek() == '\n') get();
      record.fields.push_back(std::move(field));
      record.ended = true;
      return true;
    } else {
      field += static_cast<char>(c);
      field_begun = true;
    }
  }
  record.fields.clear();
  record.broken = true;
  resume_after_broken(record.offset);
  return true;
}

std::optional<std::string> for_each_csv_record(ByteSource source, const std::function<void(const CsvRecord&)>& each) {
  CsvReader reader(std::move(source));
  CsvRecord record;
  while (reader.next(record)) each(record);
  return reader.error();
}

}  // namespace shared
