/*
 * Turns the shell-style progress calls into LauncherEntry "Update" signals on the session bus.
 * LauncherEntry keeps the last fraction and visibility and sends both in every signal, so each
 * call restates the whole state. The window argument is ignored. createTaskbarList makes one only
 * while the session bus is connected.
 */
#include "platform/desktop/taskbar_list.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace zarfo::desktop {

namespace {

class LauncherEntry : public ITaskbarList3 {
  public:
    explicit LauncherEntry(QDBusConnection bus) : bus_(std::move(bus)) {}

    void SetProgressState(QWidget*, TBPFLAG state) override {
        // Any state other than TBPF_NORMAL hides the bar but keeps the last fraction for a later
        // show.
        visible_ = state == TBPF_NORMAL;
        update();
    }

    void SetProgressValue(QWidget*, std::uint64_t completed, std::uint64_t total) override {
        // The docks draw 0..1.
        progress_ =
            total == 0 ? 0.0
                       : std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
        visible_ = true;
        update();
    }

  private:
    void update() {
        auto signal = QDBusMessage::createSignal("/com/canonical/unity/launcherentry/zarfo",
                                                 "com.canonical.Unity.LauncherEntry", "Update");
        signal << QString("application://zarfo.desktop")
               << QVariantMap{{"progress", progress_}, {"progress-visible", visible_}};
        bus_.send(signal);
    }

    QDBusConnection bus_;
    double progress_ = 0;
    bool visible_ = false;
};

}  // namespace

std::unique_ptr<ITaskbarList3> createTaskbarList() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    return std::make_unique<LauncherEntry>(bus);
}

}  // namespace zarfo::desktop
