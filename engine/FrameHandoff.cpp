/*
 * Takes each slot's received frames and packets on its worker thread. A whole JPEG frame has its
 * rate measured and any asked-for snapshot saved, then runs the picture steps with the slot's own
 * decoder and motion watch. Packets go to the stream steps instead. The watches are built before
 * the motion and stream steps, which share them.
 */
#include "FrameHandoff.h"

#include "Clock.h"
#include "FrameRate.h"
#include "FrameSteps.h"
#include "PaneBuffer.h"
#include "Snapshot.h"

namespace cx {

FrameHandoff::FrameHandoff(AppState& state, FrameDrawer& drawer, AviRecorder& recorder, const Clock& clock)
    : state_(state),
      drawer_(drawer),
      recorder_(recorder),
      clock_(clock),
      motion_(state, recorder),
      streams_(state, drawer, recorder, clock, watches_, motion_)
{
}

MotionReading FrameHandoff::motionReading(int slot) const
{
    // An invalid slot gets a default reading rather than an out-of-range index.
    return validSlot(slot) ? watches_[static_cast<size_t>(slot)].reading() : MotionReading{};
}

HandOffResult FrameHandoff::handOffPacket(int slot, const StreamPacket& packet)
{
    return streams_.run(slot, packet);
}

HandOffResult FrameHandoff::handOff(int slot, std::span<const uint8_t> frame)
{
    if (!validSlot(slot)) return HandOffResult::Done;
    const auto i = static_cast<size_t>(slot);
    const float rate = MeasureFrameRate(state_, slot, clock_);
    // exchange(0) clears the request as it reads it, so one request saves one snapshot.
    if (state_.snapshotRequest[i].exchange(0) == 1)
        SaveSnapshot(state_.programFolder, state_.cameraNameOf(slot), frame.data(), frame.size(), clock_);
    FrameDecoder& decoder = decoders_[i];
    // Rate and snapshot are already handled even when no decoder is available.
    if (!decoder.available()) return HandOffResult::NoDecoder;
    FrameServices services{decoder, drawer_, recorder_, &watches_[i], &motion_, clock_.nowMs()};
    RunFrameSteps(state_, services, slot, frame, rate);
    return HandOffResult::Done;
}

void FrameHandoff::paintBlack(int slot)
{
    if (!validSlot(slot)) return;
    // Panes belong to the engine for its whole life; the buffer's own lock suffices.
    if (PaneBuffer* pane = state_.viewWindow[static_cast<size_t>(slot)].load())
        pane->paint([](QImage& image) { image.fill(Qt::black); });
}

void FrameHandoff::streamEnded(int slot)
{
    streams_.streamEnded(slot);
}

int64_t FrameHandoff::decodeCount() const
{
    int64_t n = 0;
    for (const auto& d : decoders_) n += d.decodeCount();
    // Adds the stream steps' own decodes to those of the per-slot JPEG decoders.
    return n + streams_.decodeCount();
}

}  // namespace cx
