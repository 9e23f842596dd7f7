/*
 * Forwards a window's progress to a task-bar object that is made only when progress is first
 * switched on; each call first checks that the object exists.
 */
#include "app/taskbar.h"

namespace zarfo {

TaskBarProgress::TaskBarProgress(QWidget* hwnd, Factory create)
    : hwnd(hwnd), create(std::move(create)) {}

void TaskBarProgress::setActive(bool on) {
    if (!taskbarList && on) taskbarList = create();
    // This check comes after the creation attempt, so an object made just now is switched on in
    // the same call.
    if (taskbarList)
        taskbarList->SetProgressState(hwnd, on ? desktop::TBPF_NORMAL : desktop::TBPF_NOPROGRESS);
}

void TaskBarProgress::setProgress(std::uint64_t done, std::uint64_t total) {
    if (taskbarList) taskbarList->SetProgressValue(hwnd, done, total);
}

void TaskBarProgress::release() { taskbarList.reset(); }

}  // namespace zarfo
