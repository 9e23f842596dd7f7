#pragma once
// Texts with "%s" placeholders, filled in order: formatText("%s files", 3) is "3 files".

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zarfo::core {

// Throws std::invalid_argument when the format has more placeholders than arguments.
std::string formatWith(std::string_view format, std::initializer_list<std::string_view> args);

inline std::string_view asText(std::string_view s) { return s; }
inline std::string asText(std::integral auto n) { return std::to_string(n); }

template <class... Args>
std::string formatText(std::string_view format, const Args&... args) {
    // Each argument's text lives until the end of the full expression, i.e. through the call.
    return formatWith(format, {std::string_view(asText(args))...});
}

}  // namespace zarfo::core
