#pragma once
// Progress on the program's task-bar button: the calls of the Windows shell's ITaskbarList3 that
// the program makes, and a backend over the LauncherEntry D-Bus signal that KDE Plasma and the
// GNOME and Ubuntu docks show. Main thread only.

#include <cstdint>
#include <memory>

class QWidget;

namespace zarfo::desktop {

enum TBPFLAG { TBPF_NOPROGRESS = 0, TBPF_NORMAL = 2 };

class ITaskbarList3 {
  public:
    ITaskbarList3() = default;
    ITaskbarList3(const ITaskbarList3&) = delete;
    ITaskbarList3& operator=(const ITaskbarList3&) = delete;
    virtual ~ITaskbarList3() = default;

    // The window whose button shows the progress (the docks show one button per program).
    virtual void SetProgressState(QWidget* hwnd, TBPFLAG state) = 0;
    // `completed` of `total`; as in the shell, a value shown in TBPF_NOPROGRESS turns it normal.
    virtual void SetProgressValue(QWidget* hwnd, std::uint64_t completed, std::uint64_t total) = 0;
};

// The LauncherEntry backend for application://zarfo.desktop; null when there is no session bus.
std::unique_ptr<ITaskbarList3> createTaskbarList();

}  // namespace zarfo::desktop
