// Writing one CSV record, and reading records back from a stream in pieces.
#include "csv.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace shared {

namespace {

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Whether the eight bytes at `at` hold a comma, a line end or a quote: a
// word at a time, so that long fields are passed over quickly.
bool holds_meaningful(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  const auto holds = [word](unsigned char wanted) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    const std::uint64_t x = word ^ (ones * wanted);
    return (x - ones) & ~x & (ones * 0x80);
  };
  return (holds(',') | holds('\r') | holds('\n') | holds('"')) != 0;
}

// A block of bytes looked at at once by the plain-line reader: where in it
// a byte is wanted, as a bit mask, lowest byte first.
#if defined(__SSE2__)
constexpr bool BLOCK_SCAN = true;
constexpr std::size_t BLOCK_BYTES = 16;
constexpr int MASK_BITS_PER_BYTE = 1;
using Block = __m128i;
using BlockMask = std::uint32_t;

Block load_block(const char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

BlockMask bytes_equal(Block block, char wanted) {
  return static_cast<BlockMask>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(wanted))));
}
#else
// A word at a time elsewhere; the masks' bit order needs a little-endian word.
constexpr bool BLOCK_SCAN = std::endian::native == std::endian::little;
constexpr std::size_t BLOCK_BYTES = 8;
constexpr int MASK_BITS_PER_BYTE = 8;
using Block = std::uint64_t;
using BlockMask = std::uint64_t;

Block load_block(const char* at) {
  Block word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The high bit of each byte of `word` that equals `wanted`, and of no other:
// exact for every byte, unlike holds_meaningful, which is exact for the first.
BlockMask bytes_equal(Block word, char wanted) {
  constexpr std::uint64_t low_bits = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x = word ^ (0x0101010101010101ULL * static_cast<unsigned char>(wanted));
  return ~(((x & low_bits) + low_bits) | x | low_bits);
}
#endif

// A block's commas, and its stops: line ends and quotes.
struct BlockMasks {
  BlockMask commas;
  BlockMask stops;
};

BlockMasks scan_block(const char* at) {
  const Block block = load_block(at);
  return {bytes_equal(block, ','), bytes_equal(block, '\n') | bytes_equal(block, '\r') | bytes_equal(block, '"')};
}

// The bytes that end or open a bare field; any other is part of it.
constexpr auto MEANINGFUL = [] {
  std::array<bool, 256> meaningful{};
  for (const unsigned char c : {',', '\r', '\n', '"'}) meaningful[c] = true;
  return meaningful;
}();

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

// The broken record's bytes from `start` on are in _raw: what follows its
// first line is read again; a record with no line end in them (one very
// long line) is passed over to its line's end.
void CsvReader::resume_after_broken(long long start) {
  const std::size_t line_end = _raw.find_first_of("\r\n");
  if (line_end == std::string::npos) {
    for (int c = get(); c >= 0; c = get()) {
      _raw.clear();
      if (c == '\n') return;
      if (c == '\r') {
        if (peek() == '\n') get();
        return;
      }
    }
    return;
  }
  std::size_t next = line_end + 1;
  if (_raw[line_end] == '\r') {
    if (next < _raw.size() && _raw[next] == '\n') {
      ++next;
    } else if (next == _raw.size() && peek() == '\n') {
      get();
      ++next;
    }
  }
  _replay = _raw.substr(next) + _replay.substr(_replay_at);
  _replay_at = 0;
  _offset = start + static_cast<long long>(next);
}

// Nearly every record is one line of bare fields, whole in the chunk: it is
// split at its commas a block of bytes at a time, into views of the chunk,
// and ends at the first line end, quote or CR. A quote, a lone CR, a line
// longer than the cap or one that runs past the chunk leaves it all to the
// byte-wise path (false, and nothing is taken).
bool CsvReader::take_plain_line(std::vector<std::string_view>& fields) {
  if (_replay_at < _replay.size()) return false;
  const char* begin = _chunk.data() + _chunk_at;
  const char* chunk_end = _chunk.data() + _chunk_end;
  const char* limit = begin + std::min(_chunk_end - _chunk_at, _max_record_bytes);
  fields.clear();
  const char* field = begin;
  const auto end_field_at = [&](const char* comma) {
    fields.emplace_back(field, static_cast<std::size_t>(comma - field));
    field = comma + 1;
  };
  // Where the record's last field ends: a line end, or a CR that one follows.
  const auto finish_at = [&](const char* stop) {
    const char* newline = stop;
    if (*stop == '\r' && stop + 1 != chunk_end && stop[1] == '\n') newline = stop + 1;
    const auto taken = static_cast<std::size_t>(newline + 1 - begin);
    if (*newline != '\n' || taken > _max_record_bytes) return false;
    end_field_at(stop);
    _chunk_at += taken;
    _offset += static_cast<long long>(taken);
    return true;
  };
  const char* at = begin;
  if constexpr (BLOCK_SCAN) {
    for (; limit - at >= static_cast<std::ptrdiff_t>(BLOCK_BYTES); at += BLOCK_BYTES) {
      const BlockMasks block = scan_block(at);
      // Only the commas before the first stop belong to this record.
      const BlockMask commas = block.stops != 0 ? block.commas & ((block.stops & (~block.stops + 1)) - 1) : block.commas;
      for (BlockMask left = commas; left != 0; left &= left - 1) {
        end_field_at(at + std::countr_zero(left) / MASK_BITS_PER_BYTE);
      }
      if (block.stops != 0) return finish_at(at + std::countr_zero(block.stops) / MASK_BITS_PER_BYTE);
    }
  }
  for (; at != limit; ++at) {
    if (*at == ',') end_field_at(at);
    else if (*at == '\n' || *at == '\r' || *at == '"') return finish_at(at);
  }
  return false;
}

// Where the next record begins; false at the end of the stream.
bool CsvReader::begin_record(long long& offset) {
  if (!_started) {
    _started = true;
    skip_byte_order_mark();
  }
  offset = _offset;
  _raw.clear();
  return peek() >= 0;
}

bool CsvReader::next(CsvRecord& record) {
  record.broken = false;
  record.ended = false;
  if (!begin_record(record.offset)) {
    record.fields.clear();
    return false;
  }
  if (take_plain_line(_views)) {
    // The record's strings are filled again in place, so that reading a long
    // file allocates next to nothing once the first records are in.
    record.fields.resize(_views.size());
    for (std::size_t i = 0; i < _views.size(); ++i) record.fields[i].assign(_views[i]);
    record.ended = true;
    return true;
  }
  return read_bytewise(record);
}

bool CsvReader::next(CsvRecordView& record) {
  record.broken = false;
  record.ended = false;
  if (!begin_record(record.offset)) {
    record.fields.clear();
    return false;
  }
  if (take_plain_line(record.fields)) {
    record.ended = true;
    return true;
  }
  _held.broken = false;
  _held.ended = false;
  _held.offset = record.offset;
  const bool read = read_bytewise(_held);
  record.fields.assign(_held.fields.begin(), _held.fields.end());
  record.broken = _held.broken;
  record.ended = _held.ended;
  return read;
}

// The record begun at record.offset, a byte at a time where it must be: its
// fields are filled in place.
bool CsvReader::read_bytewise(CsvRecord& record) {
  std::size_t fields = 0;
  std::string field;
  const auto end_field = [&] {
    if (fields < record.fields.size()) {
      record.fields[fields].swap(field);
    } else {
      record.fields.push_back(std::move(field));
    }
    ++fields;
    field.clear();
  };

  bool quoted = false;
  bool field_begun = false;  // a character of this field has been read
  // The record's bytes are kept from its first quote on, the first that can
  // open a field spanning lines: a broken record's next line is read again
  // from them. Before it, the record is one line, and nothing is read again.
  bool keep_raw = false;
  long long raw_from = 0;  // bytes of the record before _raw
  int last_read = -1;      // the byte that made the record too long, read one at a time
  const auto read_so_far = [&] { return static_cast<std::size_t>(_offset - record.offset); };
  for (;;) {
    // The bytes of a bare field up to the next one that means something,
    // taken from the chunk in one go.
    if (!quoted && _replay_at >= _replay.size() && _chunk_at < _chunk_end) {
      const char* begin = _chunk.data() + _chunk_at;
      const char* end = _chunk.data() + _chunk_end;
      const char* at = begin;
      while (end - at >= 8 && !holds_meaningful(at)) at += 8;
      while (at != end && !MEANINGFUL[static_cast<unsigned char>(*at)]) ++at;
      // The comma or line end that stops it is taken here too, where the chunk holds it.
      const bool comma = at != end && *at == ',';
      const bool line_end = at != end && (*at == '\n' || (*at == '\r' && at + 1 != end && at[1] == '\n'));
      const std::size_t taken = (comma ? 1 : 0) + (line_end ? (*at == '\r' ? 2 : 1) : 0);
      if (at != begin || taken > 0) {
        const auto count = static_cast<std::size_t>(at - begin);
        if (taken > 0 && field.empty()) {
          // A whole field in one run: straight into its place.
          if (fields < record.fields.size()) {
            record.fields[fields].assign(begin, count);
          } else {
            record.fields.emplace_back(begin, count);
          }
          ++fields;
        } else {
          field.append(begin, count);
          if (taken > 0) end_field();
        }
        if (keep_raw) _raw.append(begin, count + taken);
        _chunk_at += count + taken;
        _offset += static_cast<long long>(count + taken);
        if (read_so_far() > _max_record_bytes) {
          if (!line_end || keep_raw) break;
          // Too long, and its line is read to its end already: the next record follows.
          record.fields.clear();
          record.broken = true;
          return true;
        }
        if (comma) {
          field_begun = false;
        } else if (line_end) {
          record.fields.resize(fields);
          record.ended = true;
          return true;
        } else {
          field_begun = true;
        }
        continue;
      }
    }
    const int c = get();
    if (c < 0) {
      if (quoted) break;  // never closed
      end_field();
      record.fields.resize(fields);
      return true;
    }
    if (read_so_far() > _max_record_bytes) {
      last_read = c;
      break;
    }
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
      if (!keep_raw) {
        keep_raw = true;
        raw_from = static_cast<long long>(read_so_far()) - 1;
        _raw.assign(1, '"');
      }
    } else if (c == ',') {
      end_field();
      field_begun = false;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && peek() == '\n') {
        get();
        // The LF counts towards the cap too, as it does where the line is taken in one go.
        if (read_so_far() > _max_record_bytes) {
          if (keep_raw) break;
          record.fields.clear();
          record.broken = true;
          return true;
        }
      }
      end_field();
      record.fields.resize(fields);
      record.ended = true;
      return true;
    } else {
      field += static_cast<char>(c);
      field_begun = true;
    }
  }
  record.fields.clear();
  record.broken = true;
  if (!keep_raw) {
    // One line so far, not kept: what is left of it is passed over, from
    // the line end that made it too long, if that is where it stopped.
    _raw = last_read == '\r' || last_read == '\n' ? std::string(1, static_cast<char>(last_read)) : std::string();
    raw_from = read_so_far() - static_cast<long long>(_raw.size());
  }
  resume_after_broken(record.offset + raw_from);
  return true;
}

std::optional<std::string> for_each_csv_record(ByteSource source, const std::function<void(const CsvRecord&)>& each) {
  CsvReader reader(std::move(source));
  CsvRecord record;
  while (reader.next(record)) each(record);
  return reader.error();
}

}  // namespace shared
