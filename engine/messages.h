#pragma once
// The messages that cross threads: plain structs, copied into the receiver's mailbox.

#include <cstdint>
#include <string>

namespace zarfo {

// Scan worker to the thread that started it.

// Sent once, when the first folder two levels below the root is taken.
struct MsgNumOfDirs {
    std::int32_t total = 0;  // folders two levels below the root
};

// Sent just before each folder two levels below the root is listed.
struct MsgScanning {
    std::string dirPath;
    std::int32_t index = 0;  // 1-based among those folders
};

// Sent after the scan file has been written.
struct MsgDone {
    std::int32_t files = 0;
    std::int32_t dirs = 0;  // the root not counted
};

}  // namespace zarfo
