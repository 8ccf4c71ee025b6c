#pragma once

#include <atomic>

// The order between a QThread's last steps and the return of QThread::wait(), stated
// where ThreadSanitizer can see it. Qt learns that run() has returned through its own
// futex-based mutex, which the sanitizer does not intercept, so without this every member
// the thread touched last looks raced with the owner's next use or its destructor. The
// order is the one wait() already gives; this costs one atomic operation per thread end.
//
// run() holds a Mark for its whole body, declared first so that it is destroyed last; the
// owner calls joined() once wait() has returned or isRunning() has answered false.
class ThreadEnd
{
public:
    class Mark
    {
    public:
        explicit Mark(ThreadEnd &end) : end_(end) {}
        ~Mark() { end_.ends_.fetch_add(1, std::memory_order_release); }
        Mark(const Mark &) = delete;
        Mark &operator=(const Mark &) = delete;

    private:
        ThreadEnd &end_;
    };

    void joined() const { (void)ends_.load(std::memory_order_acquire); }

private:
    std::atomic<unsigned> ends_{0};
};
