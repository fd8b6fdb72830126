// String helpers: printf-style formatting, comparison without case, character removal, splitting, bit masks.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

// Free functions, thread-safe, no locks. Only BitMask throws.
namespace qx {

// Formats into out (printf rules) and returns the length of the text; -1 (out empty) when the format cannot be
// rendered. Every length of text is formatted in full.
int StringPrintf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// As StringPrintf with an argument list, which stays usable for the caller (it is copied for every attempt).
int StringPrintfV(std::string& out, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

// -1, 0 or 1 comparing the upper-case forms character by character; a proper prefix is smaller.
int CompareNoCase(const std::string& a, const std::string& b);

// Removes every occurrence of every character of chars from text; returns the number removed.
uint32_t RemoveChars(std::string& text, const std::string& chars);

// A copy of text without '"', '>' and '&' (text that goes into an XML attribute).
std::string RemoveXMLReservedChars(const std::string& text);

// Splits text at any character of separators into out (cleared first); runs of separators give no empty tokens.
// Returns the number of tokens.
uint32_t SplitString(const std::string& text, const std::string& separators, std::vector<std::string>& out);

// The mask as binary digits from the highest set bit down to bit 0 (empty for 0), groups of eight digits counted
// from the right separated by separator: 0x1FF with " " gives "1 11111111".
void FormatBinaryMask(std::string& out, uint32_t mask, const std::string& separator);

// 1 << bit for bit 0 to 31; std::invalid_argument("shift value too large for this data type") for larger bits.
uint32_t BitMask(uint32_t bit);

} // namespace qx
