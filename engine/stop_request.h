#pragma once
// A request to stop, given to a worker thread by its owner.

#include <atomic>
#include <memory>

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

}  // namespace zarfo
