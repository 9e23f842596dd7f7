#pragma once
// The drive scan worker: walks one folder tree, reading listings only, and writes its scan file.
//
// A run talks to its owner only through messages (messages.h) and is told to stop only through
// its StopRequest; it shares nothing else with other threads or other runs.

#include <string>
#include <string_view>

#include "engine/fileops_dump.h"
#include "engine/stop_request.h"
#include "platform/core/listing.h"
#include "platform/core/mailbox.h"

namespace zarfo {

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
    unsigned listers = 0;  // threads listing folders besides the walk's own; 0 for none
    core::WayDown wayDown = core::WayDown::best;
};

// The threads that list folders in makeScan's walk, the walk's own among them: listing is the
// walk's cost. One per CPU that the process may run on, at most 8.
unsigned defaultListers();

// makeScan with the settings given; makeScan chooses them for the machine.
void makeScanWith(ScanSettings settings, std::string path, DumpHeader header, core::ThreadId owner,
                  StopRequest stopScan);

// The text after the last "/", or the whole text when there is none.
std::string_view lastPathPart(std::string_view path);

}  // namespace zarfo
