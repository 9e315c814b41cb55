// The record files' CSV reader and time stamps: what the writers write reads
// back, a damaged file costs only its damaged records, and a file is read in
// pieces of any size with the same result.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "csv.hpp"
#include "local_time.hpp"
#include "record_schema.hpp"
#include "temp_files.hpp"

namespace {

using Fields = std::vector<std::string>;

// The defaults describe an intact record at the start of the input, so an expected record that is
// whole and first needs only its fields.
struct Read {
  Fields fields;
  bool broken = false;
  bool ended = true;
  long long offset = 0;
  // All four members take part, so a record with the right fields at the wrong offset still fails.
  friend bool operator==(const Read&, const Read&) = default;
};

// GoogleTest finds this operator through the type's namespace and prints readable records on a
// mismatch, where it would otherwise dump raw bytes.
std::ostream& operator<<(std::ostream& out, const Read& r) {
  out << "{@" << r.offset << (r.broken ? " broken" : "") << (r.ended ? "" : " unended");
  for (const std::string& f : r.fields) out << " [" << f << "]";
  return out << "}";
}

// A source that hands over at most `piece` bytes a call.
shared::ByteSource in_pieces(const std::string& text, std::size_t piece) {
  // `inner` remembers how far it has read, so the lambda owns a copy and must be mutable. A short
  // count is not the end of the input, and the reader has to keep asking.
  return [inner = shared::bytes_of_text(text), piece](char* buffer, std::size_t size) mutable {
    return inner(buffer, std::min(size, piece));
  };
}

// One CsvRecord is reused for every call to next(), so its fields are copied out before the
// following call overwrites them.
std::vector<Read> read_all(shared::ByteSource source, std::size_t cap = shared::CsvReader::DEFAULT_MAX_RECORD_BYTES) {
  std::vector<Read> out;
  shared::CsvReader reader(std::move(source), cap);
  shared::CsvRecord record;
  while (reader.next(record)) out.push_back({record.fields, record.broken, record.ended, record.offset});
  // next() also returns false after a failed read; this check keeps a failure from passing as the
  // end of the text.
  EXPECT_FALSE(reader.error());
  return out;
}

struct ReaderCase {
  const char* name;
  std::string text;
  std::vector<Read> records;
  std::size_t cap = shared::CsvReader::DEFAULT_MAX_RECORD_BYTES;
};

class CsvReading : public testing::TestWithParam<ReaderCase> {};

TEST_P(CsvReading, GivesTheSameRecordsWhateverTheReadSize) {
  const ReaderCase& c = GetParam();
  // Pieces of one byte split every "\r\n", doubled quote and byte order mark across calls, while 1
  // << 20 hands over each of these texts in one go.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{1} << 20}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    EXPECT_EQ(read_all(in_pieces(c.text, piece), c.cap), c.records);
  }
}

// Each field after the first needs its own care: a comma, quotes to double, a line break inside
// quotes, and nothing at all. Written out with its line end the record takes 2 + 6 + 13 + 13 + 2 =
// 36 bytes, so the next one starts at offset 36.
const Fields written{"a", "b,c", "say \"hi\"", "two\r\nlines", ""};

// Offsets count bytes from the start of the input, a byte order mark included. A broken record has
// no fields and counts as unended, and reading resumes on the line after the one where it began:
// `a,"b` with its line end is 6 bytes, so "c,d" is found at 6. The cap includes the line end: with
// a cap of 8, "ab,cde" plus two bytes just fits, and "ab,cdef" makes 9 and is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvReading,
    testing::Values(
        ReaderCase{"Empty", "", {}},
        ReaderCase{"WhatCsvRecordWrites", shared::csv_record(written) + shared::csv_record({"x"}),
                   {{written}, {{"x"}, false, true, 36}}},
        ReaderCase{"LineEndsOfEveryKind", "a\nb\rc\r\nd", {{{"a"}}, {{"b"}, false, true, 2}, {{"c"}, false, true, 4},
                                                           {{"d"}, false, false, 7}}},
        ReaderCase{"ByteOrderMark", "\xEF\xBB\xBFgame,x\r\n", {{{"game", "x"}, false, true, 3}}},
        ReaderCase{"NotQuiteAByteOrderMark", "\xEF\xBBx\r\n", {{{"\xEF\xBBx"}}}},
        ReaderCase{"BlankLine", "a\r\n\r\nb\r\n", {{{"a"}}, {{""}, false, true, 3}, {{"b"}, false, true, 5}}},
        ReaderCase{"StrayQuoteInABareField", "ab\"c,\"d\"\"e\"\r\n", {{{"ab\"c", "d\"e"}}}},
        ReaderCase{"TornLastRecord", "a,b\r\nc,", {{{"a", "b"}}, {{"c", ""}, false, false, 5}}},
        // A quote that never closes costs its own line only.
        ReaderCase{"QuoteNeverClosed", "a,\"b\r\nc,d\r\ne\r\n",
                   {{{}, true, false, 0}, {{"c", "d"}, false, true, 6}, {{"e"}, false, true, 11}}},
        ReaderCase{"QuoteNeverClosedWithLoneCarriageReturns", "a,\"b\rc,d\re",
                   {{{}, true, false, 0}, {{"c", "d"}, false, true, 5}, {{"e"}, false, false, 9}}},
        ReaderCase{"QuoteNeverClosedOnTheLastLine", "a\r\n\"b", {{{"a"}}, {{}, true, false, 3}}},
        ReaderCase{"RecordLongerThanTheCap", "0123456789\r\nab\r\n", {{{}, true, false, 0}, {{"ab"}, false, true, 12}},
                   8},
        ReaderCase{"RecordLongerThanTheCapWithALoneCarriageReturn", "0123456789\rab\r",
                   {{{}, true, false, 0}, {{"ab"}, false, true, 11}}, 8},
        // Commas on either side of where a 16- or 8-byte block of the line ends.
        ReaderCase{"FieldsLongerThanABlock",
                   "," + std::string(1, 'a') + "," + std::string(15, 'b') + "," + std::string(16, 'c') + "," +
                       std::string(40, 'd') + "\r\nx,y\n",
                   {{{"", "a", std::string(15, 'b'), std::string(16, 'c'), std::string(40, 'd')}},
                    {{"x", "y"}, false, true, 78}}},
        ReaderCase{"RecordsOfTheCapAndOneByteMore", "ab,cde\r\nab,cdef\r\nz\n",
                   {{{"ab", "cde"}}, {{}, true, false, 8}, {{"z"}, false, true, 17}}, 8},
        ReaderCase{"QuotedRecordOfOneByteMoreThanTheCap", "\"ab\",cd\r\nz\n",
                   {{{}, true, false, 0}, {{"z"}, false, true, 9}}, 8},
        ReaderCase{"QuotedRecordLongerThanTheCap", "\"a\r\nb\r\ncdefghij\r\nk\r\n",
                   {{{}, true, false, 0}, {{"b"}, false, true, 4}, {{}, true, false, 7}, {{"k"}, false, true, 17}}, 8}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::string(info.param.name); });

TEST(CsvSources, ReadFromWhereAFileOrDescriptorStands) {
  test_support::TempDir temp;
  const auto path = temp / "log.csv";
  // The temporary stream closes at the end of this statement, so the bytes are in the file before
  // it is opened again. Binary mode leaves "\r\n" as written.
  std::ofstream(path, std::ios::binary) << "head\r\none,1\r\ntwo,2\r\n";
  // Offsets count from where reading began, not from the start of the file: "one,1\r\n" is 7
  // bytes, so the second record is at 7 although it lies at byte 13 of the file.
  const std::vector<Read> after_head{{{"one", "1"}}, {{"two", "2"}, false, true, 7}};

  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // "head\r\n" is 6 bytes, so reading begins at the first data record.
  ASSERT_EQ(std::fseek(file, 6, SEEK_SET), 0);
  EXPECT_EQ(read_all(shared::bytes_of_file(file)), after_head);
  // The source only borrows the file; closing stays with the caller, as it does for the descriptor
  // below.
  std::fclose(file);

  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 6, SEEK_SET), 6);
  EXPECT_EQ(read_all(shared::bytes_of_descriptor(fd)), after_head);
  ::close(fd);
}

// The first call delivers six bytes, a full record and the start of another, and the second call
// fails.
TEST(CsvSources, AFailedReadEndsReadingAndSaysWhy) {
  int calls = 0;
  shared::CsvReader reader([&calls](char* buffer, std::size_t) -> long long {
    if (++calls > 1) {
      // errno is set just before the return because the reader takes the reason for the failure
      // from it.
      errno = EIO;
      return -1;
    }
    const std::string first = "a,b\r\nc";
    std::copy(first.begin(), first.end(), buffer);
    return static_cast<long long>(first.size());
  });
  shared::CsvRecord record;
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(record.fields, (Fields{"a", "b"}));
  // The lone "c" still comes out, marked as unended, and only the call after it returns false.
  ASSERT_TRUE(reader.next(record));  // what came before the failure
  EXPECT_FALSE(record.ended);
  EXPECT_FALSE(reader.next(record));
  // ASSERT guards the dereference of the optional error in the next check.
  ASSERT_TRUE(reader.error());
  EXPECT_NE(reader.error()->find(std::strerror(EIO)), std::string::npos) << *reader.error();
}

// The whole line is compared, so adding, renaming or moving a column shows up here: 12 for
// sessions and 14 for trials.
TEST(RecordSchema, HeadersAreTheColumnsInOrder) {
  EXPECT_EQ(shared::session_header_record(),
            "game,status,started_at,ended_at,duration_seconds,language,levels_cleared,correct_actions,wrong_actions,"
            "hints_used,restarts,score\r\n");
  EXPECT_EQ(shared::trial_header_record(),
            "game,session_started_at,level,question,digits,length,options,chosen,chosen_kind,correct,study_ms,answer_ms,"
            "input,answered_at\r\n");
  EXPECT_EQ(shared::sessions_file_name("g"), "g_sessions.csv");
  EXPECT_EQ(shared::trials_file_name("g"), "g_trials.csv");
}

TEST(Timestamps, RoundTripAndRejectOtherForms) {
  // 2024 is a leap year, so February 29 is valid, and the small values show the zero padding: 42
  // microseconds become ".000042".
  const shared::LocalDateTime t{.year = 2024, .month = 2, .day = 29, .hour = 9, .minute = 5, .second = 7,
                                .microsecond = 42};
  EXPECT_EQ(shared::format_precise_timestamp(t), "2024-02-29T09:05:07.000042");
  EXPECT_EQ(shared::parse_precise_timestamp("2024-02-29T09:05:07.000042"), t);
  // The plain form drops the microseconds, so what reads back equals the time with that part set
  // to zero.
  shared::LocalDateTime whole = t;
  whole.microsecond = 0;
  EXPECT_EQ(shared::format_timestamp(t), "2024-02-29T09:05:07");
  EXPECT_EQ(shared::parse_timestamp("2024-02-29T09:05:07"), whole);
  // Apart from the first and the empty text, each entry has the right length and one thing wrong:
  // a day the month lacks, a value one past its range, a year 0, a space for the T, or a character
  // that is no digit. "+026" is there because common number parsers accept a sign.
  for (const char* bad : {"2024-02-29T09:05:07.000042", "2025-02-29T09:05:07", "2026-13-18T09:05:07",
                          "2026-04-31T09:05:07", "2026-12-18T24:00:00", "2026-12-18T09:60:00", "2026-12-18T09:05:60",
                          "0000-12-18T09:05:07", "2026-12-18 09:05:07", "2026-12-18T09:05:0x", "+026-12-18T09:05:07", ""}) {
    EXPECT_FALSE(shared::parse_timestamp(bad)) << bad;
  }
  // The precise form insists on its fraction, on a dot before it and on digits throughout, so a
  // plain time stamp is refused here just as a precise one is above.
  for (const char* bad : {"2026-12-18T09:05:07", "2026-13-18T09:05:07.000000", "2026-12-18 09:05:07.000000",
                          "2026-12-18T09:05:07.00004x", "2026-12-18T09:05:07,000042", ""}) {
    EXPECT_FALSE(shared::parse_precise_timestamp(bad)) << bad;
  }
}

}  // namespace
