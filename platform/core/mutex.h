#pragma once
// A mutex, its scoped lock and a condition variable that clang's thread-safety analysis
// (-Wthread-safety) understands: members marked GUARDED_BY(m) may be touched only while m is
// held, and functions marked REQUIRES(m) only be called so. Other compilers ignore the marks.

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define ZARFO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZARFO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) ZARFO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY ZARFO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) ZARFO_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) ZARFO_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) ZARFO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) ZARFO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) ZARFO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) ZARFO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) ZARFO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

namespace zarfo::core {

class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    friend class CondVar;
    std::mutex mutex_;
};

// Holds a Mutex from its making to its end.
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& m) ACQUIRE(m) : m_(m) { m_.lock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    ~MutexLock() RELEASE() { m_.unlock(); }

  private:
    Mutex& m_;
};

// A role that one thread holds at a time, handed on by a protocol of its owner's (under a mutex,
// say): only the marks, for the analysis to check that what the role guards is touched in it.
class CAPABILITY("role") Role {
  public:
    void acquire() ACQUIRE() {}
    void release() RELEASE() {}
};

class CondVar {
  public:
    // Lets go of `m`, which the caller holds, until woken, and takes it again.
    void wait(Mutex& m) REQUIRES(m) {
        std::unique_lock lock(m.mutex_, std::adopt_lock);
        cv_.wait(lock);
        lock.release();
    }
    void notifyOne() { cv_.notify_one(); }
    void notifyAll() { cv_.notify_all(); }

  private:
    std::condition_variable cv_;
};

}  // namespace zarfo::core
