#include "engine/fileops_listing.h"

#include <system_error>

#include "platform/core/listing.h"

namespace zarfo {

Listing listFolder(const std::string& path) {
    Listing listing;
    try {
        core::listDirectory(path, [&listing](const core::DirEntry& e) {
            listing.entries.push_back({listing.names.size(),
                                       static_cast<std::uint32_t>(e.name.size()), e.isDirectory,
                                       e.isReparsePoint, e.size, e.mtime});
            listing.names += e.name;
        });
    } catch (const std::system_error&) {
        listing.failed = true;
    }
    return listing;
}

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

}  // namespace zarfo
