#pragma once
// Module taskbar: progress of long work on one window's task-bar button. The task-bar object is
// made at the first switch-on; without one every call does nothing visible, and none reports a
// failure. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/desktop/taskbar_list.h"

class QWidget;

namespace zarfo {

class TaskBarProgress {
  public:
    // Makes a task-bar object, or null when that fails.
    using Factory = std::function<std::unique_ptr<desktop::ITaskbarList3>()>;

    // Makes no task-bar object yet.
    explicit TaskBarProgress(QWidget* hwnd, Factory create = desktop::createTaskbarList);
    TaskBarProgress(const TaskBarProgress&) = delete;
    TaskBarProgress& operator=(const TaskBarProgress&) = delete;

    // On: normal progress, making the object first when there is none (again after a failed
    // creation). Off: no progress; never makes an object.
    void setActive(bool on);
    // Passed on unchanged, also `done` above `total`.
    void setProgress(std::uint64_t done, std::uint64_t total);
    // Gives the object back without changing what the button shows; harmless without one.
    void release();

  private:
    std::unique_ptr<desktop::ITaskbarList3> taskbarList;
    QWidget* hwnd;  // non-owning; the window outlives the progress it shows
    Factory create;
};

}  // namespace zarfo
