#pragma once
// What a hung disk or database shares with the hook that hangs it: once
// armed, every call of the hook waits until released. The state lives as
// long as the hook (which outlives the test body), and is released when
// the test's object goes, whatever the test did.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace cx::test {

class Hang {
public:
    Hang() : state_(std::make_shared<State>()) {}
    ~Hang() { release(); }
    Hang(const Hang&) = delete;
    Hang& operator=(const Hang&) = delete;

    // For the hook: waits while armed and not released.
    std::function<void()> waiter() const
    {
        return [state = state_] {
            if (!state->armed.load()) return;
            ++state->hung;
            while (!state->released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
    }
    void arm()
    {
        state_->released = false;
        state_->armed = true;
    }
    // Lets the waiting calls through, and every later one until armed again.
    void release()
    {
        state_->armed = false;
        state_->released = true;
    }
    bool released() const { return state_->released.load(); }
    // Calls that have hung so far.
    int hung() const { return state_->hung.load(); }

private:
    struct State {
        std::atomic<bool> armed{false};
        std::atomic<bool> released{false};
        std::atomic<int> hung{0};
    };
    std::shared_ptr<State> state_;
};

}  // namespace cx::test
