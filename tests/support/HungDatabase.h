#pragma once
// A database that hangs: once armed, every write of the engine's database
// writer waits until released, as on a disk that stopped answering.
// Released when this object goes, whatever the test did; the flags live as
// long as the writer's hook, which outlives the test body.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "DatabaseWriter.h"
#include "support/EngineInternals.h"

namespace cx::test {

class HungDatabase {
public:
    explicit HungDatabase(DatabaseWriter& writer) : state_(std::make_shared<State>())
    {
        writer.setBeforeWrite([state = state_] {
            if (!state->armed.load()) return;
            ++state->hungWrites;
            while (!state->released.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }
    explicit HungDatabase(Engine& engine) : HungDatabase(EngineInternals::writer(engine)) {}
    ~HungDatabase() { release(); }
    HungDatabase(const HungDatabase&) = delete;
    HungDatabase& operator=(const HungDatabase&) = delete;

    void arm()
    {
        state_->released = false;
        state_->armed = true;
    }
    // Lets the writes through, and every later one.
    void release()
    {
        state_->armed = false;
        state_->released = true;
    }
    int hungWrites() const { return state_->hungWrites.load(); }

private:
    struct State {
        std::atomic<bool> armed{false};
        std::atomic<bool> released{false};
        std::atomic<int> hungWrites{0};
    };
    std::shared_ptr<State> state_;
};

}  // namespace cx::test
