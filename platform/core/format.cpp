/*
 * Replaces each "%s" with the next argument, in order, and copies every other character as it
 * stands; arguments left over are unused.
 */
#include "platform/core/format.h"

#include <stdexcept>

namespace zarfo::core {

std::string formatWith(std::string_view format, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(format.size() + 16 * args.size());
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next == args.end())
                throw std::invalid_argument("too few arguments for '" + std::string(format) + "'");
            out += *next++;
            // Steps past the 's', so "%s%s" takes two arguments.
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

}  // namespace zarfo::core
