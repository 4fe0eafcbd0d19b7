#include "ExitStep.h"

#include <cstdio>
#include <cstdlib>

#include "Engine.h"
#include "ExitCodes.h"
#include "JournalLine.h"

namespace cx {

void runExitStep(Engine& engine)
{
    if (!engine.shutdown()) {
        std::fprintf(stderr, "%sCorvanex: a camera or disk did not stop in time; ending without it\n",
                     journalPrefix(NotifyIcon::Stop));
        std::fflush(nullptr);
        // The engine's destructor would wait for the camera that hangs.
        std::_Exit(exitCode::stopTooLate);
    }
    engine.exitStep();
}

}  // namespace cx
