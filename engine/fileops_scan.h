#pragma once
// The drive scan worker: walks one folder tree, reading listings only, and writes its scan file.
//
// A run talks to its owner only through messages (messages.h) and is told to stop only through
// its StopRequest; it shares nothing else with other threads or other runs.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "engine/fileops_dump.h"
#include "platform/core/listing.h"
#include "platform/core/mailbox.h"

namespace zarfo {

// The stop request of one run. Copies share one flag, and a new request starts clear, so a stop
// given to a run stays in force for that run whatever a later run is given.
class StopRequest {
  public:
    void set() { flag_->store(true); }
    bool isSet() const { return flag_->load(); }

  private:
    std::shared_ptr<std::atomic<bool>> flag_ = std::make_shared<std::atomic<bool>>(false);
};

// The body of a scan worker thread. Walks header.rootPath breadth-first to depth 2 and
// depth-first below, sends MsgNumOfDirs and MsgScanning to `owner` on the way, writes the whole
// scan file to `path` atomically (the old file stays until the new one is complete) and sends
// MsgDone. Returns at once, writing and sending nothing more, at the first check that finds
// `stopScan` set (before each folder, none after the last). A folder that cannot be listed gets no
// record; any other error (writing the file failing, descriptors or memory running out) is
// raised and nothing more is sent.
void makeScan(std::string path, DumpHeader header, core::ThreadId owner, StopRequest stopScan);

// How makeScanWith walks. Ids, records, order and messages are the same for all settings.
struct ScanSettings {
    unsigned listers = 0;  // threads listing folders ahead of the walk; 0 lists on the walk's own
    core::WayDown wayDown = core::WayDown::best;
};

// makeScan with the settings given; makeScan chooses them for the machine.
void makeScanWith(ScanSettings settings, std::string path, DumpHeader header, core::ThreadId owner,
                  StopRequest stopScan);

// The text after the last "/", or the whole text when there is none.
std::string_view lastPathPart(std::string_view path);

// The file-name lower-case mapping: a fixed table over Latin, Cyrillic, Armenian, Georgian and
// full-width letters, applied to each code point of valid UTF-8. Other code points and bytes that
// are not valid UTF-8 stay as they are.
std::string lowerCase(std::string_view name);
// lowerCase(name) added to the end of `out`.
void appendLowerCase(std::string& out, std::string_view name);

}  // namespace zarfo
