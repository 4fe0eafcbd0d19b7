#include "MotionSteps.h"

#include <algorithm>
#include <mutex>

#include "AviRecorder.h"
#include "FrameDecoder.h"
#include "MotionWatch.h"

namespace cx {

namespace {
// Motion is known a few looks after it starts, up to a second and a half
// later for a slow camera: the pictures are kept that much longer, so the
// recording still starts the asked seconds before the motion itself.
constexpr int64_t confirmMarginMs = 3000;

int64_t keepMsOf(const MotionSettings& s) { return int64_t(s.preSeconds) * 1000 + confirmMarginMs; }
}  // namespace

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

void MotionSteps::afterPicture(int slot, MotionWatch& watch, FrameDecoder& decoder, std::span<const uint8_t> jpeg,
                               int64_t nowMs)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    Slot& s = slots_[i];
    if (!refresh(slot, s)) {
        // The watch was switched off: nothing more to keep or follow.
        if (s.kept.frames() > 0) s.kept.clear();
        if (s.eventOpen) endEvent(slot, s, watch);
        if (s.fileByMotion) closeByMotion(slot, s);
        return;
    }
    const bool armed = state_.motionArmed(slot);
    if (armed && state_.recordingOpen[i].load() != 1) {
        // Each kept picture takes its frame counter now, so its position in
        // a later file keeps its distance to the pictures around it.
        const DecodeResult size = decoder.readSize(jpeg.data(), jpeg.size());
        if (size.decoded)
            s.kept.push(jpeg, size.width, size.height, recorder_.takeFrameCounter(), nowMs, keepMsOf(s.settings));
        keptSeconds_[i] = s.kept.cutByBytes() ? std::min<int>(s.settings.preSeconds, int(s.kept.keptMs() / 1000))
                                              : s.settings.preSeconds;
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
    if (!refresh(slot, s)) {
        if (s.keptPackets.packets() > 0) s.keptPackets.clear();
        if (s.eventOpen) endEvent(slot, s, watch);
        if (s.fileByMotion) closeByMotion(slot, s);
        return;
    }
    const bool armed = state_.motionArmed(slot);
    if (armed && state_.recordingOpen[i].load() != 1) {
        s.keptPackets.push(packet, video, nowMs, keepMsOf(s.settings));
        keptSeconds_[i] = s.keptPackets.cutByBytes()
                              ? std::min<int>(s.settings.preSeconds, int(s.keptPackets.keptMs() / 1000))
                              : s.settings.preSeconds;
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
    if (motion && !s.eventOpen) {
        const bool opened = armed && state_.recordingOpen[i].load() != 1 &&
                            open(watch.onsetMs() - int64_t(s.settings.preSeconds) * 1000);
        if (opened) s.fileByMotion = true;
        startEvent(slot, s, watch, opened);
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
            s.announcedFile = state_.aviFile[i] != nullptr ? state_.aviFile[i]->path() : std::filesystem::path();
            s.fileStartMs = -1;
            const bool pixels = recorder_.wantsPixels(slot);
            size_t n = 0;
            s.kept.forEach([&](const PreRecordBuffer::Frame& f) {
                if (n++ < first) return;
                if (s.fileStartMs < 0) s.fileStartMs = f.receivedMs;
                if (pixels) decoder.DecodeFrame(f.bytes.data(), f.bytes.size());
                recorder_.writeFrameAt(slot, f.width, f.height, f.bytes, decoder.currentPicture(), f.counter,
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
            s.fileStartMs = -1;
            size_t n = 0;
            s.keptPackets.forEach([&](const AVPacket& packet, int64_t receivedMs, bool) {
                if (n++ < first) return;
                if (s.fileStartMs < 0) s.fileStartMs = receivedMs;
                recorder_.writePacket(slot, input, packet, connection, receivedMs);
            });
            // The file is named when it is made, at the first key frame.
            s.announcedFile = state_.streamFile[i] != nullptr ? state_.streamFile[i]->path() : std::filesystem::path();
        }
    }
    s.keptPackets.clear();
    recorder_.reportPendingFailure();
    return opened;
}

void MotionSteps::startEvent(int slot, Slot& s, const MotionWatch& watch, bool opened)
{
    const auto i = static_cast<size_t>(slot);
    s.eventOpen = true;
    MotionNotice notice;
    notice.kind = MotionNotice::Kind::Started;
    notice.slot = slot;
    notice.startMs = watch.onsetMs();
    std::filesystem::path file;
    {
        std::lock_guard lock(state_.recordLock[i]);
        if (state_.aviFile[i] != nullptr) file = state_.aviFile[i]->path();
        else if (state_.streamFile[i] != nullptr) file = state_.streamFile[i]->path();
    }
    if (!file.empty()) {
        notice.recording = file.lexically_relative(state_.programFolder);
        if (notice.recording.empty()) notice.recording = file;
        // A file not opened by motion (or rolled over since) started with its segment.
        const bool ours = s.fileByMotion && s.fileStartMs >= 0 && file == s.announcedFile;
        const int64_t fileStart = ours ? s.fileStartMs : state_.segmentStart[i].load() * 1000;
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
    Slot& s = slots_[static_cast<size_t>(slot)];
    if (s.eventOpen) endEvent(slot, s, watch);
    s.kept.clear();
    s.keptPackets.clear();
    if (s.fileByMotion) closeByMotion(slot, s);
}

}  // namespace cx
