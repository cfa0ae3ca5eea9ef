// Byte output: the unformatted, record-free output of the snapshot file.
//
// One byte-output unit is connected at a time (in this program unit 10, the
// snapshot file).  Each byte goes to the unit's current position; there are
// no length words or markers.  Bytes are gathered in a static buffer and
// written in blocks of `byte_block_size` to a staged file that replaces
// whatever stands at the name, whole, at closing, or changes nothing
// (staged_replacement.hpp).  Each failure is one line on standard error,
// " <name>: not written: <reason>"; docs/file-behaviour.md lists them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorn {

inline constexpr int byte_unit_negative = 1;
inline constexpr int byte_unit_not_connected = 2;
inline constexpr int byte_unit_read_only = 3;

inline constexpr std::size_t byte_block_size = std::size_t{1} << 22;

// The text of the error line of a byte or block that did not reach its file.
inline constexpr std::string_view write_error_text = "Error in writing the output file.";

// Connects `unit` to the file `file_name` (given without trailing blanks).
// An older regular file that the run's user may not write is connected for
// reading only, so that every byte written to it is refused.  A name that
// cannot be replaced (a folder stands there, it is one of the run's own open
// files, its folder takes no new file) is refused: the unit stays
// unconnected, the failure state is set and the result is false.  A unit
// already connected is closed first.  Clears the failure state.
bool open_byte_output(int unit, std::string_view file_name);

// Writes one byte at the unit's current position: 0, or byte_unit_negative,
// byte_unit_not_connected or byte_unit_read_only.  A block the system refuses
// is found only when it is written, with no caller left to tell: its line
// " Error in writing the output file." goes to unit 7 and its bytes are lost.
int write_byte(int unit, std::uint8_t byte);

// Writes `count` bytes in memory order as `count` calls of write_byte would:
// 0 when all of them were accepted, otherwise the code with which every one of
// them was refused (a refusal never depends on the byte).
int write_bytes(int unit, const void* bytes, std::size_t count);

// The writers' one path for bytes and their failures: writes `count` bytes as
// write_bytes does; refused bytes give the line " <error_text>" on unit 7,
// once for a run of refused bytes with the same text (until a byte is
// accepted, the text changes or a unit is opened).
void write_bytes_reporting(int unit, const void* bytes, std::size_t count,
                           std::string_view error_text = write_error_text);

// Writes out the buffered bytes and disconnects the unit: the staged file
// takes the file's name now (after units 6 and 7 are flushed), or is removed
// after a failure.  A unit that is not connected is left as it is.  A failing
// flush to the disk or replacement counts as a failed block.
void close_byte_output(int unit);

// True when a byte was refused or a block failed since the last opening.
bool byte_output_failed();

}  // namespace vorn
