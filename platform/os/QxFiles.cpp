// Wildcard file listing without regard to case.
#include "platform/os/QxFiles.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>

namespace qxos {
namespace {

// FindFiles splits its pattern at the last '/', reads that one folder and keeps the entries that
// MatchWildcardNoCase accepts; wildcards in the folder part are not expanded. Case is folded byte
// by byte, and the cast keeps bytes above 0x7F within the range toupper accepts.
bool SameNoCase(char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

} // namespace

bool MatchWildcardNoCase(std::string_view pattern, std::string_view name) {
    // Greedy match with backtracking to the last '*': linear in practice, no recursion.
    size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && SameNoCase(pattern[p], name[n])))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            // The last '*' takes in one more character and the rest is tried again. With "*b" and
            // "abb", the first 'b' matches too early, so the match restarts at the second one and
            // succeeds.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match the empty run: "a*" accepts "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> FindFiles(std::string_view pattern) {
    std::vector<std::string> names;
    size_t slash = pattern.rfind('/');
    std::string folder(slash == std::string_view::npos ? std::string_view(".")
                       : slash == 0                    ? std::string_view("/")
                                                       : pattern.substr(0, slash));
    std::string_view namePattern = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
    if (namePattern.empty())
        return names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (MatchWildcardNoCase(namePattern, name))
            names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir gives no particular order; this sort compares bytes, so "B" precedes "a".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace qxos
