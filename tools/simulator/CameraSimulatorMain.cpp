// cx-camsim: serves simulated cameras on 127.0.0.1 until interrupted.
//
//   cx-camsim [--seconds N] --camera KEY=VALUE,... [--camera ...]
//
// Keys: kind=snapshot|snapshot-nolength|stream|protocol|audio|rtsp, port=N, path=/p,
// framing=BEFORE-AFTER (stream lines around each picture), fps=F, size=WxH,
// photos=DIR, scene=N (a drawn scene, variant N, with a running clock), auth=none|basic|digest, user=U, password=P, redirect=301|302,
// location=URL|none, fault=NAME, fault-after=N, fault-count=N, greeting=N,
// login-result=N, drip-ms=N. Faults: close-mid-frame, stall-after-headers,
// length-without-blank, length-zero, oversized-length, garbage,
// header-code-131, end-stream, stall-mid-frame, drip (with drip-ms=N),
// close-at-once, negative-length, non-numeric-length, missing-length,
// long-line, header-flood, zero-count, huge-count, non-digit-count,
// end-in-header.
//
// kind=rtsp serves an RTSP camera (GStreamer's RTSP server) with these keys:
//   codec=h264|h265 (h264), size=WxH main stream (1280x720, even numbers),
//   fps=F (15), gop=N frames from one key frame to the next (two seconds'
//   worth), bitrate=K kbit/s (none: the encoder's constant quality),
//   slices=N (H.264: every picture in N slices, each a NAL unit of its
//   own), send-log=FILE (each connection adds "start MS": the wall-clock
//   time, ms since 1970, at which its frame 0 went out),
//   path=/p main stream (/main), sub-size=WxH adds a sub stream at
//   sub-path=/p (/sub), scene=N or photos=DIR (one photo per key frame
//   interval) or generated pictures, auth=none|basic|digest with user= and
//   password= (a wrong or missing credential answers 401, another path
//   404), audio=1 (a 400 Hz tone, PCMU, on the main stream), prerecorded=1
//   (one key frame interval encoded at start and looped: frame numbers go
//   0 ... gop-1 over and over), fault=never-answer|stall-after-setup|garbage,
//   or fault=drop with fault-after=N (every connection's stream ends after
//   N frames, the connection a second later). Each connection's stream
//   starts with a key frame and frame number 0; every picture carries its
//   number as a frame code (FrameCode.h). The printed path is the main
//   stream's; the sub stream is always at sub-path.
//
// Motion scenes (MotionScene.h: a still street, an object on a timetable,
// known ground truth), for kind=snapshot|snapshot-nolength|stream|protocol
// and kind=rtsp; any of these keys shows one instead of other pictures:
//   motion=ENTER[-LEAVE] the object shows from frame ENTER and is gone from
//   frame LEAVE on (no LEAVE: it stays, moving), motion2=ENTER-LEAVE a
//   second visit, motion-area=X0:Y0:X1:Y1 where it moves (percent of the
//   picture; the whole of it by default), noise=S Gaussian noise of sigma S
//   levels, light=FRAME:STEP every level STEP higher from FRAME on,
//   drift=PERCENT:PERIODFRAMES the gain swinging by PERCENT, exposure=F
//   every level of the street times F (at 2.2 a third of the picture is
//   white), motion-loop=N
//   the scene repeats every N frames, encoded once at start (cameras with
//   equal scenes and sizes share the loop).
// A JPEG camera's frame n (counted across its connections, the number in
// the JPEG comment, which keeps counting up in a loop) shows frame n of
// the scene, its number drawn in the top left corner. An RTSP camera's
// main and sub stream show the same scene, each drawn at its size, frame n
// of every connection's stream (from 0) showing frame n of the scene; with
// motion-loop=N the N frames are prerecorded, so frame codes go 0 ... N-1
// over and over.
//
// Prints one line per camera: "camera INDEX port PORT path PATH".

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "CameraSimulator.h"
#include "RtspSimulator.h"

using namespace cx::sim;

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onSignal(int) { interrupted = 1; }

using Items = std::vector<std::pair<std::string, std::string>>;

// "KEY=VALUE,KEY=VALUE" into its pairs.
bool splitItems(const std::string& description, Items& items, std::string& error)
{
    size_t start = 0;
    while (start < description.size()) {
        size_t end = description.find(',', start);
        if (end == std::string::npos) end = description.size();
        const std::string item = description.substr(start, end - start);
        start = end + 1;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            error = "expected KEY=VALUE: " + item;
            return false;
        }
        items.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    }
    return true;
}

bool isRtsp(const Items& items)
{
    for (const auto& [key, value] : items)
        if (key == "kind") return value == "rtsp";
    return false;
}

bool parseSize(const std::string& value, int& width, int& height)
{
    return std::sscanf(value.c_str(), "%dx%d", &width, &height) == 2 && width >= 16 && height >= 16 && width <= 4096 &&
           height <= 4096;
}

// Whole numbers separated by `separator`, exactly `count` of them, and nothing else.
bool parseNumbers(const std::string& value, char separator, size_t count, std::vector<double>& out)
{
    out.clear();
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(separator, start);
        if (end == std::string::npos) end = value.size();
        const std::string part = value.substr(start, end - start);
        char* stop = nullptr;
        const double number = std::strtod(part.c_str(), &stop);
        if (part.empty() || *stop != '\0' || !std::isfinite(number)) return false;
        out.push_back(number);
        start = end + 1;
    }
    return out.size() == count;
}

bool isMotionKey(const std::string& key)
{
    return key == "motion" || key == "motion2" || key == "motion-area" || key == "noise" || key == "light" || key == "drift" ||
           key == "exposure" || key == "motion-loop";
}

// One of the motion scene's keys; any of them makes the camera show one.
bool parseMotionKey(const std::string& key, const std::string& value, std::optional<MotionSceneConfig>& motion,
                    std::string& error)
{
    MotionSceneConfig& m = motion ? *motion : motion.emplace();
    std::vector<double> v;
    const auto frame = [](double f) { return f >= 0 && f <= 1e12 && f == std::floor(f); };
    if (key == "motion" || key == "motion2") {
        const bool bounded = value.find('-') != std::string::npos;
        if (!(bounded ? parseNumbers(value, '-', 2, v) : key == "motion" && parseNumbers(value, '-', 1, v)) || !frame(v[0]) ||
            (bounded && (!frame(v[1]) || v[1] <= v[0])))
            return error = key + (key == "motion" ? " is ENTER or ENTER-LEAVE" : " is ENTER-LEAVE") +
                           ", frame numbers, LEAVE after ENTER",
                   false;
        (key == "motion" ? m.enterFrame : m.enterFrame2) = static_cast<int64_t>(v[0]);
        (key == "motion" ? m.leaveFrame : m.leaveFrame2) = bounded ? static_cast<int64_t>(v[1]) : -1;
    } else if (key == "motion-area") {
        if (!parseNumbers(value, ':', 4, v) || v[0] < 0 || v[1] < 0 || v[2] > 100 || v[3] > 100 || v[2] <= v[0] || v[3] <= v[1])
            return error = "motion-area is X0:Y0:X1:Y1, percent of the picture, X0 < X1 and Y0 < Y1", false;
        m.areaX0 = v[0] / 100, m.areaY0 = v[1] / 100, m.areaX1 = v[2] / 100, m.areaY1 = v[3] / 100;
    } else if (key == "noise") {
        if (!parseNumbers(value, ':', 1, v) || v[0] < 0 || v[0] > 100) return error = "noise is a sigma from 0 to 100 levels", false;
        m.noise = v[0];
    } else if (key == "light") {
        if (!parseNumbers(value, ':', 2, v) || !frame(v[0]) || v[1] < -255 || v[1] > 255 || v[1] != std::floor(v[1]))
            return error = "light is FRAME:STEP, STEP from -255 to 255 levels", false;
        m.lightFrame = static_cast<int64_t>(v[0]);
        m.lightStep = static_cast<int>(v[1]);
    } else if (key == "drift") {
        if (!parseNumbers(value, ':', 2, v) || v[0] < 0 || v[0] > 100 || v[1] < 1 || v[1] > 1e9 || v[1] != std::floor(v[1]))
            return error = "drift is PERCENT:PERIODFRAMES, percent up to 100, a period of 1 frame or more", false;
        m.driftPercent = v[0];
        m.driftPeriodFrames = static_cast<int>(v[1]);
    } else if (key == "exposure") {
        if (!parseNumbers(value, ':', 1, v) || v[0] <= 0 || v[0] > 10) return error = "exposure is a factor above 0, up to 10", false;
        m.exposure = v[0];
    } else if (key == "motion-loop") {
        if (!parseNumbers(value, ':', 1, v) || v[0] < 1 || v[0] > 100000 || v[0] != std::floor(v[0]))
            return error = "motion-loop is 1 to 100000 frames", false;
        m.loopFrames = static_cast<int>(v[0]);
    }
    return true;
}

bool parseRtspCamera(const Items& items, RtspCameraConfig& c, std::string& error)
{
    static const std::map<std::string, RtspFault> faults = {{"none", RtspFault::None},
                                                           {"never-answer", RtspFault::NeverAnswer},
                                                           {"stall-after-setup", RtspFault::StallAfterSetup},
                                                           {"drop", RtspFault::Drop},
                                                           {"garbage", RtspFault::Garbage}};
    for (const auto& [key, value] : items) {
        const int number = std::atoi(value.c_str());
        if (key == "kind") continue;
        else if (isMotionKey(key)) {
            if (!parseMotionKey(key, value, c.motion, error)) return false;
        }
        else if (key == "port") c.port = number;
        else if (key == "codec") {
            if (value != "h264" && value != "h265") return error = "codec is h264 or h265", false;
            c.codec = value == "h264" ? VideoCodec::H264 : VideoCodec::H265;
        } else if (key == "size" || key == "sub-size") {
            int& width = key == "size" ? c.width : c.subWidth;
            int& height = key == "size" ? c.height : c.subHeight;
            // Chroma is halved both ways, and the frame code needs room.
            if (!parseSize(value, width, height) || width < 64 || height < 64 || width % 2 != 0 || height % 2 != 0)
                return error = key + " is WxH, even numbers from 64 to 4096", false;
        } else if (key == "fps") {
            c.fps = std::atof(value.c_str());
            if (!(c.fps > 0 && c.fps <= 120)) return error = "fps is above 0 and at most 120", false;
        } else if (key == "gop") {
            if (number < 1) return error = "gop is 1 or more frames", false;
            c.gop = number;
        } else if (key == "bitrate") c.bitrateKbps = number;
        else if (key == "slices") {
            if (number < 1 || number > 16) return error = "slices is 1 to 16", false;
            c.slices = number;
        } else if (key == "send-log") c.sendLog = value;
        else if (key == "path") c.path = value;
        else if (key == "sub-path") c.subPath = value;
        else if (key == "scene") c.scene = number;
        else if (key == "photos") c.photos = value;
        else if (key == "auth") c.auth = value == "basic" ? Auth::Basic : value == "digest" ? Auth::Digest : Auth::None;
        else if (key == "user") c.user = value;
        else if (key == "password") c.password = value;
        else if (key == "audio") c.audio = number != 0;
        else if (key == "prerecorded") c.prerecorded = number != 0;
        else if (key == "fault") {
            if (!faults.count(value)) return error = "unknown rtsp fault " + value, false;
            c.fault = faults.at(value);
        } else if (key == "fault-after") c.faultAfter = number;
        else return error = "unknown key for kind=rtsp: " + key, false;
    }
    if (c.path.empty() || c.path[0] != '/' || c.subPath.empty() || c.subPath[0] != '/')
        return error = "path and sub-path start with /", false;
    if (c.slices > 1 && c.codec != VideoCodec::H264) return error = "slices needs codec=h264", false;
    return true;
}

bool parseCamera(const Items& items, CameraConfig& c, std::string& error)
{
    static const std::map<std::string, CameraKind> kinds = {{"snapshot", CameraKind::Snapshot},
                                                           {"snapshot-nolength", CameraKind::SnapshotNoLength},
                                                           {"stream", CameraKind::Stream},
                                                           {"protocol", CameraKind::Protocol},
                                                           {"audio", CameraKind::Audio}};
    static const std::map<std::string, Fault> faults = {
        {"none", Fault::None},
        {"close-mid-frame", Fault::CloseMidFrame},
        {"stall-after-headers", Fault::StallAfterHeaders},
        {"length-without-blank", Fault::LengthWithoutBlank},
        {"length-zero", Fault::LengthZero},
        {"oversized-length", Fault::OversizedLength},
        {"garbage", Fault::Garbage},
        {"header-code-131", Fault::HeaderCode131},
        {"end-stream", Fault::EndStream},
        {"stall-mid-frame", Fault::StallMidFrame},
        {"drip", Fault::Drip},
        {"close-at-once", Fault::CloseAtOnce},
        {"negative-length", Fault::NegativeLength},
        {"non-numeric-length", Fault::NonNumericLength},
        {"missing-length", Fault::MissingLength},
        {"long-line", Fault::LongLine},
        {"header-flood", Fault::HeaderFlood},
        {"zero-count", Fault::ZeroCount},
        {"huge-count", Fault::HugeCount},
        {"non-digit-count", Fault::NonDigitCount},
        {"end-in-header", Fault::EndInHeader},
    };
    for (const auto& [key, value] : items) {
        const int number = std::atoi(value.c_str());
        if (key == "kind") {
            if (!kinds.count(value)) return error = "unknown kind " + value, false;
            c.kind = kinds.at(value);
        } else if (isMotionKey(key)) {
            if (!parseMotionKey(key, value, c.motion, error)) return false;
        } else if (key == "port") c.port = number;
        else if (key == "path") c.path = value;
        else if (key == "framing") {
            if (std::sscanf(value.c_str(), "%d-%d", &c.linesBefore, &c.linesAfter) != 2)
                return error = "framing is BEFORE-AFTER", false;
        } else if (key == "fps") c.fps = std::atof(value.c_str());
        else if (key == "size") {
            if (!parseSize(value, c.width, c.height)) return error = "size is WxH", false;
        } else if (key == "photos") c.photos = value;
        else if (key == "scene") c.scene = number;
        else if (key == "auth") c.auth = value == "basic" ? Auth::Basic : value == "digest" ? Auth::Digest : Auth::None;
        else if (key == "user") c.user = value;
        else if (key == "password") c.password = value;
        else if (key == "redirect") c.redirect = number;
        else if (key == "location") {
            if (value == "none") c.redirectLocation = false;
            else c.location = value;
        } else if (key == "fault") {
            if (!faults.count(value)) return error = "unknown fault " + value, false;
            c.fault = faults.at(value);
        } else if (key == "fault-after") c.faultAfter = number;
        else if (key == "fault-count") c.faultCount = number;
        else if (key == "greeting") c.greeting = number;
        else if (key == "login-result") c.loginResult = number;
        else if (key == "drip-ms") c.dripMs = number;
        else return error = "unknown key " + key, false;
    }
    if (c.motion && c.kind == CameraKind::Audio) return error = "kind=audio shows no motion scene", false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Seen between cameras too: a prerecorded camera takes a moment to encode.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    double seconds = 0;
    CameraSimulator simulator;
    std::unique_ptr<RtspSimulator> rtsp;  // made for the first RTSP camera only
    int index = 0;
    for (int i = 1; i < argc && !interrupted; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--camera") == 0 && i + 1 < argc) {
            Items items;
            std::string error;
            if (!splitItems(argv[++i], items, error)) {
                std::fprintf(stderr, "cx-camsim: %s\n", error.c_str());
                return 2;
            }
            int port = 0;
            std::string path;
            if (isRtsp(items)) {
                RtspCameraConfig config;
                if (!parseRtspCamera(items, config, error)) {
                    std::fprintf(stderr, "cx-camsim: %s\n", error.c_str());
                    return 2;
                }
                if (rtsp == nullptr) rtsp = std::make_unique<RtspSimulator>();
                port = rtsp->add(config, error);
                if (port == 0) {
                    std::fprintf(stderr, "cx-camsim: cannot serve camera %d: %s\n", index, error.c_str());
                    return 1;
                }
                path = config.path;
            } else {
                CameraConfig config;
                if (!parseCamera(items, config, error)) {
                    std::fprintf(stderr, "cx-camsim: %s\n", error.c_str());
                    return 2;
                }
                port = simulator.add(config);
                if (port == 0) {
                    std::fprintf(stderr, "cx-camsim: cannot serve camera %d (port %d)\n", index, config.port);
                    return 1;
                }
                path = config.path;
            }
            std::printf("camera %d port %d path %s\n", index++, port, path.c_str());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "usage: cx-camsim [--seconds N] --camera KEY=VALUE,... [--camera ...]\n");
            return 2;
        }
    }
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    while (!interrupted) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    simulator.stop();
    if (rtsp != nullptr) rtsp->stop();
    return 0;
}
