/*
 * Lists recordings and motion-event pages for the replay window on one worker thread. Each public
 * call wraps a read and a callback into a job, and the thread runs the jobs in order, handing each
 * result to post, which carries it to the engine's thread. The worker and this object share one
 * heap block, so the destructor can leave a stalled read behind. The quit flag, set under the
 * shared lock, stops anything more from being posted.
 */
#include "ReplayListing.h"

#include <algorithm>
#include <tuple>

#include "CameraDatabase.h"
#include "ProgramFolder.h"
#include "RecordingKinds.h"
#include "RecordingTime.h"

namespace cx {

namespace fs = std::filesystem;

namespace {

// Newest first: by the time in the name, names that are no recording
// names last, in name order.
bool newerFirst(const std::string& a, const std::string& b)
{
    const auto sa = parseRecordingName(a);
    const auto sb = parseRecordingName(b);
    if (sa && sb) {
        const auto key = [](const RecordingStart& s) {
            return std::tie(s.year, s.month, s.day, s.hour, s.minute, s.second);
        };
        if (key(*sa) != key(*sb)) return key(*sa) > key(*sb);
        return a > b;  // numbered variants of one second: the later variant first
    }
    // Exactly one name parses here, and the parsed one sorts first.
    if (sa || sb) return static_cast<bool>(sa);
    return a < b;
}

}  // namespace

RecordingFolder listRecordingFolder(const fs::path& programFolder, const std::string& camera, size_t limit)
{
    RecordingFolder folder{camera, {}, false};
    std::error_code ec;
    // With the error_code overload, a missing or unreadable folder ends the loop at once and gives
    // an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(resolveNoCase(programFolder, "video") / camera, ec))
        if (entry.is_regular_file(ec) && recordingKind(entry.path()))
            folder.files.push_back(entry.path().filename().string());
    // With 250 files and a limit of 200, only the newest 200 are ordered and kept, and more is
    // set. Exactly 200 files leave more false.
    if (folder.files.size() > limit) {
        std::partial_sort(folder.files.begin(), folder.files.begin() + static_cast<std::ptrdiff_t>(limit),
                          folder.files.end(), newerFirst);
        folder.files.resize(limit);
        folder.more = true;
    } else {
        std::sort(folder.files.begin(), folder.files.end(), newerFirst);
    }
    return folder;
}

std::vector<RecordingFolder> listRecordingFolders(const fs::path& programFolder, size_t limit)
{
    std::error_code ec;
    std::vector<std::string> cameras;
    for (const auto& entry : fs::directory_iterator(resolveNoCase(programFolder, "video"), ec))
        if (entry.is_directory(ec)) cameras.push_back(entry.path().filename().string());
    std::sort(cameras.begin(), cameras.end());
    std::vector<RecordingFolder> folders;
    for (const std::string& camera : cameras) folders.push_back(listRecordingFolder(programFolder, camera, limit));
    return folders;
}

EventPage readEventPage(CameraDatabase& db, const fs::path& programFolder, const EventPageRequest& request)
{
    EventPage page;
    page.request = request;
    // One more than asked tells whether more follow.
    page.events = db.motionEventsNewestFirst(request.camera, request.limit + 1, request.after);
    // With limit 200, a 201st row sets more and is cut off, so a page never holds more than limit
    // events.
    page.more = page.events.size() > request.limit;
    if (page.more) page.events.resize(request.limit);
    for (const MotionEvent& e : page.events) {
        std::error_code ec;
        // An event with no recording, or whose file is gone, shows false. The path is joined to
        // the program folder, and errors count as absent.
        page.recordingThere.push_back(!e.recording.empty() && fs::is_regular_file(programFolder / e.recording, ec));
    }
    return page;
}

ReplayListing::ReplayListing(fs::path programFolder, std::function<std::unique_ptr<CameraDatabase>()> open, Post post)
    : shared_(std::make_shared<Shared>())
{
    shared_->programFolder = std::move(programFolder);
    shared_->open = std::move(open);
    shared_->post = std::move(post);
    // The thread holds its own shared_ptr copy, so Shared stays alive if the thread is detached.
    thread_ = std::thread([shared = shared_] { runThread(shared); });
}

ReplayListing::~ReplayListing()
{
    std::unique_lock lock(shared_->lock);
    shared_->quit = true;
    // Queued reads are dropped before the wait; only a read already under way is waited for, up to
    // 500 ms.
    shared_->jobs.clear();
    shared_->wake.notify_all();
    const bool ended =
        shared_->wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return !shared_->busy; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();  // it posts nothing after quit and holds only the shared part
}

template <class Result>
void ReplayListing::queue(std::function<Result(Shared&)> read, std::function<void(Result)> done)
{
    {
        std::lock_guard lock(shared_->lock);
        if (shared_->quit) return;
        // The read runs on the worker thread. Its result travels in the returned closure, which
        // calls done wherever post runs it. A call made after quit is dropped, and its done is
        // never called.
        shared_->jobs.push_back([read = std::move(read), done = std::move(done)](Shared& s) -> std::function<void()> {
            return [done, result = read(s)]() mutable { done(std::move(result)); };
        });
    }
    shared_->wake.notify_all();
}

void ReplayListing::recordings(size_t limit, std::function<void(std::vector<RecordingFolder>)> done)
{
    queue<std::vector<RecordingFolder>>([limit](Shared& s) { return listRecordingFolders(s.programFolder, limit); },
                                        std::move(done));
}

void ReplayListing::recordingsOf(std::string camera, size_t limit, std::function<void(RecordingFolder)> done)
{
    queue<RecordingFolder>(
        [camera = std::move(camera), limit](Shared& s) { return listRecordingFolder(s.programFolder, camera, limit); },
        std::move(done));
}

void ReplayListing::events(EventPageRequest request, std::function<void(EventPage)> done)
{
    queue<EventPage>(
        [request = std::move(request)](Shared& s) {
            // The database opens at the first event page and stays open for later ones; folder
            // listings never open it.
            if (!s.database) s.database = s.open();
            return readEventPage(*s.database, s.programFolder, request);
        },
        std::move(done));
}

void ReplayListing::runThread(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.lock);
    for (;;) {
        s.wake.wait(lock, [&s] { return s.quit || !s.jobs.empty(); });
        // Quit ends the loop even with jobs queued; the destructor has already cleared them.
        if (s.quit) break;
        auto job = std::move(s.jobs.front());
        s.jobs.pop_front();
        s.busy = true;
        lock.unlock();
        // Runs without the lock, so new jobs can queue and the destructor can watch busy
        // meanwhile.
        std::function<void()> result = job(s);
        lock.lock();
        s.busy = false;
        s.wake.notify_all();
        // Under the lock: once the owner has quit, nothing reaches its post.
        if (!s.quit) s.post(std::move(result));
    }
    lock.unlock();
    s.database.reset();  // closed on the thread that used it
}

}  // namespace cx
