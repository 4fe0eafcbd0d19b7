/*
 * Handles each packet an RTSP camera slot's reader hands on. Main-stream packets are recorded
 * under the slot's recordLock. Main key frames feed snapshots and, when no sub stream is live, the
 * motion watch, and every main packet then goes through MotionSteps. Video from either stream is
 * shown in the pane: the main stream on a per-slot PaneDecodeThread made on first need, the sub
 * stream on the calling thread, where it also feeds the watch. Per slot, lock serialises decoding
 * and drawing, and watchLock serialises use of the slot's MotionWatch.
 */
#include "StreamSteps.h"

#include <memory>
#include <system_error>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include "AviRecorder.h"
#include "Clock.h"
#include "FrameDrawer.h"
#include "FrameRate.h"
#include "KeyFrameJpeg.h"
#include "PaneBuffer.h"
#include "Snapshot.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace cx {

StreamSteps::StreamSteps(AppState& state, FrameDrawer& drawer, AviRecorder& recorder, const Clock& clock,
                         std::array<MotionWatch, maxCameras>& watches, MotionSteps& motion)
    : state_(state), drawer_(drawer), recorder_(recorder), clock_(clock), watches_(watches), motion_(motion)
{
}

namespace {
// Carries the watch and the look's time through the decoder's untyped context pointer to
// lookAtFrame.
struct LookAt {
    MotionWatch* watch;
    int64_t nowMs;
};
void lookAtFrame(void* context, const AVFrame& frame)
{
    auto* look = static_cast<LookAt*>(context);
    // The frame's first plane and its line stride are taken as the brightness picture.
    look->watch->lookAtLuma(frame.data[0], frame.linesize[0], frame.width, frame.height, look->nowMs);
}
}  // namespace

StreamSteps::~StreamSteps()
{
    for (Slot& s : slots_) delete s.mainThread.exchange(nullptr);
}

PaneDecodeThread* StreamSteps::mainThreadOf(int slot, Slot& s)
{
    if (PaneDecodeThread* thread = s.mainThread.load()) return thread;
    std::unique_ptr<PaneDecodeThread> made;
    try {
        // Runs on the decode thread for each main packet pushed to it. A restart makes the main
        // decoder skip before drawing.
        made = std::make_unique<PaneDecodeThread>([this, slot, &s](const AVCodecParameters& parameters,
                                                                   uint64_t connection, const AVPacket& packet,
                                                                   bool restart) {
            std::lock_guard lock(s.lock);
            if (restart) s.main.skip();
            draw(slot, s, s.main, parameters, connection, packet);
        });
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had: the pane waits, the recording goes on
    }
    PaneDecodeThread* expected = nullptr;
    // Only the slot's thread makes it; the exchange keeps that true without a lock.
    if (!s.mainThread.compare_exchange_strong(expected, made.get())) return expected;
    return made.release();
}

void StreamSteps::streamEnded(int slot)
{
    if (!validSlot(slot)) return;
    const auto i = static_cast<size_t>(slot);
    Slot& s = slots_[i];
    // First the pane thread is cancelled and the main picture marked stale. Then, under watchLock,
    // the watch is reset and the seen motion cleared, so MotionSteps ends the slot's event with a
    // watch that no longer reports motion.
    if (PaneDecodeThread* thread = s.mainThread.load()) thread->cancel();
    s.main.markStale();
    {
        std::lock_guard lock(s.watchLock);
        watches_[i].reset();
        state_.clearMotionSeen(slot);
    }
    motion_.connectionEnded(slot, watches_[i]);
}

void StreamSteps::waitForPanes()
{
    for (Slot& s : slots_)
        if (PaneDecodeThread* thread = s.mainThread.load()) thread->waitIdle();
}

HandOffResult StreamSteps::run(int slot, const StreamPacket& packet)
{
    if (!validSlot(slot)) return HandOffResult::Done;
    const auto i = static_cast<size_t>(slot);
    Slot& s = slots_[i];
    if (packet.role == RtspRole::Main) {
        const bool key = (packet.packet.flags & AV_PKT_FLAG_KEY) != 0;
        if (packet.video) {
            s.frameRate = MeasureFrameRate(state_, slot, clock_);
            // A snapshot waits for the next key frame: only it decodes on its own.
            if (key && state_.snapshotRequest[i].exchange(0) == 1) {
                const std::vector<uint8_t> jpeg = keyFrameJpeg(packet.input, packet.packet);
                if (!jpeg.empty())
                    SaveSnapshot(state_.programFolder, state_.cameraNameOf(slot), jpeg.data(), jpeg.size(), clock_);
            }
        }
        // The time it was received, not handed on: the reader may hand on
        // at once what it read a while ago.
        const int64_t now = packet.receivedMs >= 0 ? packet.receivedMs : clock_.nowMs();
        if (state_.slotRecords(slot)) {
            std::lock_guard lock(state_.recordLock[i]);
            recorder_.writePacket(slot, packet.input, packet.packet, packet.connection, now);
        }
        // Called after recordLock is released, on every main packet, whether or not the slot
        // records.
        recorder_.reportPendingFailure();
        const bool watched = state_.motionWatched[i].load() == 1;
        // Key frames are looked at only when no sub stream is live; otherwise decoding the sub
        // stream feeds the watch.
        if (packet.video && key && !packet.subLive && watched) lookAtKeyFrame(slot, s, packet, now);
        if (!watched && watches_[i].watching()) {
            // Switched off: no look will come to end what the watch saw.
            std::lock_guard lock(s.watchLock);
            // refresh reads the new settings, so watching() turns false and this branch runs once
            // per switch-off.
            watches_[i].refresh(state_, slot);
            state_.clearMotionSeen(slot);
        }
        // Sound packets and unwatched slots come here too, so MotionSteps sees every main packet,
        // including the first after a switch-off.
        motion_.afterPacket(slot, watches_[i], packet.input, packet.packet, packet.video, packet.connection, now);
    }
    if (packet.video) show(slot, s, packet);
    return HandOffResult::Done;
}

void StreamSteps::show(int slot, Slot& s, const StreamPacket& packet)
{
    const auto i = static_cast<size_t>(slot);
    PaneBuffer* pane = state_.viewWindow[i].load();
    const bool seen =
        pane != nullptr && state_.picturesWanted.load() == 1 && state_.settings.monitorEnabled[i].load() == 1;
    // The main stream is wanted when the pane is enlarged or no sub stream is live.
    const bool mainWanted = state_.viewEnlarged[i].load() == 1 || !packet.subLive;
    const bool fromMain = packet.role == RtspRole::Main;

    // Example: with the pane not enlarged and a live sub stream, the sub stream is wanted. Until
    // the sub decoder is ready, main packets still decode if the main decoder is, so the pane
    // keeps a picture.
    VideoDecoder& decoder = fromMain ? s.main : s.sub;
    const VideoDecoder& wanted = mainWanted ? s.main : s.sub;
    // After a switch the stream shown so far keeps the pane until the wanted
    // one has a picture; a stream not shown is never started for that.
    const bool decodeIt = seen && (fromMain == mainWanted || (!wanted.ready() && decoder.ready()));
    if (fromMain) {
        // Only a reference is queued here: this thread reads and records.
        PaneDecodeThread* thread = decodeIt ? mainThreadOf(slot, s) : s.mainThread.load();
        // A packet the thread accepts is drawn there. Otherwise the main picture is marked stale
        // and the thread is told a packet was left out.
        if (decodeIt && thread != nullptr && thread->push(packet.input, packet.connection, packet.packet)) return;
        s.main.markStale();
        if (thread != nullptr) thread->leftOut();
        return;
    }
    const int stream = packet.packet.stream_index;
    const bool watched = state_.motionWatched[i].load() == 1;
    // A sub packet that is not shown is still decoded while the slot is watched, because motion is
    // looked for on it.
    if ((!decodeIt && !watched) || stream < 0 || stream >= static_cast<int>(packet.input.nb_streams)) {
        decoder.markStale();
        // Remembered so that the next sub packet decoded makes the decoder skip first.
        s.subSkipped = true;
        return;
    }
    // The same lock the main stream's pane thread takes to draw, so the two streams never draw
    // into the pane at once.
    std::lock_guard lock(s.lock);
    if (s.subSkipped.exchange(false)) decoder.skip();
    if (!watched) {
        draw(slot, s, decoder, *packet.input.streams[stream]->codecpar, packet.connection, packet.packet);
        return;
    }
    decodeSub(slot, s, packet, decodeIt);
}

void StreamSteps::decodeSub(int slot, Slot& s, const StreamPacket& packet, bool seen)
{
    const auto i = static_cast<size_t>(slot);
    const AVCodecParameters& parameters = *packet.input.streams[packet.packet.stream_index]->codecpar;
    const int64_t now = clock_.nowMs();
    std::lock_guard lock(s.watchLock);
    MotionWatch& watch = watches_[i];
    LookAt look{&watch, now};
    // Every packet is decoded (each picture needs the one before); only
    // some pictures are looked at.
    const bool lookNow = watch.refresh(state_, slot) && watch.lookDue(now);
    VideoDecoder::FrameLook see = lookNow ? &lookAtFrame : nullptr;
    PaneBuffer* pane = seen ? state_.viewWindow[i].load() : nullptr;
    const std::optional<SlotFlips> flips = pane != nullptr ? state_.slotFlips(slot) : std::nullopt;
    // With no pane, or with the slot gone from the table, the packet is still decoded, with no
    // size and no drawing, to keep the chain of pictures whole.
    if (pane != nullptr && flips) {
        const QRect rect = drawer_.drawRect(pane->size());
        if (s.sub.decode(parameters, packet.connection, packet.packet, rect.size(), see, &look, true))
            drawer_.DrawFrame(s.sub.currentPicture(), *pane, rect, slot, s.frameRate.load(), *flips);
    } else {
        s.sub.decode(parameters, packet.connection, packet.packet, {}, see, &look, false);
    }
    // Published only for packets that were meant to be looked at.
    if (lookNow) watch.publish(state_, slot);
}

void StreamSteps::lookAtKeyFrame(int slot, Slot& s, const StreamPacket& packet, int64_t nowMs)
{
    const auto i = static_cast<size_t>(slot);
    const int stream = packet.packet.stream_index;
    if (stream < 0 || stream >= static_cast<int>(packet.input.nb_streams)) return;
    std::lock_guard lock(s.watchLock);
    MotionWatch& watch = watches_[i];
    // A key frame is looked at only when the slot is watched and a look is due, paced like the sub
    // stream's looks.
    if (!watch.refresh(state_, slot) || !watch.lookDue(nowMs)) return;
    LookAt look{&watch, nowMs};
    // Each key frame on its own: the pictures between are never decoded here.
    s.keyLook.skip();
    s.keyLook.decode(*packet.input.streams[stream]->codecpar, packet.connection, packet.packet, {}, &lookAtFrame,
                     &look, false);
    watch.publish(state_, slot);
}

void StreamSteps::draw(int slot, Slot& s, VideoDecoder& decoder, const AVCodecParameters& parameters,
                       uint64_t connection, const AVPacket& packet)
{
    PaneBuffer* pane = state_.viewWindow[static_cast<size_t>(slot)].load();
    const std::optional<SlotFlips> flips = state_.slotFlips(slot);
    if (pane == nullptr || !flips) {  // the pane went, or the slot left the table meanwhile
        decoder.skip();
        return;
    }
    const QRect rect = drawer_.drawRect(pane->size());
    if (decoder.decode(parameters, connection, packet, rect.size()))
        drawer_.DrawFrame(decoder.currentPicture(), *pane, rect, slot, s.frameRate.load(), *flips);
}

int64_t StreamSteps::decodeCount() const
{
    int64_t n = 0;
    // The key-frame look decoder is not counted.
    for (const Slot& s : slots_) n += s.main.decodeCount() + s.sub.decodeCount();
    return n;
}

}  // namespace cx
