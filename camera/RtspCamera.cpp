/*
 * Runs one connection of a camera slot. run() opens the main stream with an RtspInput and hands
 * every packet to the frame sink until a stop, the end or a failure. Meanwhile runSub(), on a
 * second thread, opens and reads the sub stream only while subWanted() holds. The two threads
 * share subLive_, which marks main packets with whether sub pictures are flowing, and subLock_,
 * subWake_ and subIdle_, through which the main thread wakes an idle sub reader. run() must set
 * ending and join that thread before it returns, because the thread holds references to its
 * locals. The two message functions turn an open result into text for people.
 */
#include "RtspCamera.h"

#include <algorithm>
#include <system_error>
#include <thread>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "AppState.h"
#include "CameraAddress.h"
#include "FrameSink.h"
#include "RtspUrl.h"

namespace cx {

namespace {

// Lets unique_ptr release an AVPacket through av_packet_free.
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using PacketPointer = std::unique_ptr<AVPacket, PacketDeleter>;

}  // namespace

RtspCamera::RtspCamera(int slot, AppState& state, FrameSink& sink, const Clock& clock, RtspTiming timing,
                       StopToken stop, std::function<void()> pictureArrived,
                       std::function<void(const std::string&)> tell, HostResolver::Lookup lookup)
    : slot_(slot),
      state_(state),
      sink_(sink),
      clock_(clock),
      timing_(timing),
      stop_(std::move(stop)),
      pictureArrived_(std::move(pictureArrived)),
      tell_(std::move(tell)),
      lookup_(std::move(lookup)),
      resolver_(lookup_)
{
}

RtspSession RtspCamera::run(const CameraEntry& camera)
{
    RtspSession session;
    // Without RTSP settings the session keeps its defaults: open is Failed and pictures is 0.
    if (!camera.rtsp) return session;
    const HostPort target = SplitHttpAddress(camera.address);
    const RtspSettings& settings = *camera.rtsp;

    RtspInput main(stop_, timing_.silence, resolver_, clock_);
    session.open = main.open(target, camera.login, camera.password, settings.mainPath, settings.udp);
    if (session.open != RtspOpen::Ok) return session;

    // The sub stream's reader lives as long as this connection.
    std::atomic<bool> ending{false};
    std::thread sub;
    if (!settings.subPath.empty()) {
        try {
            // camera and ending are captured by reference; they stay valid because run() joins
            // this thread before returning.
            sub = std::thread([this, &camera, &ending] { runSub(camera, ending); });
        } catch (const std::system_error& e) {
            // No thread for the sub stream: the pane shows the main stream.
            if (tell_ && !subThreadFailureTold_)
                tell_("Camera \"" + state_.cameraNameOf(slot_) + "\": its sub stream could not be started (" +
                      e.what() + "); the pane shows the main stream instead");
            // The flag is a member, so this failure is told once per RtspCamera, not once per
            // reconnect.
            subThreadFailureTold_ = true;
        }
    }

    const auto i = static_cast<size_t>(slot_);
    const PacketPointer packet(av_packet_alloc());
    // If the allocation failed, the loop is skipped but the sub stream is still ended and joined
    // below.
    while (packet && !(stop_ && stop_()) && main.read(packet.get())) {
        const bool video = packet->stream_index == main.videoStream();
        if (video) {
            ++state_.framesReceived[i];
            state_.imageSize[i] = packet->size;
        }
        const StreamPacket handed{main.context(), *packet, RtspRole::Main, video, subLive_.load(),
                                  main.connection(), main.receivedMs()};
        sink_.handOffPacket(slot_, handed);
        if (video) {
            ++session.pictures;
            if (pictureArrived_) pictureArrived_();
            // This is checked at each main picture, so a pane that becomes visible wakes an idle
            // sub reader at the main stream's frame rate instead of after its one-second wait.
            if (subIdle_.load(std::memory_order_relaxed) && subWanted()) wakeSub();
        }
    }
    // Set before wakeSub() so the woken reader's predicate sees the end. The join must come before
    // the locals captured by reference go away.
    ending = true;
    wakeSub();
    if (sub.joinable()) sub.join();
    subLive_ = false;
    sink_.streamEnded(slot_);
    return session;
}

void RtspCamera::wakeSub()
{
    { std::lock_guard lock(subLock_); }  // a sleeper is either not yet checking or already waiting
    subWake_.notify_all();
}

bool RtspCamera::subWanted() const
{
    const auto i = static_cast<size_t>(slot_);
    // The pane shows it, or the camera is watched for motion on it.
    return (state_.viewWindow[i].load() != nullptr && state_.picturesWanted.load() == 1 &&
            state_.settings.monitorEnabled[i].load() == 1) ||
           state_.motionWatched[i].load() == 1;
}

void RtspCamera::runSub(const CameraEntry& camera, const std::atomic<bool>& ending)
{
    // Ends the sub stream's FFmpeg waits and back-off sleeps either when run() finishes or when
    // the slot stops.
    const StopToken stop = [this, &ending] { return ending.load() || (stop_ && stop_()); };
    const HostPort target = SplitHttpAddress(camera.address);
    const RtspSettings& settings = *camera.rtsp;
    const std::string urlForPeople = rtspUrlForPeople(target, settings.subPath);
    // A resolver of its own, separate from the main thread's resolver_.
    HostResolver resolver(lookup_);
    RtspInput input(stop, timing_.silence, resolver, clock_);
    const PacketPointer packet(av_packet_alloc());
    // With the defaults the delays run 1000, 2000, 4000, 8000, 16000, then 30000 ms. They are
    // reset to the start once a sub video picture arrives.
    int delayMs = timing_.subRetryStartMs;
    while (packet && !stop()) {
        // The sub stream feeds the pane and the motion watch: while nobody
        // can see it (no window, a hidden one, live view off) and the camera
        // is not watched, it is not even received.
        if (!subWanted()) {
            std::unique_lock lock(subLock_);
            subIdle_ = true;
            // A second at most: a main stream that stalls cannot wake it.
            subWake_.wait_for(lock, std::chrono::seconds(1), [&] { return ending.load() || subWanted(); });
            subIdle_ = false;
            continue;
        }
        const RtspOpen open = input.open(target, camera.login, camera.password, settings.subPath, settings.udp);
        if (open == RtspOpen::Ok) {
            while (!stop() && subWanted() && input.read(packet.get())) {
                if (packet->stream_index != input.videoStream()) continue;  // the sub stream's sound is not wanted
                subLive_ = true;
                // Clearing it lets a later failure of this same URL be told again.
                subToldFor_.clear();
                delayMs = timing_.subRetryStartMs;
                const StreamPacket handed{input.context(), *packet, RtspRole::Sub, true, true,
                                          input.connection(), input.receivedMs()};
                sink_.handOffPacket(slot_, handed);
            }
            input.close();
            subLive_ = false;
            // The stream was closed because nobody wants it, so the loop goes straight back to the
            // idle wait without a back-off delay.
            if (!subWanted()) continue;  // let go on purpose: no back-off
        } else if (tell_ && subToldFor_ != urlForPeople) {
            // Without this the pane would quietly show the main stream.
            const std::string message = rtspSubOpenMessage(open, state_.cameraNameOf(slot_), urlForPeople);
            // Failed and Stopped give an empty message: they are retried quietly and not marked as
            // told.
            if (!message.empty()) {
                subToldFor_ = urlForPeople;
                tell_(message);
            }
        }
        // waitFor returns false when the stop token ended the wait, which ends the reader.
        if (!clock_.waitFor(std::chrono::milliseconds(delayMs), stop)) break;
        // The doubling is capped at subRetryMaxMs, so the delay stays bounded.
        delayMs = std::min(delayMs * 2, timing_.subRetryMaxMs);
    }
}

std::string rtspOpenMessage(RtspOpen open, const std::string& cameraName, const std::string& urlForPeople)
{
    const std::string camera = "Camera \"" + cameraName + "\": ";
    // Ok, Failed and Stopped fall through to the empty string.
    switch (open) {
    case RtspOpen::Unauthorized:
        return camera + "the camera refused the login or password at " + urlForPeople;
    case RtspOpen::NotFound:
        return camera + "no stream at " + urlForPeople;
    case RtspOpen::NoVideo:
        return camera + "no H.264 or H.265 video at " + urlForPeople;
    case RtspOpen::Ok:
    case RtspOpen::Failed:
    case RtspOpen::Stopped:
        break;
    }
    return {};
}

std::string rtspSubOpenMessage(RtspOpen open, const std::string& cameraName, const std::string& urlForPeople)
{
    const std::string camera = "Camera \"" + cameraName + "\": ";
    // Each sub stream message ends with this, because a failed sub stream leaves the pane on the
    // main stream.
    const std::string instead = "; the pane shows the main stream instead";
    switch (open) {
    case RtspOpen::Unauthorized:
        return camera + "the camera refused the login or password for the sub stream at " + urlForPeople + instead;
    case RtspOpen::NotFound:
        return camera + "no sub stream at " + urlForPeople + instead;
    case RtspOpen::NoVideo:
        return camera + "no H.264 or H.265 video in the sub stream at " + urlForPeople + instead;
    case RtspOpen::Ok:
    case RtspOpen::Failed:
    case RtspOpen::Stopped:
        break;
    }
    return {};
}

}  // namespace cx
