// GoogleTest's customisation hook, used by the MinGW build: the win32 thread
// model of MinGW's libstdc++ has no std::mutex or std::condition_variable,
// which GoogleTest's Notification is built on. Only GoogleTest's own thread
// helpers use it, so a flag polled until set is enough.
#pragma once

#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;

    void Notify() { notified_.store(true); }
    void WaitForNotification()
    {
        while (!notified_.load()) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
