// saveit, savemt and savest: byte-exact records, leading dimensions, the
// capacity check and the failed bytes of a unit that cannot take them.
#include <cmath>
#include <limits>

#include "matfile/matfile_testing.hpp"
#include "support/snapshot_file_fixture.hpp"

namespace vorn::test {
namespace {

using MatrixWriters = SnapshotFileTest;

// Expected 33-byte record for an int32 value 1 on a little-endian host: five 4-byte header words,
// the 8 name bytes, the NUL that ends them, then the single 4-byte element. The fifth word is the
// name length 9, which counts the NUL.
const std::string geo_flag_little_endian = hex(
    "14 00 00 00, 01 00 00 00, 01 00 00 00, 00 00 00 00, 09 00 00 00,"
    "67 65 6F 5F 66 6C 61 67, 00, 01 00 00 00");
// The same record when the host is treated as big-endian: every word and the element are
// byte-reversed, and the first word becomes 1020, which is 1000 added to the little-endian type
// 20.
const std::string geo_flag_big_endian = hex(
    "00 00 03 FC, 00 00 00 01, 00 00 00 01, 00 00 00 00, 00 00 00 09,"
    "67 65 6F 5F 66 6C 61 67, 00, 00 00 00 01");

// Forcing big-endian order through set_byte_order_for_testing must flip both probes together. The
// static_assert stops the build on a big-endian host, where the little-endian expectations below
// could not hold.
TEST_F(MatrixWriters, ProbesAgreeWithTheHost) {
    static_assert(std::endian::native == std::endian::little, "the expected records are little-endian");
    EXPECT_TRUE(little_endian());
    EXPECT_FALSE(big_endian());
    set_byte_order_for_testing(std::endian::big);
    EXPECT_TRUE(big_endian());
    EXPECT_FALSE(little_endian());
}

// 33 bytes are 20 header bytes, 8 name bytes, one NUL and one 4-byte element; no error line is
// reported and the unit's failure flag stays clear.
TEST_F(MatrixWriters, GeoFlagIsTheThirtyThreeByteRecord) {
    open_snapshot();
    const std::int32_t geo_flag = 1;
    saveit(snapshot_unit, &geo_flag, 1, 1, 1, "geo_flag", 8);
    EXPECT_EQ(snapshot_bytes(), geo_flag_little_endian);
    EXPECT_TRUE(error_lines().empty());
    EXPECT_FALSE(byte_output_failed());
}

// Only the byte-order override differs from the previous test, so the whole difference in bytes
// comes from the byte order.
TEST_F(MatrixWriters, GeoFlagOnABigEndianHost) {
    set_byte_order_for_testing(std::endian::big);
    open_snapshot();
    const std::int32_t geo_flag = 1;
    saveit(snapshot_unit, &geo_flag, 1, 1, 1, "geo_flag", 8);
    EXPECT_EQ(snapshot_bytes(), geo_flag_big_endian);
}

// The second record starts right at byte 33 with no gap; its 7-character name makes it 20 + 8 + 4
// = 32 bytes, giving 65 in all.
TEST_F(MatrixWriters, RecordsFollowEachOtherWithoutPadding) {
    open_snapshot();
    const std::int32_t geo_flag = 1;
    const std::int32_t zero = 0;
    saveit(snapshot_unit, &geo_flag, 1, 1, 1, "geo_flag", 8);
    saveit(snapshot_unit, &zero, 1, 1, 1, "ph_flag", 7);
    std::string bytes = snapshot_bytes();
    ASSERT_EQ(bytes.size(), 33u + 32u);
    EXPECT_EQ(bytes.substr(0, 33), geo_flag_little_endian);
    EXPECT_EQ(bytes.substr(33), le_header(20, 1, 1, "ph_flag") + le32(0));
}

// Element (i, j) sits at index (j - 1) * 3 + i - 1 and holds 10i + j + 0.25, so a column-by-column
// write gives 11.25, 21.25, 31.25 first. The record is 20 + 9 + 9 * 8 = 101 bytes.
TEST_F(MatrixWriters, DRotateIsWrittenColumnByColumn) {
    double d_rotate[9];
    for (int j = 1; j <= 3; ++j)
        for (int i = 1; i <= 3; ++i) d_rotate[(j - 1) * 3 + i - 1] = 10.0 * i + j + 0.25;
    open_snapshot();
    savemt(snapshot_unit, d_rotate, 3, 3, 3, "d_rotate", 8);
    std::string expected = le_header(0, 3, 3, "d_rotate");
    for (double v : {11.25, 21.25, 31.25, 12.25, 22.25, 32.25, 13.25, 23.25, 33.25}) expected += le64(v);
    std::string bytes = snapshot_bytes();
    EXPECT_EQ(bytes.size(), 101u);
    EXPECT_EQ(bytes, expected);
}

// Comparing bytes instead of values is what lets NaN, the sign of -0.0 and the smallest subnormal
// be checked; the six values go out as one row of six columns.
TEST_F(MatrixWriters, DoublesKeepTheirBitPatterns) {
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(), -0.0,
                             std::numeric_limits<double>::denorm_min(), 6371200.0};
    open_snapshot();
    savemt(snapshot_unit, values, 1, 1, 6, "gr_p", 4);
    std::string expected = le_header(0, 1, 6, "gr_p");
    for (double v : values) expected += le64(v);
    EXPECT_EQ(snapshot_bytes(), expected);
}

// With leading dimension 5, column 1 takes matrix[0..2] = 1, 2, 3 and column 2 starts at
// matrix[5], giving 6, 7, 8; the values 4, 5, 9 and 10 stay out.
TEST_F(MatrixWriters, LeadingDimensionSkipsTheRowsBeyondTheCount) {
    std::int32_t matrix[10];
    for (int k = 0; k < 10; ++k) matrix[k] = k + 1;
    open_snapshot();
    saveit(snapshot_unit, matrix, 5, 3, 2, "m", 1);
    EXPECT_EQ(snapshot_bytes(), le_header(20, 3, 2, "m") + le32(1) + le32(2) + le32(3) + le32(6) + le32(7) + le32(8));
}

// After the unit and data come leading dimension, rows and columns. When rows or columns are zero
// or negative only the header is written, so the null pointer in the second call is never read.
TEST_F(MatrixWriters, NoElementsWhenRowsOrColumnsAreNotPositive) {
    const std::int32_t one = 1;
    open_snapshot();
    saveit(snapshot_unit, &one, 0, 0, 4, "a", 1);    // leading dimension 0: no check without elements
    savemt(snapshot_unit, nullptr, 1, 1, 0, "b", 1);
    saveit(snapshot_unit, &one, 1, -2, -7, "c", 1);  // carried unchanged
    EXPECT_EQ(snapshot_bytes(), le_header(20, 0, 4, "a") + le_header(0, 1, 0, "b") + le_header(20, -2, -7, "c"));
}

// Exactly namlen characters of the name are taken, trailing spaces included, so "xyz" is dropped;
// with namlen 0 the header carries an empty name.
TEST_F(MatrixWriters, NameLengthDecidesWhatIsWritten) {
    const std::int32_t one = 1;
    open_snapshot();
    saveit(snapshot_unit, &one, 1, 1, 1, "ab cd   xyz", 8);
    saveit(snapshot_unit, &one, 1, 1, 1, "ignored", 0);
    std::string bytes = snapshot_bytes();
    EXPECT_EQ(bytes, le_header(20, 1, 1, "ab cd   ") + le32(1) + le_header(20, 1, 1, "") + le32(1));
    // namlen 1 and the NUL directly after it.
    EXPECT_EQ(bytes.substr(33 + 16, 5), le32(1) + std::string(1, '\0'));
}

// Text goes out as type 51, one byte per character with no conversion, so the 255 padded
// characters follow the header unchanged.
TEST_F(MatrixWriters, TextOfTwoHundredFiftyFiveCharacters) {
    std::string file_name = "vorn_geometry.mat";
    file_name.resize(255, ' ');
    open_snapshot();
    savest(snapshot_unit, file_name.data(), 1, 1, 255, "file_name", 9);
    std::string bytes = snapshot_bytes();
    EXPECT_EQ(bytes, le_header(51, 1, 255, "file_name") + file_name);

    // On a big-endian host the text type becomes 1051; this record is written to big.mat, apart
    // from the first file.
    set_byte_order_for_testing(std::endian::big);
    open_snapshot("big.mat");
    savest(snapshot_unit, file_name.data(), 1, 1, 255, "file_name", 9);
    EXPECT_EQ(snapshot_bytes("big.mat").substr(0, 4), be32(1051));
}

// The header words are type 1000, rows 1, columns 2, a zero word and name length 3; each double is
// its little-endian bytes in reverse order.
TEST_F(MatrixWriters, BigEndianHostReversesEveryWordAndElement) {
    const double d[2] = {1.5, -2.0};
    set_byte_order_for_testing(std::endian::big);
    open_snapshot();
    savemt(snapshot_unit, d, 1, 1, 2, "xy", 2);
    std::string expected = be32(1000) + be32(1) + be32(2) + be32(0) + be32(3) + "xy" + std::string(1, '\0');
    for (double v : d) {
        std::string little = le64(v);
        expected += std::string(little.rbegin(), little.rend());
    }
    EXPECT_EQ(snapshot_bytes(), expected);
}

// Each writer gets one more row than its leading dimension allows. The run ends with a report
// naming subscript 1 and the row count, in 'MATRIX' for the int32 and double writers and 'STRING'
// for text.
TEST_F(MatrixWriters, RowsBeyondTheLeadingDimensionEndTheRun) {
    std::int32_t matrix[12] = {};
    double doubles[12] = {};
    char text[12] = {};
    struct Case {
        std::function<void()> write;
        std::string report_line;
        std::string header;
    };
    const Case cases[] = {
        {[&] { saveit(snapshot_unit, matrix, 3, 4, 2, "m", 1); }, "Subscript number 1 has value 4 in array 'MATRIX'",
         le_header(20, 4, 2, "m")},
        {[&] { savemt(snapshot_unit, doubles, 5, 6, 1, "dd", 2); }, "Subscript number 1 has value 6 in array 'MATRIX'",
         le_header(0, 6, 1, "dd")},
        {[&] { savest(snapshot_unit, text, 1, 2, 3, "s", 1); }, "Subscript number 1 has value 2 in array 'STRING'",
         le_header(51, 2, 3, "s")},
    };
    // Opening the snapshot for each case gives every writer its own file, so the expected bytes
    // hold only that case's header.
    for (const Case& c : cases) {
        open_snapshot();
        std::string report = abnormal_end_report(c.write);
        EXPECT_NE(report.find(c.report_line), std::string::npos) << report;
        // The header, name and NUL are in the file, no element is.
        EXPECT_EQ(snapshot_bytes(), c.header);
    }
}

// Unit 11 has no open file, so its bytes are refused: the failure flag is set and a single error
// line covers the whole record.
TEST_F(MatrixWriters, UnconnectedUnitGivesOneLineForItsRefusedBytesAndTheRunGoesOn) {
    const std::int32_t geo_flag = 1;
    saveit(11, &geo_flag, 1, 1, 1, "geo_flag", 8);
    EXPECT_TRUE(byte_output_failed());
    EXPECT_EQ(error_lines(), std::vector<std::string>(1, error_line));

    const char text[3] = {'a', 'b', 'c'};
    // Both refused calls continue the run begun above with the same text, so no further line is
    // added.
    savest(-10, text, 1, 1, 3, "t", 1);  // a negative unit is refused as well
    saveit(11, &geo_flag, 1, 1, 1, "geo_flag", 8);
    EXPECT_TRUE(error_lines().empty()) << "still the same run of refused bytes";

    // A unit opened afterwards takes the bytes again.
    open_snapshot();
    // Opening a unit clears the failure flag; the record then comes out byte-exact with no new
    // error line.
    EXPECT_FALSE(byte_output_failed());
    saveit(snapshot_unit, &geo_flag, 1, 1, 1, "geo_flag", 8);
    EXPECT_EQ(snapshot_bytes(), geo_flag_little_endian);
    EXPECT_TRUE(error_lines().empty());
}

// A unit closed with close_byte_output refuses bytes like an unconnected one: one error line, and
// the snapshot's file out.mat stays empty.
TEST_F(MatrixWriters, ClosedUnitRefusesEveryByte) {
    open_snapshot();
    close_byte_output(snapshot_unit);
    const double value = 2.0;
    savemt(snapshot_unit, &value, 1, 1, 1, "e_t_c", 5);
    EXPECT_EQ(error_lines(), std::vector<std::string>(1, error_line));
    EXPECT_EQ(read_file(dir_ / "out.mat"), "");
}

}  // namespace
}  // namespace vorn::test
