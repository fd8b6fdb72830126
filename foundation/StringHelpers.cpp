// String helpers: formatting, comparison without case, removal, splitting, bit masks.
#include "foundation/StringHelpers.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace qx {

// Formats, compares, strips and splits strings and renders bit masks, keeping no state between
// calls. The variadic formatter hands its list to the list form, which retries with a larger heap
// buffer until the text fits. Splitting and mask formatting clear the caller's output first, while
// character removal edits the string in place.
int StringPrintfV(std::string& out, const char* format, va_list args) {
    if (format == nullptr) {
        out.clear();
        return -1;
    }
    size_t size = 256;
    for (;;) {
        auto buffer = std::make_unique<char[]>(size);
        va_list attempt;
        va_copy(attempt, args); // every attempt formats from a fresh copy of the caller's list
        int length = std::vsnprintf(buffer.get(), size, format, attempt);
        va_end(attempt);
        if (length < 0) {
            out.clear();
            return -1;
        }
        // vsnprintf returns the length without the closing NUL, so a length equal to size was cut
        // short: 255 characters fit in 256 bytes, 256 do not.
        if (static_cast<size_t>(length) < size) {
            out.assign(buffer.get(), static_cast<size_t>(length));
            return length;
        }
        // A text of 600 characters takes size from 256 through 512 to 1024, so the second attempt
        // fits.
        while (size <= static_cast<size_t>(length))
            size *= 2;
    }
}

int StringPrintf(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int length = StringPrintfV(out, format, args);
    va_end(args);
    return length;
}

int CompareNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // toupper is undefined for negative values other than EOF, which a plain char above 127
        // can be, hence the cast.
        int ca = std::toupper(static_cast<unsigned char>(a[i]));
        int cb = std::toupper(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

uint32_t RemoveChars(std::string& text, const std::string& chars) {
    if (chars.empty())
        return 0;
    size_t before = text.size();
    std::erase_if(text, [&](char c) { return chars.find(c) != std::string::npos; });
    return static_cast<uint32_t>(before - text.size());
}

std::string RemoveXMLReservedChars(const std::string& text) {
    std::string result = text;
    RemoveChars(result, "\">&");
    return result;
}

uint32_t SplitString(const std::string& text, const std::string& separators, std::vector<std::string>& out) {
    out.clear();
    size_t position = 0;
    for (;;) {
        // For "a,,b" split at "," the first token ends at 1, and the next search skips to 3. Empty
        // separators give a non-empty text back as one token.
        size_t start = text.find_first_not_of(separators, position);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_of(separators, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        position = end;
    }
    return static_cast<uint32_t>(out.size());
}

void FormatBinaryMask(std::string& out, uint32_t mask, const std::string& separator) {
    std::string digits;
    for (int bit = 31; bit >= 0; --bit)
        if (!digits.empty() || (mask >> bit) & 1u)
            digits += ((mask >> bit) & 1u) ? '1' : '0';
    out.clear();
    // The first group takes the digits left over from full groups. 0x8000 has 16 digits and
    // remainder 0, so head becomes 8; otherwise the output would start with a separator.
    size_t head = digits.size() % 8;
    if (head == 0 && !digits.empty())
        head = 8;
    out.append(digits, 0, head);
    for (size_t i = head; i < digits.size(); i += 8) {
        out += separator;
        out.append(digits, i, 8);
    }
}

uint32_t BitMask(uint32_t bit) {
    // Shifting a 32-bit value by 32 or more is undefined, so the range is checked first.
    if (bit > 31)
        throw std::invalid_argument("shift value too large for this data type");
    return 1u << bit;
}

} // namespace qx
