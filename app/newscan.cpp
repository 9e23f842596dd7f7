#include "app/newscan.h"

#include <QString>

#include "platform/desktop/host.h"

namespace zarfo {

std::string dataFolder() { return appDataPath() + "/Zarfo"; }

std::string appDataPath() { return desktop::dataHome(); }

std::string volumeInfo(const std::string& path, std::uint32_t& driveType, std::uint64_t& totalBytes,
                       const desktop::VolumeSource& source) {
    driveType = 0;
    totalBytes = 0;
    auto volume = desktop::volumeOf(path, source);
    if (!volume) return {};
    driveType = volume->driveType;
    totalBytes = volume->totalBytes;
    return volume->label;
}

std::string computerName() { return desktop::hostName(); }

std::string fromWideZ(const char16_t* text) {
    if (!text) return {};
    return QString::fromUtf16(text).toStdString();
}

std::u16string toWideZ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

}  // namespace zarfo
