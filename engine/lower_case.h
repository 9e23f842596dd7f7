#pragma once
// The lower-case mapping of file names.

#include <string>
#include <string_view>

namespace zarfo {

// The file-name lower-case mapping: a fixed table over Latin, Cyrillic, Armenian, Georgian and
// full-width letters, applied to each code point of valid UTF-8. Other code points and bytes that
// are not valid UTF-8 stay as they are.
std::string lowerCase(std::string_view name);
// lowerCase(name) added to the end of `out`.
void appendLowerCase(std::string& out, std::string_view name);

}  // namespace zarfo
