// Byte helpers of the serializer tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>

namespace ov::serializer_test {

// Each int is cut to one char, so values 0 to 255 give the byte of that value.
inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

inline std::string f64_bytes(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}

// Upper-case hex pairs separated by spaces, so a mismatch shows which byte differs; an empty input
// gives an empty string.
inline std::string hex(const std::string& s) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace ov::serializer_test
