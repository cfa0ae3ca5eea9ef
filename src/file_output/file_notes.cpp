/*
 * Writes single lines about the snapshot's file to standard error. tell_file_failure composes a
 * failure text and hands it to tell_file, which flushes it at once.
 */
#include "file_output/file_notes.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace vorn {

void tell_file(std::string_view name, std::string_view text) {
    std::string line = " ";
    line += name;
    line += ": ";
    line += text;
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void tell_file_failure(std::string_view name, std::string_view operation, std::error_code error,
                       std::string_view consequence) {
    const char* symbol = strerrorname_np(error.value());
    std::string text(operation);
    text += " failed: ";
    // strerrorname_np gives null for an unknown value, so a value such as 9999 appears as "error
    // 9999".
    text += symbol != nullptr ? std::string(symbol) : "error " + std::to_string(error.value());
    text += " (";
    text += std::strerror(error.value());
    text += ")";
    text += consequence;
    tell_file(name, text);
}

}  // namespace vorn
