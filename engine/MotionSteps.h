#pragma once
// What motion does to a camera slot's recording, on the slot's own
// (reading and recording) thread, at every picture: while the camera waits
// for motion its last seconds are kept in memory; when its watch sees
// motion an event starts, and a camera that records on motion opens a
// recording with the kept seconds first, in order, each picture with its
// own position and time; the post-recording seconds after the last motion
// the recording closes. Events are told to the engine, which stores them.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "AppState.h"
#include "PacketPreRecord.h"
#include "PreRecordBuffer.h"

struct AVFormatContext;
struct AVPacket;

namespace cx {

class AviRecorder;
class FrameDecoder;
class MotionWatch;

// An event starting or ending; told on the slot's thread, must not block.
struct MotionNotice {
    enum class Kind { Started, Ended } kind = Kind::Started;
    int slot = 0;
    // Started: the camera's name when the slot's thread saw the motion; a
    // rename or removal before the engine stores the event cannot misfile it.
    std::string camera;
    int64_t startMs = 0;
    int64_t endMs = 0;       // Ended only
    double peakShare = 0;    // Ended only
    std::filesystem::path recording;  // Started: relative to the program folder; empty without one
    int64_t positionMs = 0;  // Started: where the motion starts in the recording
    int64_t preRollMs = 0;   // Started: the recording's part before it that belongs to the event
};
using MotionNoticeSink = std::function<void(const MotionNotice&)>;

class MotionSteps {
public:
    MotionSteps(AppState& state, AviRecorder& recorder);
    void setNoticeSink(MotionNoticeSink sink) { sink_ = std::move(sink); }  // before any camera runs

    // After a JPEG camera's picture went through the recording step.
    // `decoder` is the slot's, for the size and, for recordings that keep
    // pixels, the pictures kept before motion.
    void afterPicture(int slot, MotionWatch& watch, FrameDecoder& decoder, std::span<const uint8_t> jpeg,
                      int64_t nowMs);
    // After a packet of an RTSP camera's main stream (video or sound) went
    // through the recording step, on the slot's reading thread.
    void afterPacket(int slot, const MotionWatch& watch, const AVFormatContext& input, const AVPacket& packet,
                     bool video, uint64_t connection, int64_t nowMs);
    // The slot's connection ended: an event under way ends with it; the
    // kept seconds go (the next connection may be another camera's).
    void connectionEnded(int slot, const MotionWatch& watch);

    // The seconds before motion the slot keeps at its present rate (less
    // than asked when the memory bound cuts them); -1 while not known.
    int keptSeconds(int slot) const { return keptSeconds_[static_cast<size_t>(slot)].load(); }

private:
    struct Slot {
        uint32_t version = UINT32_MAX;  // of the settings copied
        MotionSettings settings;
        PreRecordBuffer kept;         // a picture camera's
        PacketPreRecord keptPackets;  // an RTSP camera's
        bool eventOpen = false;
        bool fileByMotion = false;  // the open recording was opened by motion
        int64_t lastKeyMs = 0;      // an RTSP camera's last key frame
        int64_t keyIntervalMs = 0;  // and the time from the one before
        int64_t nextOpenTryMs = 0;  // a recording that failed to open is tried again from then
    };
    static int64_t marginMs(const Slot& s);
    static int64_t keepMsOf(const Slot& s);
    // The slot's settings, copied again when they changed; true while watched.
    bool refresh(int slot, Slot& s);
    // refresh(), and when the watch was switched off, what it kept and
    // followed let go: the event ends, the file motion opened closes; false
    // too while the slot's connection serves a camera that left the slot
    // (the old camera's kept pictures and event go then).
    bool stillWatched(int slot, Slot& s, const MotionWatch& watch);
    // Drops what is kept, ends the event under way, and forgets the file
    // motion opened (closing it when `closeFile`).
    void letGo(int slot, Slot& s, const MotionWatch& watch, bool closeFile);
    // What every picture or packet does once it is kept: events start and
    // end with the watch's motion, the recording opens (`open(fromMs)`) and closes.
    template <class Open>
    void follow(int slot, Slot& s, const MotionWatch& watch, bool armed, int64_t nowMs, Open&& open);
    void startEvent(int slot, Slot& s, const MotionWatch& watch, bool opened);
    void endEvent(int slot, Slot& s, const MotionWatch& watch);
    void closeByMotion(int slot, Slot& s);
    // Under recordLock: opens the slot's recording and writes what was kept into it.
    // What was kept from `fromMs` on goes in (`fromMs`: the asked seconds before the motion's onset).
    bool openWithKept(int slot, Slot& s, FrameDecoder& decoder, int64_t fromMs);
    bool openWithKeptPackets(int slot, Slot& s, const AVFormatContext& input, uint64_t connection, int64_t fromMs);

    AppState& state_;
    AviRecorder& recorder_;
    MotionNoticeSink sink_;
    std::array<Slot, maxCameras> slots_;
    std::array<std::atomic<int>, maxCameras> keptSeconds_{};
};

}  // namespace cx
