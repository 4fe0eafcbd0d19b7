#pragma once
// A database that hangs: once armed, every write of the engine's database
// writer waits until released, as on a disk that stopped answering.
// Released when this object goes, whatever the test did.

#include "DatabaseWriter.h"
#include "support/EngineInternals.h"
#include "support/Hang.h"

namespace cx::test {

class HungDatabase : public Hang {
public:
    explicit HungDatabase(DatabaseWriter& writer) { writer.setBeforeWrite(waiter()); }
    explicit HungDatabase(Engine& engine) : HungDatabase(EngineInternals::writer(engine)) {}
    // Writes that have hung so far.
    int hungWrites() const { return hung(); }
};

}  // namespace cx::test
