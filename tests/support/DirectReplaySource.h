#pragma once
// A replay source for window tests: answers at once, on the caller's
// thread, from the folder and from a function that gives a camera's events
// (in any order); the events are paged as the engine's listing pages them.
// Or, held: the answers wait until the test delivers them.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ReplayListing.h"
#include "ReplaySource.h"

namespace cx::test {

using EventsOf = std::function<std::vector<MotionEvent>(const std::string& camera)>;

inline EventPage pageOf(const std::filesystem::path& folder, std::vector<MotionEvent> events,
                        const EventPageRequest& request)
{
    std::sort(events.begin(), events.end(), [](const MotionEvent& a, const MotionEvent& b) {
        return std::pair{a.startMs, a.id} > std::pair{b.startMs, b.id};
    });
    EventPage page;
    page.request = request;
    for (const MotionEvent& e : events) {
        if (request.after && std::pair{e.startMs, e.id} >= *request.after) continue;
        if (page.events.size() == request.limit) {
            page.more = true;
            break;
        }
        std::error_code ec;
        page.events.push_back(e);
        page.recordingThere.push_back(!e.recording.empty() && std::filesystem::is_regular_file(folder / e.recording, ec));
    }
    return page;
}

inline ReplaySource directReplaySource(const std::filesystem::path& folder, EventsOf events = {})
{
    ReplaySource source;
    source.recordings = [folder](size_t limit, std::function<void(std::vector<RecordingFolder>)> done) {
        done(listRecordingFolders(folder, limit));
    };
    source.recordingsOf = [folder](const std::string& camera, size_t limit, std::function<void(RecordingFolder)> done) {
        done(listRecordingFolder(folder, camera, limit));
    };
    source.events = [folder, events](EventPageRequest request, std::function<void(EventPage)> done) {
        done(pageOf(folder, events ? events(request.camera) : std::vector<MotionEvent>{}, request));
    };
    return source;
}

}  // namespace cx::test
