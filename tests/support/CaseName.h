// Readable, stable names for the cases of parameterised tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace qx::test {

// A test name made from a description: letters and digits are kept, every other run of characters becomes one '_'
// ("null with bad size" gives "null_with_bad_size"); a '-' before a digit reads "minus". Empty gives "empty".
inline std::string CaseName(std::string_view text) {
  std::string name;
  bool gap = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c)) {
      if (gap && !name.empty()) name += '_';
      gap = false;
      name += static_cast<char>(c);
    } else if (c == '-' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      if (!name.empty()) name += '_';
      gap = false;
      name += "minus";
    } else {
      gap = true;
    }
  }
  return name.empty() ? std::string("empty") : name;
}

// Name generator for parameter structs with a `name` member (a C string or a std::string).
struct ByNameMember {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return CaseName(info.param.name);
  }
};

} // namespace qx::test
