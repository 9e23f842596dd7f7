#include "engine/lower_case.h"

#include <cstddef>

namespace zarfo {

namespace {

char32_t lowerCodePoint(char32_t c) {
    auto in = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
    const bool even = c % 2 == 0;
    if (in(0x41, 0x5A) || in(0xC0, 0xD6) || in(0xD8, 0xDE)) return c + 0x20;
    if (c == 0x130) return 0x69;
    if (even && (in(0x100, 0x137) || in(0x14A, 0x177))) return c + 1;
    if (!even && (in(0x139, 0x148) || in(0x179, 0x17E))) return c + 1;
    if (c == 0x178) return 0xFF;
    if (even && in(0x200, 0x217)) return c + 1;
    if (in(0x401, 0x40C) || in(0x40E, 0x40F)) return c + 0x50;
    if (in(0x410, 0x42F)) return c + 0x20;
    if (even && in(0x460, 0x47F)) return c + 1;
    if (in(0x531, 0x556) || in(0x10A0, 0x10C5)) return c + 0x30;
    if (in(0xFF21, 0xFF3A)) return c + 0x20;
    return c;
}

// The length of the valid UTF-8 sequence that starts at s[i], storing its code point in `c`;
// 0 when none starts there (a stray continuation byte, an overlong form, a surrogate, a cut).
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& c) {
    const auto byte = [&s](std::size_t at) { return static_cast<unsigned char>(s[at]); };
    const unsigned b0 = byte(i);
    std::size_t n;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 < 0x80) {
        c = b0;
        return 1;
    } else if (b0 < 0xC2) {
        return 0;
    } else if (b0 < 0xE0) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 < 0xF0) {
        n = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;
        if (b0 == 0xED) high = 0x9F;
    } else if (b0 < 0xF5) {
        n = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;
        if (b0 == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (s.size() - i < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    return n;
}

// Writes c as UTF-8 at `at`; gives the end of what it wrote.
char* putUtf8(char* at, char32_t c) {
    if (c < 0x80) {
        *at++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *at++ = static_cast<char>(0xC0 | (c >> 6));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (c >> 12));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (c >> 18));
        *at++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return at;
}

}  // namespace

std::string lowerCase(std::string_view name) {
    std::string out;
    appendLowerCase(out, name);
    return out;
}

void appendLowerCase(std::string& out, std::string_view name) {
    // No letter of the table has a lower case that takes more bytes than it does.
    const std::size_t start = out.size();
    out.resize(start + name.size());
    char* at = out.data() + start;
    for (std::size_t i = 0; i < name.size();) {
        const char b = name[i];
        if (static_cast<unsigned char>(b) < 0x80) {  // most names are ASCII: no decoding
            *at++ = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 0x20) : b;
            ++i;
            continue;
        }
        char32_t c;
        const std::size_t n = decodeUtf8(name, i, c);
        if (n == 0) {
            *at++ = name[i++];  // not UTF-8: kept as it is
        } else {
            at = putUtf8(at, lowerCodePoint(c));
            i += n;
        }
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
}

}  // namespace zarfo
