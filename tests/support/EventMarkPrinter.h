#pragma once
// Readable event marks in test failures.

#include <ostream>

#include "EventMarks.h"

namespace cx {

inline void PrintTo(const EventMark& m, std::ostream* out)
{
    *out << "{from " << m.fromMs << ", at " << m.atMs << ", to " << m.toMs << ", event " << m.event.id << " of "
         << m.event.recording << "}";
}

}  // namespace cx
