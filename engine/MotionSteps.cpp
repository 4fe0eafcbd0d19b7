#include "MotionSteps.h"

#include <algorithm>
#include <mutex>

extern "C" {
#include <libavcodec/packet.h>
}

#include "AviRecorder.h"
#include "FrameDecoder.h"
#include "MotionWatch.h"

namespace cx {

namespace {
// Motion is known a few looks after it starts, up to a second and a half
// later for a slow camera, and a few key frames later for a camera watched
// on its key frames only: the pictures are kept that much longer, so the
// recording still starts the asked seconds before the motion itself.
constexpr int64_t confirmMarginMs = 3000;
constexpr int64_t openRetryMs = 5000;

// How many seconds of what is kept come before the motion: the asked
// seconds, or fewer when the memory bound cut what is kept.
template <class Kept>
int keptSecondsOf(const Kept& kept, int preSeconds, int64_t marginMs)
{
    if (!kept.cutByBytes()) return preSeconds;
    return int(std::clamp<int64_t>((kept.keptMs() - marginMs) / 1000, 0, preSeconds));
}
}  // namespace

int64_t MotionSteps::marginMs(const Slot& s)
{
    return std::max(confirmMarginMs, int64_t(MotionDetector::motionLooks) * s.keyIntervalMs);
}

int64_t MotionSteps::keepMsOf(const Slot& s) { return int64_t(s.settings.preSeconds) * 1000 + marginMs(s); }

MotionSteps::MotionSteps(AppState& state, AviRecorder& recorder) : state_(state), recorder_(recorder)
{
    for (auto& k : keptSeconds_) k = -1;
}

bool MotionSteps::refresh(int slot, Slot& s)
{
    const uint32_t version = state_.motionVersion[static_cast<size_t>(slot)].load();
    if (version != s.version) {
        s.version = version;
        s.settings = state_.motionSettings(slot).value_or(MotionSettings{});
    }
    return s.settings.detect || s.settings.recordOnMotion;
}

void MotionSteps::letGo(int slot, Slot& s, const MotionWatch& watch, bool closeFile)
{
    if (s.kept.frames() > 0) s.kept.clear();
    if (s.keptPackets.packets() > 0) s.keptPackets.clear();
    if (s.eventOpen) endEvent(slot, s, watch);
    if (s.fileByMotion && closeFile) closeByMotion(slot, s);
    s.fileByMotion = false;
}

bool MotionSteps::stillWatched(int slot, Slot& s, const MotionWatch& watch)
{
    if (!state_.servesSlotCamera(slot)) {
        // The slot got another camera and this connection is the old one's:
        // its event ends and what it kept goes; the engine closes its file
        // (which may by now be the next camera's).
        letGo(slot, s, watch, false);
        return false;
    }
    if (refresh(slot, s)) return true;
    // The watch was switched off: nothing more to keep or follow.
    letGo(slot, s, watch, true);
    return false;
}

void MotionSteps::afterPicture(int slot, MotionWatch& watch, FrameDecoder& decoder, std::span<const uint8_t> jpeg,
                               int64_t nowMs)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    Slot& s = slots_[i];
    if (!stillWatched(slot, s, watch)) return;
    const bool armed = state_.motionArmed(slot);
    if (armed && state_.recordingOpen[i].load() != 1) {
        const DecodeResult size = decoder.readSize(jpeg.data(), jpeg.size());
        if (size.decoded) s.kept.push(jpeg, size.width, size.height, 0, nowMs, keepMsOf(s));
        keptSeconds_[i] = keptSecondsOf(s.kept, s.settings.preSeconds, marginMs(s));
    } else if (!armed && s.kept.frames() > 0) {
        s.kept.clear();
    }
    follow(slot, s, watch, armed, nowMs, [&](int64_t fromMs) { return openWithKept(slot, s, decoder, fromMs); });
}

void MotionSteps::afterPacket(int slot, const MotionWatch& watch, const AVFormatContext& input,
                              const AVPacket& packet, bool video, uint64_t connection, int64_t nowMs)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    Slot& s = slots_[i];
    if (!stillWatched(slot, s, watch)) return;
    if (video && (packet.flags & AV_PKT_FLAG_KEY) != 0) {
        // Key frames a minute apart are not a stream's rhythm but a pause.
        if (s.lastKeyMs > 0 && nowMs > s.lastKeyMs) s.keyIntervalMs = std::min<int64_t>(nowMs - s.lastKeyMs, 10'000);
        s.lastKeyMs = nowMs;
    }
    const bool armed = state_.motionArmed(slot);
    if (armed && state_.recordingOpen[i].load() != 1) {
        s.keptPackets.push(packet, video, nowMs, keepMsOf(s));
        keptSeconds_[i] = keptSecondsOf(s.keptPackets, s.settings.preSeconds, marginMs(s));
    } else if (!armed && s.keptPackets.packets() > 0) {
        s.keptPackets.clear();
    }
    follow(slot, s, watch, armed, nowMs,
           [&](int64_t fromMs) { return openWithKeptPackets(slot, s, input, connection, fromMs); });
}

template <class Open>
void MotionSteps::follow(int slot, Slot& s, const MotionWatch& watch, bool armed, int64_t nowMs, Open&& open)
{
    const auto i = static_cast<size_t>(slot);
    // Closed meanwhile by someone else: the timetable's window, a stop-all.
    if (s.fileByMotion && state_.recordingOpen[i].load() != 1) s.fileByMotion = false;
    const bool motion = watch.motion();
    // A recording is opened at the event's start, or during it when the
    // camera was armed meanwhile (the timetable's window opened) or the
    // open failed (a full disk: tried again every few seconds).
    const auto tryOpen = [&] {
        if (!armed || state_.recordingOpen[i].load() == 1 || nowMs < s.nextOpenTryMs) return false;
        const bool opened = open(watch.onsetMs() - int64_t(s.settings.preSeconds) * 1000);
        s.nextOpenTryMs = opened ? 0 : nowMs + openRetryMs;
        if (opened) s.fileByMotion = true;
        return opened;
    };
    if (motion && !s.eventOpen) {
        s.nextOpenTryMs = 0;
        startEvent(slot, s, watch, tryOpen());
    } else if (motion && s.eventOpen && !s.fileByMotion) {
        tryOpen();
    } else if (!motion && s.eventOpen) {
        endEvent(slot, s, watch);
    }
    const bool postOver = !motion && nowMs - watch.lastMotionMs() >= int64_t(s.settings.postSeconds) * 1000;
    if (s.fileByMotion && (postOver || !armed)) closeByMotion(slot, s);
}

void MotionSteps::closeByMotion(int slot, Slot& s)
{
    std::lock_guard lock(state_.recordLock[static_cast<size_t>(slot)]);
    recorder_.closeOnMotion(slot);
    s.fileByMotion = false;
}

bool MotionSteps::openWithKept(int slot, Slot& s, FrameDecoder& decoder, int64_t fromMs)
{
    // From the newest picture at or before fromMs (or the oldest kept).
    size_t first = 0, k = 0;
    s.kept.forEach([&](const PreRecordBuffer::Frame& f) {
        if (f.receivedMs <= fromMs) first = k;
        ++k;
    });
    const auto i = static_cast<size_t>(slot);
    bool opened = false;
    {
        std::lock_guard lock(state_.recordLock[i]);
        opened = recorder_.openOnMotion(slot);
        if (opened) {
            const bool pixels = recorder_.wantsPixels(slot);
            int64_t counter = recorder_.takeFrameCounters(static_cast<int64_t>(k - first));
            size_t n = 0;
            s.kept.forEach([&](const PreRecordBuffer::Frame& f) {
                if (n++ < first) return;
                if (pixels) decoder.DecodeFrame(f.bytes.data(), f.bytes.size());
                recorder_.writeFrameAt(slot, f.width, f.height, f.bytes, decoder.currentPicture(), counter++,
                                       f.receivedMs);
            });
        }
    }
    s.kept.clear();
    recorder_.reportPendingFailure();  // a failed open, told off the lock
    return opened;
}

bool MotionSteps::openWithKeptPackets(int slot, Slot& s, const AVFormatContext& input, uint64_t connection,
                                      int64_t fromMs)
{
    // From the newest key frame at or before fromMs (or the oldest kept, a key frame too).
    size_t first = 0, k = 0;
    s.keptPackets.forEach([&](const AVPacket&, int64_t receivedMs, bool key) {
        if (key && receivedMs <= fromMs) first = k;
        ++k;
    });
    const auto i = static_cast<size_t>(slot);
    bool opened = false;
    {
        std::lock_guard lock(state_.recordLock[i]);
        opened = recorder_.openOnMotion(slot);
        if (opened) {
            size_t n = 0;
            s.keptPackets.forEach([&](const AVPacket& packet, int64_t receivedMs, bool) {
                if (n++ < first) return;
                recorder_.writePacket(slot, input, packet, connection, receivedMs);
            });
        }
    }
    s.keptPackets.clear();
    recorder_.reportPendingFailure();
    return opened;
}

void MotionSteps::startEvent(int slot, Slot& s, const MotionWatch& watch, bool opened)
{
    const auto i = static_cast<size_t>(slot);
    MotionNotice notice;
    notice.kind = MotionNotice::Kind::Started;
    notice.slot = slot;
    notice.startMs = watch.onsetMs();
    state_.copyCameraName(slot, notice.camera);  // namesLock, a leaf; no other lock held
    // The name first, then the camera: a name read after the slot got
    // another camera comes with the mark that this connection serves it no
    // longer, and the event of the camera that left is not stored under it.
    if (!state_.servesSlotCamera(slot)) return;
    s.eventOpen = true;
    std::filesystem::path file;
    int64_t fileStart = 0;  // when its first picture arrived
    {
        std::lock_guard lock(state_.recordLock[i]);
        if (state_.aviFile[i] != nullptr) {
            file = state_.aviFile[i]->path();
            fileStart = state_.aviFile[i]->firstReceivedMs();
        } else if (state_.streamFile[i] != nullptr) {
            file = state_.streamFile[i]->path();
            fileStart = state_.streamFile[i]->firstReceivedMs();
        }
    }
    // Nothing written yet (an RTSP file waits for a key frame): it starts about now.
    if (fileStart <= 0) fileStart = state_.segmentStart[i].load() * 1000;
    if (!file.empty()) {
        notice.recording = file.lexically_relative(state_.programFolder);
        if (notice.recording.empty()) notice.recording = file;
        notice.positionMs = std::max<int64_t>(0, notice.startMs - fileStart);
        // What was kept before the motion is the event's; a file that was
        // already open holds the seconds before it anyway.
        const int64_t pre = int64_t(s.settings.preSeconds) * 1000;
        notice.preRollMs = std::min<int64_t>(notice.positionMs, opened ? notice.positionMs : pre);
    }
    if (sink_) sink_(notice);
}

void MotionSteps::endEvent(int slot, Slot& s, const MotionWatch& watch)
{
    s.eventOpen = false;
    MotionNotice notice;
    notice.kind = MotionNotice::Kind::Ended;
    notice.slot = slot;
    notice.startMs = watch.onsetMs();
    notice.endMs = watch.lastMotionMs();
    notice.peakShare = watch.peakShare();
    if (sink_) sink_(notice);
}

void MotionSteps::connectionEnded(int slot, const MotionWatch& watch)
{
    if (!validSlot(slot)) return;
    // A connection of a camera that left the slot leaves the file to the
    // engine, which closed it or will.
    letGo(slot, slots_[static_cast<size_t>(slot)], watch, state_.servesSlotCamera(slot));
}

}  // namespace cx
