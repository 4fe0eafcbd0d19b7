#pragma once
// The engine's camera-row commands answer later, on its thread: these run
// one and deliver events (a bounded loop) until its answer comes. No
// answer in time reads as nullopt.

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "Engine.h"

namespace cx::test {

template <class Command>
std::optional<CameraChange> awaitCameraChange(Command command,
                                              std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    auto answer = std::make_shared<std::optional<CameraChange>>();
    command([answer](CameraChange change) { *answer = change; });
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!*answer && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        if (!*answer) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return *answer;
}

inline std::optional<CameraChange> addCameraAndWait(Engine& engine, const NewCamera& camera)
{
    return awaitCameraChange([&](CameraChangeDone done) { engine.addCamera(camera, std::move(done)); });
}

inline std::optional<CameraChange> updateCameraAndWait(Engine& engine, int slot, const std::string& oldName,
                                                       const NewCamera& camera, bool addressChanged)
{
    return awaitCameraChange(
        [&](CameraChangeDone done) { engine.updateCamera(slot, oldName, camera, addressChanged, std::move(done)); });
}

inline std::optional<CameraChange> removeCameraAndWait(Engine& engine, const std::string& name)
{
    return awaitCameraChange([&](CameraChangeDone done) { engine.removeCamera(name, std::move(done)); });
}

}  // namespace cx::test
