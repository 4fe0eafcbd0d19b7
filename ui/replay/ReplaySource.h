#pragma once
// Where the replay window gets what it lists: each read runs off the
// window's thread (the engine's listing thread) and hands its result back
// on it, later. The window never lists a folder or asks the database itself.

#include <functional>
#include <string>
#include <vector>

#include "ReplayListing.h"

namespace cx {

struct ReplaySource {
    // The camera folders below video/, each with at most `limit` recordings.
    std::function<void(size_t limit, std::function<void(std::vector<RecordingFolder>)> done)> recordings;
    // One camera folder's, at most `limit`.
    std::function<void(const std::string& camera, size_t limit, std::function<void(RecordingFolder)> done)>
        recordingsOf;
    // A page of a camera's motion events, newest first.
    std::function<void(EventPageRequest request, std::function<void(EventPage)> done)> events;
};

}  // namespace cx
