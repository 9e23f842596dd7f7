#pragma once
// The visualization window's module: the duplicate-search worker that its Search starts.

#include <span>

#include "engine/fileops_scan.h"
#include "engine/fileops_tree.h"
#include "platform/core/mailbox.h"

namespace zarfo {

// The body of a search worker thread, started linked to the window's thread `owner`. Groups the
// directories by name and analyses each group, drops every directory result whose folder lies
// directly inside another result's folder, then groups and analyses the files over 50,000,000
// bytes, sending MsgAnalyzing before each group and MsgSearchComplete at the end. `stopSearch`
// is read before each group; once it is set the search sends MsgCancel instead of any further
// message. Sorts `dirs` in place into name order. The trees below `dirs` must outlive the run;
// it reads them and fills only their size and full-name caches. Any other error leaves the
// thread with nothing more sent.
void searchDups(std::span<DirInfo*> dirs, core::ThreadId owner, StopRequest stopSearch);

}  // namespace zarfo
