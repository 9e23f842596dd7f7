/*
 * Reads /proc to tell mounts: mountEntries parses mountinfo lines into entries, mountOf reads a
 * descriptor's mount id from its fdinfo, and mountPointsIn names the entries of an open folder
 * that are mount points. mountPointsIn resolves the folder's path through /proc/self/fd, keeps the
 * mounts whose point lies directly in that path, and then, when the folder's own mount id is
 * known, only those mounted on that mount. Read failures give nothing, except those that ranOut
 * names, which are raised.
 */
#include "platform/core/mounts.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <string_view>
#include <system_error>

#include "platform/core/fail.h"
#include "platform/core/files.h"

namespace zarfo::core {

namespace {

std::optional<std::string> procText(const std::string& path) {
    try {
        const std::vector<std::uint8_t> bytes = readFile(path);
        return std::string(bytes.begin(), bytes.end());
    } catch (const std::system_error& e) {
        // Running out is raised; any other failure to read gives nothing.
        if (ranOut(e.code().value())) throw;
        return std::nullopt;
    }
}

// The path of the open file `fd`, as the calling thread names it.
std::optional<std::string> pathOf(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    // readlink adds no NUL; a length equal to the buffer may be cut short, so it counts as
    // unknown.
    const ssize_t length = readlink(link.c_str(), path.data(), path.size());
    // Saved before a later call can change errno.
    const int error = errno;
    if (length < 0 && ranOut(error)) fail("cannot read link", link, error);
    if (length < 0 || static_cast<std::size_t>(length) == path.size()) return std::nullopt;
    path.resize(static_cast<std::size_t>(length));
    return path;
}

// Cuts the text up to the next blank off `line`: "a  b" gives "a", then "", then "b".
std::string_view nextField(std::string_view& line) {
    const auto space = line.find(' ');
    const std::string_view field = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    return field;
}

// -1 when the text does not start with a number in range, as from_chars then leaves n alone.
int number(std::string_view text) {
    int n = -1;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// A field as the mount table writes it: blank, tab, newline and backslash as "\" and three octal
// digits.
std::string unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i >= 4 && isOctal(text[i + 1]) &&
            isOctal(text[i + 2]) && isOctal(text[i + 3])) {
            // Three octal digits make one byte: "\040" gives 0*64+4*8+0 = 32, a blank.
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

std::vector<MountEntry> mountEntries(std::string_view table) {
    std::vector<MountEntry> entries;
    std::vector<std::string_view> fields;
    while (!table.empty()) {
        const auto newline = table.find('\n');
        std::string_view line = table.substr(0, newline);
        table.remove_prefix(newline == std::string_view::npos ? table.size() : newline + 1);
        fields.clear();
        // Empty fields are dropped, so a run of blanks separates like one.
        while (!line.empty())
            if (const auto field = nextField(line); !field.empty()) fields.push_back(field);
        // id, parent id, device, root within its file system, mount point, options, optional
        // fields, "-", type, source, options
        const auto dash =
            fields.size() < 6 ? fields.end() : std::find(fields.begin() + 6, fields.end(), "-");
        // Needs "-" followed by type and source; with no "-" found, dash is end and the line is
        // skipped.
        if (fields.end() - dash < 3) continue;
        entries.push_back({number(fields[1]), std::string(fields[2]), unescaped(fields[4]),
                           std::string(dash[1]), unescaped(dash[2])});
    }
    return entries;
}

std::optional<int> mountOf(int fd) {
    const auto info = procText("/proc/self/fdinfo/" + std::to_string(fd));
    // The leading newline makes the key match only at the start of a line, never inside another
    // key.
    constexpr std::string_view key = "\nmnt_id:";
    const auto at = info ? info->find(key) : std::string::npos;
    if (at == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*info).substr(at + key.size());
    while (rest.starts_with('\t') || rest.starts_with(' ')) rest.remove_prefix(1);
    return number(rest.substr(0, rest.find('\n')));
}

std::vector<std::string> mountPointsIn(int fd) {
    const auto folder = pathOf(fd);
    const auto table = folder ? procText("/proc/thread-self/mountinfo") : std::nullopt;
    if (!table) return {};
    // The mounts on entries of the folder, with the mounts they are mounted on.
    std::vector<std::pair<std::string, int>> below;
    for (const auto& mount : mountEntries(*table)) {
        const std::string& point = mount.point;
        const auto slash = point.rfind('/');
        // Keeps points whose last '/' splits off a nonempty name from exactly `folder`: folder
        // "/data" and point "/data/disk" give "disk", and for "/mnt" the folder part is "/", as a
        // slash at 0 keeps one character.
        if (slash == std::string::npos || slash + 1 == point.size() ||
            std::string_view(point).substr(0, slash == 0 ? 1 : slash) != *folder)
            continue;
        below.emplace_back(point.substr(slash + 1), mount.parent);
    }
    if (below.empty()) return {};
    // Read only once candidates exist; without an id every candidate is kept, else a mount on a
    // same-named entry of another mount is left out.
    const auto own = mountOf(fd);
    std::vector<std::string> names;
    for (auto& [name, parent] : below)
        if (!own || parent == *own) names.push_back(std::move(name));
    return names;
}

}  // namespace zarfo::core
