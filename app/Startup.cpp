/*
 * Runs start-up as a fixed order of checks and loads over the shared AppState, reaching every
 * window step through an optional hook. Folders and skin come first, then the schedule, skin
 * description, settings and bitmaps, then the camera database, output folders, the schedule tick
 * and the main window. Any failed check returns its own StartupResult at once. exitStep stops the
 * tick only when run started it, then clears the camera table.
 */
#include "Startup.h"

#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "AppState.h"
#include "CameraStore.h"
#include "Notifier.h"
#include "ProgramFolder.h"
#include "SettingsFile.h"

namespace cx {

namespace {
// An empty std::function throws bad_function_call when called, so an unset hook is skipped
// instead.
template <class F, class... A>
void callIfSet(const F& f, A&&... args)
{
    if (f) f(std::forward<A>(args)...);
}
}  // namespace

Startup::Startup(AppState& state, CameraStore& store, Notifier& notifier, StartupHooks hooks)
    : state_(state), store_(store), notifier_(notifier), hooks_(std::move(hooks))
{
}

StartupResult Startup::run(const std::filesystem::path& programFolder, bool anotherInstance)
{
    if (anotherInstance) return StartupResult::AnotherInstance;
    state_.programFolder = programFolder;

    const auto interfaceFolder = resolveNoCase(programFolder, "Interface");
    const auto databaseFolder = resolveNoCase(programFolder, "Database");
    // A front end without a skin (the no-window run) needs no skin files.
    const bool needsSkin = static_cast<bool>(hooks_.openSkinPackage);
    if ((needsSkin && !folderHasFileWithExtension(interfaceFolder, ".int")) ||
        !folderHasFileWithExtension(databaseFolder, ".mdb")) {
        notifier_.notify(foldersMissingText, "Corvanex", NotifyIcon::None);
        return StartupResult::FoldersMissing;
    }

    const auto package = interfaceFolder / state_.skinPackageName;
    if (hooks_.openSkinPackage && !hooks_.openSkinPackage(package)) {
        // The message names only the interface folder's own name and the package, e.g.
        // Interface/<package>, not the full path.
        const std::string shown = (std::filesystem::path(interfaceFolder.filename()) / state_.skinPackageName).string();
        // strlen of the format counts the two characters of %s, so this size holds the text, the
        // name and the terminating zero.
        std::vector<char> text(std::strlen(skinMissingFormat) + shown.size() + 1);
        std::snprintf(text.data(), text.size(), skinMissingFormat, shown.c_str());
        notifier_.notify(text.data(), "Corvanex", NotifyIcon::Stop);
        return StartupResult::SkinMissing;
    }
    if (hooks_.readStatusText) {
        if (auto text = hooks_.readStatusText(package)) state_.setStatusText(*text);
    }

    for (auto& d : state_.cameraDefaults) d = CameraDefaults{};
    callIfSet(hooks_.loadSchedule);
    callIfSet(hooks_.parseSkinDescription);

    // Reset first because loadSettings leaves values untouched when the file is missing, and sets
    // only the whole values a short file holds.
    state_.settings.compressOptions.reset();
    loadSettings(state_.settings, programFolder);
    callIfSet(hooks_.loadBitmaps);

    // A database that cannot be read is not an empty one: said, and the
    // end says so, rather than taken for "no camera". Asked at both counts.
    const auto unreadable = [this] {
        const std::string why = store_.readError();
        if (!why.empty()) notifier_.notify(why, "Corvanex", NotifyIcon::Stop);
        return !why.empty();
    };
    const int cameras = store_.countCameras();
    if (unreadable()) return StartupResult::DatabaseUnreadable;
    if (cameras > 0) {
        // Names and table from the same load, so the folders below and the
        // main window's first reload agree slot by slot.
        LoadedCameras loaded = store_.loadCameras();
        state_.setCameraNames(loaded.names);
        const int rows = loaded.table.count;
        state_.replaceCameraTable(std::move(loaded.table), rows);
    } else {
        callIfSet(hooks_.runFirstCameraDialog);
    }
    // Counted again because the first-camera dialog may have added cameras; only this count
    // decides NoCameras.
    const int configured = store_.countCameras();
    if (unreadable()) return StartupResult::DatabaseUnreadable;
    if (configured <= 0) return StartupResult::NoCameras;

    createOutputFolders();

    callIfSet(hooks_.startScheduleTick);
    // True only when a start hook existed, so exitStep calls stopScheduleTick only after
    // startScheduleTick ran.
    tickStarted_ = static_cast<bool>(hooks_.startScheduleTick);
    callIfSet(hooks_.runMainWindow);
    return StartupResult::MainWindowClosed;
}

void Startup::createOutputFolders()
{
    // With the error_code overloads a failed create only sets ec and the loop goes on, so one bad
    // name does not stop the rest.
    std::error_code ec;
    const auto video = state_.programFolder / "video";
    std::filesystem::create_directory(video, ec);
    // Bounded by both the table count and maxCameras, so a larger count creates no more than
    // maxCameras folders.
    for (int i = 0; i < state_.cameraTable.count && i < maxCameras; ++i) {
        const std::string name = state_.cameraNameOf(i);
        if (!isSafeFileName(name)) continue;
        std::filesystem::create_directory(video / name, ec);
    }
    std::filesystem::create_directory(state_.programFolder / "snapshots", ec);
}

void Startup::exitStep()
{
    if (tickStarted_) callIfSet(hooks_.stopScheduleTick);
    tickStarted_ = false;
    state_.clearCameraTable();
}

}  // namespace cx
