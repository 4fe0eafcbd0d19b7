#include <gtest/gtest.h>

#include "AppState.h"

using namespace cx;

TEST(AppState, WhichFramesAreRecorded)
{
    const struct {
        int scheduleMode, scheduleRecord, scheduledRecording, manualRecording;
        bool records;
    } cases[] = {
        {0, 0, 0, 1, true},  {0, 1, 1, 0, false}, {1, 1, 1, 0, true},  {1, 1, 0, 1, false},
        {1, 0, 1, 1, false}, {7, 0, 0, 1, true},   // any mode but 1 records by hand
        {7, 1, 1, 0, false},
    };
    for (const auto& c : cases) {
        AppState state;
        state.settings.scheduleMode = c.scheduleMode;
        state.settings.scheduleRecord[3] = c.scheduleRecord;
        state.scheduledRecording[3] = c.scheduledRecording;
        state.manualRecording[3] = c.manualRecording;
        EXPECT_EQ(state.slotRecords(3), c.records)
            << c.scheduleMode << c.scheduleRecord << c.scheduledRecording << c.manualRecording;
        EXPECT_FALSE(state.slotRecords(2));
    }
    AppState state;
    EXPECT_FALSE(state.slotRecords(-1));
    EXPECT_FALSE(state.slotRecords(16));
}

TEST(AppState, CameraEntriesOnlyForLoadedSlots)
{
    AppState state;
    EXPECT_EQ(state.cameraNameOf(15), "Camera 16");
    // A names load sets the count before any table load filled the arrays.
    state.cameraTable.count = 2;
    EXPECT_FALSE(state.cameraEntry(0).has_value());
    state.cameraTable.allocate(2);
    state.cameraTable.address[1] = "10.0.0.2:80";
    state.cameraTable.type[1] = 108;
    const auto entry = state.cameraEntry(1);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->address, "10.0.0.2:80");
    EXPECT_EQ(entry->type, 108);
    EXPECT_FALSE(state.cameraEntry(2).has_value());
    EXPECT_FALSE(state.cameraEntry(-1).has_value());
}

// A slot that gets another camera records nothing from a connection that
// took its row before the new table, nor anything at all before the slot's
// old recording is closed; a connection that takes the new row records.
TEST(AppState, AConnectionRecordsOnlyTheCameraItsRowWasTakenFor)
{
    AppState state;
    CameraTable table;
    table.allocate(2);
    table.count = 2;
    state.replaceCameraTable(table, 2);
    state.manualRecording[1] = 1;
    ASSERT_TRUE(state.connectionEntry(1).has_value());
    EXPECT_TRUE(state.slotRecords(1));

    state.changeCameras(1u << 1);
    EXPECT_FALSE(state.servesSlotCamera(1)) << "the old connection, before the table goes in";
    EXPECT_TRUE(state.servesSlotCamera(0)) << "a slot whose camera stays";
    // A connection that starts before the table goes in takes the old row.
    state.connectionEntry(1);
    state.replaceCameraTable(table, 2);
    EXPECT_FALSE(state.servesSlotCamera(1));
    EXPECT_FALSE(state.slotRecords(1));
    // The next connection takes the new row, but the old file is not closed yet.
    state.connectionEntry(1);
    EXPECT_FALSE(state.servesSlotCamera(1));
    const uint64_t change = state.leftOverVersion(1);
    ASSERT_NE(change, 0u);
    // A close asked for before the change (a stop by hand on a slow disk)
    // that ends after it lets nothing through.
    state.leftOverClosed(1, change - 1);
    EXPECT_FALSE(state.servesSlotCamera(1));
    state.leftOverClosed(1, change);
    EXPECT_EQ(state.leftOverVersion(1), 0u);
    EXPECT_TRUE(state.servesSlotCamera(1));
    EXPECT_TRUE(state.slotRecords(1));
    // A later table that leaves the slot alone changes nothing.
    state.replaceCameraTable(table, 2);
    EXPECT_TRUE(state.servesSlotCamera(1));
}
