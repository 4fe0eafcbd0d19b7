#pragma once
// What the replay window shows, read off the engine's thread: the
// recordings below video/ per camera folder, and a camera's motion events
// with whether each one's recording is still there; both newest first, a
// page at a time ("more" asks for the next). One thread of its own runs the
// reads in order, with its own database connection; each result comes back
// on the engine's thread.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MotionEvent.h"

namespace cx {

class CameraDatabase;

// How many lines one page shows (a folder's recordings, a camera's events).
inline constexpr size_t replayPageSize = 200;

struct RecordingFolder {
    std::string camera;              // the folder's name below video/
    std::vector<std::string> files;  // file names of the kinds replay reads, newest first
    bool more = false;               // the folder holds more than were listed
};

// The camera folders below the program folder's video/, by name, each with
// at most `limit` recordings.
std::vector<RecordingFolder> listRecordingFolders(const std::filesystem::path& programFolder, size_t limit);
// One camera folder's, at most `limit`.
RecordingFolder listRecordingFolder(const std::filesystem::path& programFolder, const std::string& camera,
                                    size_t limit);

struct EventPageRequest {
    std::string camera;
    size_t limit = replayPageSize;
    // The page goes on after this event (startMs, id): the last one shown.
    std::optional<std::pair<int64_t, int64_t>> after;
};

struct EventPage {
    EventPageRequest request;
    std::vector<MotionEvent> events;  // newest first (by start, then by id)
    std::vector<bool> recordingThere; // per event: its recording is a file now
    bool more = false;                // older events follow
};

EventPage readEventPage(CameraDatabase& db, const std::filesystem::path& programFolder,
                        const EventPageRequest& request);

class ReplayListing {
public:
    using Post = std::function<void(std::function<void()>)>;
    ReplayListing(std::filesystem::path programFolder, std::function<std::unique_ptr<CameraDatabase>()> open,
                  Post post);
    // Drops what waits and posts nothing more; a read under way is waited
    // for a short while, then left to end on its own (a stalled disk).
    ~ReplayListing();
    ReplayListing(const ReplayListing&) = delete;
    ReplayListing& operator=(const ReplayListing&) = delete;

    void recordings(size_t limit, std::function<void(std::vector<RecordingFolder>)> done);
    void recordingsOf(std::string camera, size_t limit, std::function<void(RecordingFolder)> done);
    void events(EventPageRequest request, std::function<void(EventPage)> done);

private:
    // Shared with the thread, which may outlive this object on a stalled disk.
    struct Shared {
        std::filesystem::path programFolder;
        std::function<std::unique_ptr<CameraDatabase>()> open;
        Post post;
        std::mutex lock;  // a leaf but for post (postLock_ under it); guards jobs, busy, quit
        std::condition_variable wake;
        // Each read gives what to post back.
        std::deque<std::function<std::function<void()>(Shared&)>> jobs;
        bool busy = false;
        bool quit = false;
        std::unique_ptr<CameraDatabase> database;  // the listing's thread
    };
    template <class Result>
    void queue(std::function<Result(Shared&)> read, std::function<void(Result)> done);
    static void runThread(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace cx
