#include "RtspInput.h"

#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

#include "FfmpegLog.h"
#include "RtspUrl.h"

namespace cx {

namespace {

// FFmpeg asks the interrupt callback before every read of the socket, so
// the silence deadline is kept on the coarse clock (a few milliseconds'
// resolution), the cheapest to read.
int64_t steadyNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::atomic<uint64_t> connectionCounter{0};

}  // namespace

RtspInput::RtspInput(StopToken stop, std::chrono::milliseconds silence, HostResolver& resolver, const Clock& clock)
    : stop_(std::move(stop)), silence_(silence), resolver_(resolver), clock_(clock), held_(av_packet_alloc()),
      pending_(av_packet_alloc()), whole_(av_packet_alloc()), after_(av_packet_alloc()), lastPts_(AV_NOPTS_VALUE)
{
    routeFfmpegLog();
}

RtspInput::~RtspInput()
{
    close();
    for (Kept& k : backlog_) av_packet_free(&k.packet);
    av_packet_free(&held_);
    av_packet_free(&pending_);
    av_packet_free(&whole_);
    av_packet_free(&after_);
}

int RtspInput::interruptCallback(void* opaque)
{
    // Called on the reading thread, inside the FFmpeg call it makes.
    auto* self = static_cast<RtspInput*>(opaque);
    ++self->networkWaits_;
    if (self->stop_ && self->stop_()) return 1;
    return steadyNs() > self->deadlineNs_.load(std::memory_order_relaxed) ? 1 : 0;
}

void RtspInput::extendDeadline()
{
    deadlineNs_.store(steadyNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(silence_).count(),
                      std::memory_order_relaxed);
}

RtspOpen RtspInput::open(const HostPort& target, const std::string& login, const std::string& password,
                         const std::string& path, bool udp)
{
    close();
    connection_ = ++connectionCounter;
    extendDeadline();
    // The lookup has the silence time, then the open and the look at the
    // streams share another. FFmpeg builds its requests (and the digest
    // login's URI) from the address, which a camera takes like its name.
    const Resolved resolved = resolver_.resolve(
        target.host, stop_,
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs_.load(std::memory_order_relaxed))));
    if (resolved.end == Resolve::Stopped) return RtspOpen::Stopped;
    if (resolved.end != Resolve::Resolved) return RtspOpen::Failed;
    // A slow name server must not eat the camera's own time to answer.
    if (!HostResolver::isLiteral(target.host)) extendDeadline();
    const std::string url = rtspUrl(HostPort{resolved.address, target.port}, login, password, path);
    const int64_t openedMs = clock_.nowMs();  // nothing of the stream came before
    context_ = avformat_alloc_context();
    if (context_ == nullptr) return RtspOpen::Failed;
    context_->interrupt_callback.callback = &RtspInput::interruptCallback;
    context_->interrupt_callback.opaque = this;
    // The stream descriptions come with the answer to DESCRIBE; a second of
    // packets is enough to learn a picture size the description left out.
    context_->max_analyze_duration = AV_TIME_BASE;
    context_->probesize = 1 << 20;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", udp ? "udp" : "tcp", 0);
    av_dict_set(&options, "allowed_media_types", "video+audio", 0);
    // Packets reordered over UDP wait at most this long (microseconds).
    av_dict_set(&options, "max_delay", "200000", 0);
    const int opened = avformat_open_input(&context_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) {
        context_ = nullptr;  // freed by avformat_open_input
        if (stop_ && stop_()) return RtspOpen::Stopped;
        if (opened == AVERROR_HTTP_UNAUTHORIZED || opened == AVERROR_HTTP_FORBIDDEN) return RtspOpen::Unauthorized;
        if (opened == AVERROR_HTTP_NOT_FOUND) return RtspOpen::NotFound;
        return RtspOpen::Failed;
    }
    // The silence time bounds the open and the look at the streams together.
    if (avformat_find_stream_info(context_, nullptr) < 0) {
        const bool stopped = stop_ && stop_();
        close();
        return stopped ? RtspOpen::Stopped : RtspOpen::Failed;
    }
    // The first video stream, as the recording takes it.
    for (unsigned k = 0; k < context_->nb_streams && video_ < 0; ++k)
        if (context_->streams[k]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video_ = static_cast<int>(k);
    if (video_ < 0) {
        close();
        return RtspOpen::NoVideo;
    }
    const AVCodecID codec = context_->streams[video_]->codecpar->codec_id;
    if (codec != AV_CODEC_ID_H264 && codec != AV_CODEC_ID_HEVC) {
        close();
        return RtspOpen::NoVideo;
    }
    const AVStream* stream = context_->streams[video_];
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    frameTicks_ = rate.num > 0 && rate.den > 0 ? std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), stream->time_base))
                                               : 1;
    lastPts_ = AV_NOPTS_VALUE;
    takeBacklog(openedMs, clock_.nowMs());
    extendDeadline();
    return RtspOpen::Ok;
}

void RtspInput::takeBacklog(int64_t openedMs, int64_t analysedMs)
{
    // FFmpeg hands out the packets it read while looking at the streams
    // (about a second) before any other, without the time they came: taken
    // at hand-over they would all be that second late. They are taken out
    // here, up to the first video packet read from the network (a packet
    // read so is dated now, as every later one), and each stream's kept
    // packets are dated back from its latest by their time stamps: the
    // camera sends in real time. None is dated before the open began or
    // after its stream's latest.
    constexpr size_t most = 4096;  // FFmpeg keeps at most 2500 while it looks
    constexpr int64_t undated = INT64_MIN;
    backlogNext_ = backlogSize_ = 0;
    while (backlogSize_ < most) {
        if (backlog_.size() == backlogSize_) backlog_.push_back(Kept{av_packet_alloc(), undated});
        Kept& k = backlog_[backlogSize_];
        if (k.packet == nullptr) break;
        const uint64_t waitsBefore = networkWaits_;
        if (!readOne(k.packet)) break;  // the next read() fails as well
        ++backlogSize_;
        const bool fresh = networkWaits_ != waitsBefore;
        k.receivedMs = fresh ? clock_.nowMs() : undated;
        if (fresh && k.packet->stream_index == video_) break;
    }
    // Each stream's latest packet: when it came and its stream time; and
    // the stream time of the packet after the one at hand.
    anchors_.assign(context_->nb_streams, Anchor{undated, 0, 0, false});
    const int64_t frameMs = av_rescale_q(frameTicks_, context_->streams[video_]->time_base, AVRational{1, 1000});
    for (size_t n = backlogSize_; n-- > 0;) {
        Kept& k = backlog_[n];
        const auto stream = static_cast<size_t>(k.packet->stream_index);
        Anchor& a = anchors_[stream];
        const int64_t ts = k.packet->pts != AV_NOPTS_VALUE ? k.packet->pts : k.packet->dts;
        const bool key = (k.packet->flags & AV_PKT_FLAG_KEY) != 0;
        // Without a time stamp (FFmpeg leaves the first picture's out): as
        // read() stamps it, the picture before the packet after it, or that
        // packet's own when both are key (slices of one picture).
        int64_t streamMs = a.laterMs;
        if (ts != AV_NOPTS_VALUE)
            streamMs = av_rescale_q(ts, context_->streams[stream]->time_base, AVRational{1, 1000});
        else if (static_cast<int>(stream) == video_ && !(key && a.laterKey))
            streamMs = a.laterMs - frameMs;
        a.laterMs = streamMs;
        a.laterKey = key;
        if (k.receivedMs == undated) {
            if (a.receivedMs == undated) a = Anchor{analysedMs, streamMs, streamMs, key};
            k.receivedMs = std::min(std::max(a.receivedMs - (a.streamMs - streamMs), openedMs), a.receivedMs);
        } else if (a.receivedMs == undated) {
            a = Anchor{k.receivedMs, streamMs, streamMs, key};
        }
    }
}

bool RtspInput::isAudio(int streamIndex) const
{
    if (context_ == nullptr || streamIndex < 0 || streamIndex >= static_cast<int>(context_->nb_streams)) return false;
    return context_->streams[streamIndex]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

bool RtspInput::readOne(AVPacket* packet)
{
    for (;;) {
        av_packet_unref(packet);
        if (av_read_frame(context_, packet) < 0) return false;
        if (packet->stream_index == video_ || isAudio(packet->stream_index)) {
            extendDeadline();
            return true;
        }
    }
}

bool RtspInput::readTimed(AVPacket* packet)
{
    if (backlogNext_ < backlogSize_) {
        Kept& k = backlog_[backlogNext_++];
        av_packet_unref(packet);
        av_packet_move_ref(packet, k.packet);
        receivedMs_ = k.receivedMs;
        return true;
    }
    if (!readOne(packet)) return false;
    receivedMs_ = clock_.nowMs();
    return true;
}

bool RtspInput::read(AVPacket* packet)
{
    if (context_ == nullptr || whole_ == nullptr || after_ == nullptr) return false;
    // All the slices of a picture carry its time stamp (the RTP time). FFmpeg's
    // parser ends a picture at parameter sets, which some cameras repeat
    // before every slice of a key frame: it then hands out each slice as a
    // key picture of its own. So a key picture is held until a packet of
    // another picture comes, its slices joined onto it, and handed out with
    // the time its first slice came. Sound passes meanwhile.
    for (;;) {
        bool got = true;
        if (after_->data != nullptr) {
            av_packet_unref(packet);
            av_packet_move_ref(packet, after_);
            receivedMs_ = afterMs_;
        } else {
            got = readStamped(packet);
        }
        if (!got) {
            if (whole_->data == nullptr) return false;
            av_packet_unref(packet);
            av_packet_move_ref(packet, whole_);  // the end: the picture as far as it came
            receivedMs_ = wholeMs_;
            return true;
        }
        if (packet->stream_index != video_) return true;
        if (whole_->data != nullptr) {
            if (packet->pts == whole_->pts) {
                const int at = whole_->size;
                if (av_grow_packet(whole_, packet->size) < 0) return false;
                std::memcpy(whole_->data + at, packet->data, static_cast<size_t>(packet->size));
                continue;
            }
            av_packet_move_ref(after_, packet);
            afterMs_ = receivedMs_;
            av_packet_move_ref(packet, whole_);
            receivedMs_ = wholeMs_;
            return true;
        }
        if ((packet->flags & AV_PKT_FLAG_KEY) == 0) return true;
        av_packet_move_ref(whole_, packet);
        wholeMs_ = receivedMs_;
    }
}

bool RtspInput::readStamped(AVPacket* packet)
{
    if (pending_ != nullptr && pending_->data != nullptr) {
        av_packet_unref(packet);
        av_packet_move_ref(packet, pending_);
        receivedMs_ = pendingMs_;
        return true;
    }
    for (;;) {
        if (!readTimed(packet)) return false;
        if (packet->stream_index != video_) return true;
        if (packet->pts == AV_NOPTS_VALUE) {
            if (lastPts_ == AV_NOPTS_VALUE) {
                if (held_ == nullptr) return false;
                av_packet_unref(held_);
                av_packet_move_ref(held_, packet);
                heldMs_ = receivedMs_;
                continue;
            }
            packet->pts = lastPts_ + frameTicks_;
        }
        if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
        lastPts_ = packet->pts;
        if (held_ != nullptr && held_->data != nullptr && pending_ != nullptr) {
            // A key packet after the held key one: the rest of the same
            // picture's slices (a camera sends no two key pictures in a row).
            const bool sameKeyPicture = (held_->flags & AV_PKT_FLAG_KEY) != 0 && (packet->flags & AV_PKT_FLAG_KEY) != 0;
            held_->pts = held_->dts = sameKeyPicture ? packet->pts : packet->pts - frameTicks_;
            av_packet_move_ref(pending_, packet);
            pendingMs_ = receivedMs_;
            av_packet_move_ref(packet, held_);
            receivedMs_ = heldMs_;
        }
        return true;
    }
}

void RtspInput::close()
{
    if (context_ == nullptr) return;
    // TEARDOWN is sent only while the callback lets it: after a stop the
    // session ends at once, the camera times it out.
    avformat_close_input(&context_);
    context_ = nullptr;
    video_ = -1;
    if (held_ != nullptr) av_packet_unref(held_);
    if (pending_ != nullptr) av_packet_unref(pending_);
    if (whole_ != nullptr) av_packet_unref(whole_);
    if (after_ != nullptr) av_packet_unref(after_);
    for (size_t n = backlogNext_; n < backlogSize_; ++n) av_packet_unref(backlog_[n].packet);
    backlogNext_ = backlogSize_ = 0;
}

}  // namespace cx
