/*
 * Stores cameras, their RTSP and motion settings, and motion events in a database reached through
 * ODBC, writing every SQL statement as text with its values quoted. The connection is made the
 * first time getStatement or inTransaction runs. Each query takes the same path: getStatement
 * allocates a statement handle, prepare refuses text that did not fit, executeWithDiagnostics runs
 * it and logs the outcome, fetchRows binds character columns and hands each row to a callback, and
 * freeStatement releases the handle. Writes that touch several tables run inside inTransaction,
 * which commits or rolls back by the steps' result. Failures mostly end as debug lines, with empty
 * lists, zero, false or nullopt as the result.
 */
#include "CameraDatabase.h"

#include <sqlext.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "AsciiLower.h"
#include "CameraFieldLimits.h"
#include "DebugLog.h"
#include "Notifier.h"
#include "ProgramFolder.h"
#include "TextToInt.h"

namespace cx {

namespace {

// Each bound column reads into a buffer of this many bytes, and fetchRows forces its last byte to
// NUL, so at most 1023 characters of a value come back; the static_assert further down keeps every
// field limit below this.
constexpr SQLLEN columnBufferSize = 1024;

// The longest statement: a camera row's update naming the row twice, every
// value at its limit and made of quotes (doubled), flips at their widest.
constexpr size_t longestRowUpdate =
    std::char_traits<char>::length("UPDATE configurationCX SET name = '', cameraIP = '', cameraport = '', "
                                   "login = '', password = '', horizontal = '-2147483648', "
                                   "vertical = '-2147483648' WHERE name = ''") +
    2 * (2 * cameraNameLimit + cameraHostLimit + cameraPortLimit + cameraLoginLimit + cameraPasswordLimit);
// Checked at compile time: raising a limit in the field limits without enlarging
// statementBufferSize stops the build, instead of letting format refuse the update at run time.
static_assert(longestRowUpdate < statementBufferSize, "the camera field limits must fit the statement buffer");
// The RTSP insert names the camera once and holds both paths, each doubled when made wholly of
// quotes; "tcp" stands for the transport, which is the same length as "udp".
constexpr size_t longestRtspInsert =
    std::char_traits<char>::length("INSERT INTO rtspCameraCX (name, mainPath, subPath, transport) VALUES ('', '', '', "
                                   "'tcp')") +
    2 * (cameraNameLimit + 2 * streamPathLimit);
static_assert(longestRtspInsert < statementBufferSize, "the stream path limits must fit the statement buffer");
// The motion copy in updateCamera names the camera twice (the new name and the old one), and
// quoting can double each of them, hence 2 * 2.
constexpr size_t longestMotionCopy =
    std::char_traits<char>::length("INSERT INTO motionCX (name, detect, sensitivity, zone, preSeconds, postSeconds, "
                                   "recordOnMotion) SELECT '', detect, sensitivity, zone, preSeconds, postSeconds, "
                                   "recordOnMotion FROM motionCX WHERE name=''") +
    2 * 2 * cameraNameLimit;
static_assert(longestMotionCopy < statementBufferSize);
// A recording the recorder names: video/<camera>/Date_..._Time_... with a
// number when the name was taken, and its extension.
constexpr size_t longestRecordingPath =
    std::char_traits<char>::length("video//Date_00_00_0000_Time_00_00_00_99999.mkv") + cameraNameLimit;
constexpr size_t int64Digits = 20;  // -9223372036854775808
// Five %lld values (startMs, endMs, peakShare, positionMs, preRollMs) at most int64Digits each,
// plus the camera and the recording doubled by quoting; a recording path longer than
// longestRecordingPath lies outside this check, and format may then refuse the event.
constexpr size_t longestEventInsert =
    std::char_traits<char>::length("INSERT INTO motionEventCX (camera, startMs, endMs, peakShare, recording, "
                                   "positionMs, preRollMs) VALUES ('', , , , '', , )") +
    5 * int64Digits + 2 * (cameraNameLimit + longestRecordingPath);
static_assert(longestEventInsert < statementBufferSize, "an event of any camera's recording must fit the buffer");
// Values are read back through columns of this size.
static_assert(std::max({cameraNameLimit, cameraHostLimit, cameraLoginLimit, cameraPasswordLimit, streamPathLimit}) <
              static_cast<size_t>(columnBufferSize));

// Formats one statement into the statement buffer; nothing when it would
// not fit (a statement is never cut and executed).
std::optional<std::string> format(const char* fmt, auto... args)
{
    char buffer[statementBufferSize];
    // snprintf returns the length the whole text needs: a negative value means it failed to
    // format, and a value of sizeof buffer or more means the text was cut (exactly sizeof buffer
    // leaves no room for the NUL), so both give nothing.
    const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

// SQL_SUCCESS_WITH_INFO counts as success; SQL_NO_DATA does not, which is why runCommand accepts
// it separately.
bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The whole text as a decimal number; nothing for anything else (an empty
// or NULL column included).
template <class Int>
std::optional<Int> wholeNumber(const std::string& text)
{
    // from_chars takes an optional minus but no plus or spaces, and the stop check rejects
    // trailing text: "42" gives 42, "-5" gives -5, while " 42", "12a" and "" give nothing, as does
    // a number that overflows Int.
    Int value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// peakShare is stored as whole millionths: a share of 0.25 is written as 250000 and divided back
// to 0.25 when read.
constexpr double millionths = 1e6;

// A motion table row's values (columns 1 to 6 of `r`) as settings; a field
// that does not read, or reads out of its range, keeps its default.
// `allRead` tells whether every field was taken.
MotionSettings motionFromRow(const std::vector<std::string>& r, bool& allRead)
{
    // Starts from the default settings, so every field that fails to read simply keeps its
    // default.
    MotionSettings s;
    allRead = true;
    // Only the exact texts "0" and "1" are taken; anything else, an empty or NULL column included,
    // leaves the field alone and clears allRead.
    const auto flag = [&](const std::string& text, bool& field) {
        if (text == "0" || text == "1") field = text == "1";
        else allRead = false;
    };
    // Each range is motionSettingsProblem's: a value is tried alone on
    // the defaults.
    const auto number = [&](const std::string& text, int MotionSettings::* field) {
        // The probe is the defaults with only this field replaced, so motionSettingsProblem judges
        // the value by itself and a bad value in another column cannot cause this one to be
        // dropped.
        MotionSettings probe;
        const std::optional<int> value = wholeNumber<int>(text);
        if (value) probe.*field = *value;
        if (value && motionSettingsProblem(probe).empty()) s.*field = *value;
        else allRead = false;
    };
    // Column 0 is the name, which the caller keeps; `r` must hold at least seven values.
    flag(r[1], s.detect);
    number(r[2], &MotionSettings::sensitivity);
    if (const std::optional<MotionZone> zone = motionZoneFromText(r[3])) s.zone = *zone;
    else allRead = false;
    number(r[4], &MotionSettings::preSeconds);
    number(r[5], &MotionSettings::postSeconds);
    flag(r[6], s.recordOnMotion);
    return s;
}

}  // namespace

namespace {
// A NUL would end the value early inside the statement text and make it
// name another row: such values are refused instead.
template <class... Values>
bool refuseNul(const Values&... values)
{
    // The fold is true when any value contains a NUL; with none found nothing is refused and no
    // line is logged.
    if (!((values.find('\0') != std::string::npos) || ...)) return false;
    debugOutput("statement not executed: a value holds a NUL character\n");
    return true;
}
}  // namespace

// Doubles each single quote so the value can sit between quotes in a statement: O'Hara becomes
// O''Hara. The surrounding quotes are written by the statement's format text, not here.
std::string sqlQuoted(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        out.push_back(c);
        if (c == '\'') out.push_back('\'');
    }
    return out;
}

// Nothing connects here: the ODBC handles stay null until the first statement needs them.
CameraDatabase::CameraDatabase(std::filesystem::path programFolder, DriverOptions driver)
    : programFolder_(std::move(programFolder)), driver_(std::move(driver))
{
}

// Handles go in the reverse order of their allocation, statement before connection before
// environment, and the connection is disconnected only when connect succeeded.
CameraDatabase::~CameraDatabase()
{
    freeStatement();
    if (connection_ != SQL_NULL_HDBC) {
        if (connected_) SQLDisconnect(connection_);
        SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    }
    if (environment_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

std::string CameraDatabase::driverConnectionString() const
{
    // The database file is taken from the program folder's database subfolder, looked up with
    // resolveNoCase, and appended to the driver's connection string as Database=.
    const auto file = resolveNoCase(programFolder_, "database") / "Corvanex.mdb";
    return std::string(connectionString) + ";Database=" + file.string();
}

// Only the first diagnostic record is read. On success its SQLSTATE and text are kept in
// errorState_ and errorMessage_; with a null handle or no record the result is empty and the kept
// values stay as they were. Text longer than the 512-byte buffer is cut by the driver.
std::string CameraDatabase::lastError(SQLSMALLINT handleType, SQLHANDLE handle)
{
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {};
    SQLSMALLINT length = 0;
    if (handle == nullptr ||
        !succeeded(SQLGetDiagRec(handleType, handle, 1, state, &native, message, sizeof message, &length)))
        return {};
    errorState_ = reinterpret_cast<const char*>(state);
    errorMessage_ = reinterpret_cast<const char*>(message);
    return errorMessage_;
}

void CameraDatabase::connect()
{
    // Cleared before anything can fail, so a failed connect is never repeated: later calls find
    // connected_ false and return at once.
    notTriedYet_ = false;  // tried once per process, then kept
    // Before the first ODBC call: unixODBC reads where its driver ini is
    // only once. A missing driver is said once, not hidden behind an empty
    // camera list.
    const std::string driverError = ensureAccessDriver(driver_.driverFolders);
    // A non-empty text from ensureAccessDriver is both kept as errorMessage_, which countCameras
    // puts into readError_, and shown to the user through the notifier.
    if (!driverError.empty()) {
        errorMessage_ = driverError;
        debugOutput("connect not tried: " + driverError + "\n");
        StderrNotifier fallback;
        // Without a notifier in the driver options, a local StderrNotifier is used for this one
        // message.
        Notifier& notifier = driver_.notifier != nullptr ? *driver_.notifier : fallback;
        notifier.notify(driverError, "Corvanex", NotifyIcon::Exclamation);
        return;
    }
    // On failure the handle is put back to null so the destructor does not free it.
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_))) {
        environment_ = SQL_NULL_HENV;
        return;
    }
    // ODBC 3 behaviour has to be set on the environment before a connection handle is allocated
    // from it.
    SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), SQL_IS_INTEGER);
    // The allocation error sits on the environment handle, so its diagnostics are read there.
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_))) {
        lastError(SQL_HANDLE_ENV, environment_);
        connection_ = SQL_NULL_HDBC;
        return;
    }
    std::string text = driverConnectionString();
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    // SQL_DRIVER_NOPROMPT keeps the driver from asking for missing details; the completed
    // connection string written to `out` is not used afterwards.
    const SQLRETURN rc = SQLDriverConnect(connection_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                          static_cast<SQLSMALLINT>(text.size()), out, sizeof out, &outLength,
                                          SQL_DRIVER_NOPROMPT);
    // A failed connect leaves the connection handle allocated until the destructor; connected_
    // false makes every later statement return early.
    connected_ = succeeded(rc);
    if (!connected_) debugOutput("connect failed: " + lastError(SQL_HANDLE_DBC, connection_) + "\n");
    // Databases of versions before the index get it at their next open;
    // without the table yet this fails quietly (a debug line).
    if (connected_) createMotionEventIndex();
}

// Each statement gets a fresh handle, kept in statement_, so the caller has to call freeStatement
// before the next getStatement.
bool CameraDatabase::getStatement()
{
    if (notTriedYet_) connect();
    if (!connected_) return false;
    lastReturn_ = SQLAllocHandle(SQL_HANDLE_STMT, connection_, &statement_);
    if (!succeeded(lastReturn_)) {
        lastError(SQL_HANDLE_DBC, connection_);
        statement_ = SQL_NULL_HSTMT;
        return false;
    }
    return true;
}

void CameraDatabase::freeStatement()
{
    if (statement_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, statement_);
    statement_ = SQL_NULL_HSTMT;
}

// Nothing from format means the text would not fit, and it is never executed. The text is copied
// because SQLPrepare takes a non-const pointer. On any failure the caller still frees the
// statement.
bool CameraDatabase::prepare(const std::optional<std::string>& text)
{
    if (!text) {
        debugOutput("statement not executed: it does not fit the statement buffer\n");
        return false;
    }
    std::string copy = *text;
    lastReturn_ = SQLPrepare(statement_, reinterpret_cast<SQLCHAR*>(copy.data()), static_cast<SQLINTEGER>(copy.size()));
    if (!succeeded(lastReturn_)) {
        debugOutput(lastError(SQL_HANDLE_STMT, statement_) + "\n");
        return false;
    }
    return true;
}

// Logs every return code, with the statement's first diagnostic before it for SQL_NO_DATA and
// SQL_ERROR, and hands the code back unchanged so each caller chooses what counts as done.
SQLRETURN CameraDatabase::executeWithDiagnostics()
{
    const SQLRETURN rc = SQLExecute(statement_);
    switch (rc) {
    case SQL_SUCCESS: debugOutput("SQL_SUCCESS\n"); return rc;
    case SQL_SUCCESS_WITH_INFO: debugOutput("SQL_SUCCESS_WITH_INFO\n"); return rc;
    case SQL_STILL_EXECUTING: debugOutput("SQL_STILL_EXECUTING\n"); return rc;
    case SQL_NEED_DATA: debugOutput("SQL_NEED_DATA\n"); return rc;
    case SQL_NO_DATA: debugOutput(lastError(SQL_HANDLE_STMT, statement_) + "SQL_NO_DATA\n"); return rc;
    case SQL_ERROR: debugOutput(lastError(SQL_HANDLE_STMT, statement_) + "\n"); return rc;
    case SQL_INVALID_HANDLE: debugOutput("SQL_INVALID_HANDLE\n"); return rc;
    default: debugOutput("default\n"); return rc;
    }
}

void CameraDatabase::fetchRows(int columns, const std::function<bool(const Row&)>& row)
{
    // One buffer per column, bound once and written again by each fetch.
    std::vector<std::vector<char>> buffers(static_cast<size_t>(columns), std::vector<char>(columnBufferSize));
    std::vector<SQLLEN> lengths(static_cast<size_t>(columns));
    for (int k = 0; k < columns; ++k) {
        const auto i = static_cast<size_t>(k);
        lastReturn_ = SQLBindCol(statement_, static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR, buffers[i].data(),
                                 columnBufferSize, &lengths[i]);
        // If a column cannot be bound no row is fetched; lastReturn_ keeps the failing code.
        if (!succeeded(lastReturn_)) return;
    }
    Row values(static_cast<size_t>(columns));
    for (;;) {
        // The first byte of every buffer is cleared before each fetch, so a column the driver
        // leaves unwritten reads as empty instead of as the previous row's value.
        for (auto& b : buffers) b[0] = '\0';
        lastReturn_ = SQLFetch(statement_);
        if (!succeeded(lastReturn_)) break;  // no data, error or anything unexpected ends the loop
        for (size_t i = 0; i < values.size(); ++i) {
            // The last byte is forced to NUL so a value the driver had to cut still ends inside
            // its buffer.
            buffers[i].back() = '\0';
            // A NULL column becomes an empty string, so callers cannot tell NULL from empty text.
            values[i] = lengths[i] == SQL_NULL_DATA ? std::string() : std::string(buffers[i].data());
        }
        // The callback returns false to stop after this row, as queryNumber does after the first
        // one.
        if (!row(values)) break;
    }
}

// Gives the first column of the first row through textToInt, and 0 when there is no connection,
// the statement fails, there is no row or the value is NULL. `ran` turns true once execution
// succeeded even if no row came, which lets countCameras tell no cameras from an unreadable
// database.
int CameraDatabase::queryNumber(const std::optional<std::string>& text, bool* ran)
{
    if (ran != nullptr) *ran = false;
    if (!getStatement()) return 0;
    int result = 0;
    if (prepare(text) && succeeded(executeWithDiagnostics())) {
        if (ran != nullptr) *ran = true;
        fetchRows(1, [&](const Row& r) {
            if (!r[0].empty()) result = textToInt(r[0]);
            return false;
        });
    }
    freeStatement();
    return result;
}

bool CameraDatabase::runCommand(const std::optional<std::string>& text, SQLLEN* rowsChanged)
{
    if (rowsChanged != nullptr) *rowsChanged = 0;
    if (!getStatement()) return false;
    bool ran = false;
    if (prepare(text)) {
        const SQLRETURN rc = executeWithDiagnostics();
        // SQL_NO_DATA also counts as run, as an UPDATE or DELETE matching no row may return it;
        // callers that need a row to exist check rowsChanged above 0.
        ran = succeeded(rc) || rc == SQL_NO_DATA;
        // rowsChanged is read only after a real success and falls back to 0 when the driver cannot
        // count.
        if (succeeded(rc) && rowsChanged != nullptr && !succeeded(SQLRowCount(statement_, rowsChanged)))
            *rowsChanged = 0;
    }
    freeStatement();
    return ran;
}

// The steps run even when autocommit cannot be turned off; each statement then commits by itself
// and a failing step can undo nothing. The steps chain their statements with &&, so the first
// failure stops them and the rollback undoes the earlier ones.
bool CameraDatabase::inTransaction(const std::function<bool()>& steps)
{
    if (notTriedYet_) connect();
    if (!connected_) return false;
    const bool manual = succeeded(SQLSetConnectAttr(
        connection_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER));
    if (!manual) debugOutput("no transaction: " + lastError(SQL_HANDLE_DBC, connection_) + "\n");
    bool ok = steps();
    if (manual) {
        // A failed commit or rollback turns the result false, so callers report failure even if
        // every step succeeded.
        const SQLRETURN end = SQLEndTran(SQL_HANDLE_DBC, connection_, ok ? SQL_COMMIT : SQL_ROLLBACK);
        if (!succeeded(end)) {
            debugOutput((ok ? "commit failed: " : "rollback failed: ") + lastError(SQL_HANDLE_DBC, connection_) + "\n");
            ok = false;
        }
        // Autocommit is turned back on afterwards, so later single statements outside a
        // transaction commit at once.
        SQLSetConnectAttr(connection_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON),
                          SQL_IS_UINTEGER);
    }
    return ok;
}

bool CameraDatabase::createRtspTable()
{
    // IF NOT EXISTS makes repeated calls harmless, which is why each writer calls this before
    // touching the table.
    return runCommand(format("CREATE TABLE IF NOT EXISTS %s (name TEXT PRIMARY KEY, mainPath TEXT, subPath TEXT, "
                             "transport TEXT)",
                             rtspTableName));
}

bool CameraDatabase::createMotionTable()
{
    return runCommand(format("CREATE TABLE IF NOT EXISTS %s (name TEXT PRIMARY KEY, detect INTEGER, sensitivity "
                             "INTEGER, zone TEXT, preSeconds INTEGER, postSeconds INTEGER, recordOnMotion INTEGER)",
                             motionTableName));
}

bool CameraDatabase::createMotionEventTable()
{
    // endMs and peakShare default to 0 until completeMotionEvent fills them in; the index is made
    // together with the table.
    return runCommand(format("CREATE TABLE IF NOT EXISTS %s (id INTEGER PRIMARY KEY, camera TEXT, startMs INTEGER, "
                             "endMs INTEGER DEFAULT 0, peakShare INTEGER DEFAULT 0, recording TEXT, positionMs "
                             "INTEGER, preRollMs INTEGER)",
                             motionEventTableName)) &&
           createMotionEventIndex();
}

// The index matches motionEventsNewestFirst's filter on camera and its order by startMs.
bool CameraDatabase::createMotionEventIndex()
{
    // A busy camera gathers many thousand events: replay asks by camera, newest first.
    return runCommand(format("CREATE INDEX IF NOT EXISTS %s ON %s (camera, startMs)", motionEventIndexName,
                             motionEventTableName));
}

std::vector<std::pair<std::string, MotionSettings>> CameraDatabase::loadMotionRows(
    const std::optional<std::string>& name)
{
    std::vector<std::pair<std::string, MotionSettings>> rows;
    // A name given selects only its row, nullopt selects every row; a name holding a NUL gives an
    // empty list without a query.
    if (name && refuseNul(*name)) return rows;
    if (!getStatement()) return rows;
    const char* columns = "name, detect, sensitivity, zone, preSeconds, postSeconds, recordOnMotion";
    // Fails quietly (a debug line) while the table does not exist yet.
    if (prepare(name ? format("SELECT %s FROM %s WHERE name='%s'", columns, motionTableName, sqlQuoted(*name).c_str())
                     : format("SELECT %s FROM %s", columns, motionTableName)) &&
        succeeded(executeWithDiagnostics())) {
        fetchRows(7, [&](const Row& r) {
            bool allRead = true;
            rows.emplace_back(r[0], motionFromRow(r, allRead));
            if (!allRead)
                debugOutput("motion settings of \"" + r[0] + "\": a stored value is unreadable or out of range, "
                            "its default is used\n");
            return true;
        });
    }
    freeStatement();
    return rows;
}

std::vector<std::pair<std::string, RtspSettings>> CameraDatabase::loadRtspRows()
{
    std::vector<std::pair<std::string, RtspSettings>> rows;
    if (!getStatement()) return rows;
    // Fails quietly (a debug line) while the table does not exist yet.
    if (prepare(format("SELECT name, mainPath, subPath, transport FROM %s", rtspTableName)) &&
        succeeded(executeWithDiagnostics())) {
        fetchRows(4, [&](const Row& r) {
            // "udp" in any letter case selects UDP; any other transport, empty or NULL included,
            // means TCP.
            rows.emplace_back(r[0], RtspSettings{r[1], r[2], asciiLower(r[3]) == "udp"});
            return true;
        });
    }
    freeStatement();
    return rows;
}

int CameraDatabase::countCameras()
{
    bool ran = false;
    const int count = queryNumber(format("SELECT COUNT(configID) FROM %s", cameraTableName), &ran);
    // Cleared on every call, so readError() describes only the most recent count.
    readError_.clear();
    if (!ran) {
        // When the driver check stopped connect, errorMessage_ already holds its text and that
        // reason is used.
        const std::string why = errorMessage_.empty() ? "the database driver cannot be used" : errorMessage_;
        readError_ = "The camera database Database/Corvanex.mdb cannot be opened or read: " + why;
    }
    return count;
}

std::string CameraDatabase::readError() const
{
    return readError_;
}

LoadedCameras CameraDatabase::loadCameras()
{
    LoadedCameras loaded;
    CameraTable& t = loaded.table;
    if (!getStatement()) return loaded;
    // Names and addresses from one query in key order: with two queries, or
    // in whatever order the engine scans (an index on name reads names
    // sorted), one odd row would give every later camera another's name.
    if (prepare(format("SELECT name, cameraIP, cameraport, login, password, horizontal, vertical, cameratype FROM %s "
                       "ORDER BY configID",
                       cameraTableName)) &&
        succeeded(executeWithDiagnostics())) {
        fetchRows(8, [&](const Row& r) {
            // A row missing a name or an address takes no slot and does not count toward
            // maxCameras, and the later rows move up.
            if (r[0].empty() || r[1].empty()) return true;  // neither named nor reachable: no slot
            loaded.names.push_back(r[0]);
            // The address is host and port joined by a colon; an empty port leaves "host:".
            t.address.push_back(r[1] + ":" + r[2]);
            t.login.push_back(r[3]);
            t.password.push_back(r[4]);
            t.flipHorizontal.push_back(textToInt(r[5]));
            t.flipVertical.push_back(textToInt(r[6]));
            t.type.push_back(textToInt(r[7]));
            ++t.count;
            // At most maxCameras rows are taken: returning false stops the fetch once the count
            // reaches it.
            return t.count < maxCameras;
        });
    }
    freeStatement();
    // Every camera gets a slot here, so one without a settings row has no RTSP settings and the
    // default motion settings.
    t.rtsp.assign(static_cast<size_t>(t.count), std::nullopt);
    t.motion.assign(static_cast<size_t>(t.count), MotionSettings{});
    if (t.count == 0) return loaded;
    // Matched by name after the camera query: that query alone decides the
    // rows and their order, with or without the settings tables.
    for (const auto& [name, settings] : loadRtspRows())
        for (size_t i = 0; i < loaded.names.size(); ++i)
            if (loaded.names[i] == name) t.rtsp[i] = settings;
    for (const auto& [name, settings] : loadMotionRows(std::nullopt))
        for (size_t i = 0; i < loaded.names.size(); ++i)
            if (loaded.names[i] == name) t.motion[i] = settings;
    return loaded;
}

std::vector<std::string> CameraDatabase::listNames()
{
    // The full load runs, the settings tables included, just to return the names.
    return loadCameras().names;
}

namespace {
const char* transportText(const RtspSettings& settings) { return settings.udp ? "udp" : "tcp"; }
}  // namespace

// True only when a camera row was removed. Ensuring both settings tables first keeps their DELETEs
// from failing on an older database, which would otherwise roll back the camera's own deletion.
// With no camera of this name the transaction still commits and the result is false.
bool CameraDatabase::deleteCamera(const std::string& name)
{
    if (refuseNul(name)) return false;
    const std::string n = sqlQuoted(name);
    SQLLEN deleted = 0;
    // The camera first: a crash before its settings rows go leaves rows no
    // camera uses, never a camera without its settings. Its motion events
    // stay, as its recordings do.
    const bool ok = inTransaction([&] {
        return createRtspTable() && createMotionTable() &&
               runCommand(format("DELETE FROM %s WHERE name='%s'", cameraTableName, n.c_str()), &deleted) &&
               runCommand(format("DELETE FROM %s WHERE name='%s'", rtspTableName, n.c_str())) &&
               runCommand(format("DELETE FROM %s WHERE name='%s'", motionTableName, n.c_str()));
    });
    return ok && deleted > 0;
}

bool CameraDatabase::updateCamera(const std::string& oldName, const std::string& newName, const std::string& cameraIP,
                                  const std::string& cameraPort, const std::string& login,
                                  const std::string& password, int flipHorizontal, int flipVertical,
                                  const std::optional<RtspSettings>& rtsp)
{
    if (refuseNul(oldName, newName, cameraIP, cameraPort, login, password)) return false;
    if (rtsp && refuseNul(rtsp->mainPath, rtsp->subPath)) return false;
    const std::string oldN = sqlQuoted(oldName);
    const std::string newN = sqlQuoted(newName);
    // Renaming to the same name is treated as an edit in place: no settings are moved and none are
    // deleted.
    const bool renamed = newName != oldName;
    // The settings are written under the new name before the row takes it,
    // and the old name's settings go after: at every step the row's name
    // has its settings.
    const auto settingsUnderNewName = [&] {
        // Any settings left under the new name are removed first, so the row written for it is the
        // only one.
        if (renamed && !runCommand(format("DELETE FROM %s WHERE name='%s'", rtspTableName, newN.c_str())))
            return false;
        // Without new RTSP settings, an edit in place keeps the stored row, while a rename copies
        // the old name's row, if there is one, to the new name.
        if (!rtsp)
            return !renamed || runCommand(format("INSERT INTO %s (name, mainPath, subPath, transport) SELECT '%s', "
                                                 "mainPath, subPath, transport FROM %s WHERE name='%s'",
                                                 rtspTableName, newN.c_str(), rtspTableName, oldN.c_str()));
        const std::string main = sqlQuoted(rtsp->mainPath);
        const std::string sub = sqlQuoted(rtsp->subPath);
        SQLLEN changed = 0;
        // In place the row is updated; when it changed nothing (no row existed) or on a rename
        // (changed stays 0), a new row is inserted instead.
        if (!renamed && !runCommand(format("UPDATE %s SET mainPath='%s', subPath='%s', transport='%s' WHERE name='%s'",
                                           rtspTableName, main.c_str(), sub.c_str(), transportText(*rtsp),
                                           newN.c_str()),
                                    &changed))
            return false;
        return changed > 0 ||
               runCommand(format("INSERT INTO %s (name, mainPath, subPath, transport) VALUES ('%s', '%s', '%s', '%s')",
                                 rtspTableName, newN.c_str(), main.c_str(), sub.c_str(), transportText(*rtsp)));
    };
    // The motion settings always follow the row; a row left under the new
    // name goes first, as for the RTSP settings.
    const auto motionUnderNewName = [&] {
        // Example for renaming A to B: B's motion row is removed, then A's row is copied under B;
        // A's own rows go only after the camera row has become B.
        return !renamed ||
               (runCommand(format("DELETE FROM %s WHERE name='%s'", motionTableName, newN.c_str())) &&
                runCommand(format("INSERT INTO %s (name, detect, sensitivity, zone, preSeconds, postSeconds, "
                                  "recordOnMotion) SELECT '%s', detect, sensitivity, zone, preSeconds, postSeconds, "
                                  "recordOnMotion FROM %s WHERE name='%s'",
                                  motionTableName, newN.c_str(), motionTableName, oldN.c_str())));
    };
    SQLLEN updated = 0;
    // updated must be above 0: with no camera named oldName the whole transaction rolls back,
    // including the settings written under the new name.
    return inTransaction([&] {
        return createRtspTable() && createMotionTable() && settingsUnderNewName() && motionUnderNewName() &&
               runCommand(format("UPDATE %s SET name = '%s', cameraIP = '%s', cameraport = '%s', login = '%s', "
                                 "password = '%s', horizontal = '%d', vertical = '%d' WHERE name = '%s'",
                                 cameraTableName, newN.c_str(), sqlQuoted(cameraIP).c_str(),
                                 sqlQuoted(cameraPort).c_str(), sqlQuoted(login).c_str(), sqlQuoted(password).c_str(),
                                 flipHorizontal, flipVertical, oldN.c_str()),
                          &updated) &&
               updated > 0 &&
               (!renamed || (runCommand(format("DELETE FROM %s WHERE name='%s'", rtspTableName, oldN.c_str())) &&
                             runCommand(format("DELETE FROM %s WHERE name='%s'", motionTableName, oldN.c_str()))));
    });
}

int CameraDatabase::countName(const std::string& name)
{
    if (refuseNul(name)) return 0;
    // Zero when the name holds a NUL or the query fails, the same as when no camera has that name.
    return queryNumber(format("SELECT COUNT(name) FROM %s WHERE name = '%s'", cameraTableName, sqlQuoted(name).c_str()));
}

bool CameraDatabase::insertCamera(const std::string& name, const std::string& cameraIP, const std::string& cameraPort,
                                  const std::string& login, const std::string& password,
                                  const std::string& cameraType, const std::optional<RtspSettings>& rtsp)
{
    // The flips are not written here, so a new row gets the table defaults that createSchema sets.
    if (refuseNul(name, cameraIP, cameraPort, login, password, cameraType)) return false;
    const std::string n = sqlQuoted(name);
    const auto row = [&] {
        return runCommand(format("INSERT INTO %s (name, cameraIP, cameraport, login, password, cameratype) VALUES "
                                 "('%s', '%s', '%s', '%s', '%s', '%s')",
                                 cameraTableName, n.c_str(), sqlQuoted(cameraIP).c_str(),
                                 sqlQuoted(cameraPort).c_str(), sqlQuoted(login).c_str(),
                                 sqlQuoted(password).c_str(), sqlQuoted(cameraType).c_str()));
    };
    // Checked before the transaction starts, so a refused path leaves the database untouched.
    if (rtsp && refuseNul(rtsp->mainPath, rtsp->subPath)) return false;
    // The settings before the row: a crash between them leaves settings no
    // camera uses. Settings left under the name by an earlier camera go:
    // a new camera starts with its own (motion: the defaults).
    return inTransaction([&] {
        return createRtspTable() && createMotionTable() &&
               runCommand(format("DELETE FROM %s WHERE name='%s'", rtspTableName, n.c_str())) &&
               runCommand(format("DELETE FROM %s WHERE name='%s'", motionTableName, n.c_str())) &&
               (!rtsp ||
                runCommand(format("INSERT INTO %s (name, mainPath, subPath, transport) VALUES ('%s', '%s', '%s', '%s')",
                                  rtspTableName, n.c_str(), sqlQuoted(rtsp->mainPath).c_str(),
                                  sqlQuoted(rtsp->subPath).c_str(), transportText(*rtsp)))) &&
               row();
    });
}

// Plain CREATE TABLE without IF NOT EXISTS: on a database that already has the camera table this
// fails, and the && chain then skips the settings and event tables.
bool CameraDatabase::createSchema()
{
    if (!getStatement()) return false;
    const bool ok = prepare(format("CREATE TABLE %s (configID INTEGER PRIMARY KEY, name TEXT, cameraIP TEXT, "
                                   "cameraport TEXT, login TEXT, password TEXT, horizontal TEXT DEFAULT '0', "
                                   "vertical TEXT DEFAULT '0', cameratype TEXT)",
                                   cameraTableName)) &&
                    succeeded(executeWithDiagnostics());
    freeStatement();
    return ok && createRtspTable() && createMotionTable() && createMotionEventTable();
}

MotionSettings CameraDatabase::motionSettings(const std::string& name)
{
    const auto rows = loadMotionRows(name);
    // The defaults when the camera has no row, its name holds a NUL or the table cannot be read.
    return rows.empty() ? MotionSettings{} : rows.front().second;
}

bool CameraDatabase::setMotionSettings(const std::string& name, const MotionSettings& settings)
{
    if (refuseNul(name)) return false;
    // Checked before storing, with the same rule motionFromRow applies when reading back, so
    // stored values stay readable.
    if (const std::string problem = motionSettingsProblem(settings); !problem.empty()) {
        debugOutput("motion settings of \"" + name + "\" not stored: " + problem + "\n");
        return false;
    }
    const std::string n = sqlQuoted(name);
    SQLLEN added = 0;
    // Stored only beside an existing camera, checked by the same statement
    // that stores them.
    return inTransaction([&] {
        // INSERT ... SELECT ... WHERE EXISTS adds nothing when no camera has the name; added then
        // stays 0, the result is false and the rollback restores any row the DELETE removed.
        return createMotionTable() &&
               runCommand(format("DELETE FROM %s WHERE name='%s'", motionTableName, n.c_str())) &&
               runCommand(format("INSERT INTO %s (name, detect, sensitivity, zone, preSeconds, postSeconds, "
                                 "recordOnMotion) SELECT '%s', %d, %d, '%s', %d, %d, %d WHERE EXISTS (SELECT 1 FROM "
                                 "%s WHERE name='%s')",
                                 motionTableName, n.c_str(), settings.detect ? 1 : 0, settings.sensitivity,
                                 motionZoneText(settings.zone).c_str(), settings.preSeconds, settings.postSeconds,
                                 settings.recordOnMotion ? 1 : 0, cameraTableName, n.c_str()),
                          &added) &&
               added > 0;
    });
}

namespace {
long long shareInMillionths(double share)
{
    // Clamped into the range 0 to 1: 0.5 gives 500000, 1.7 gives 1000000, and -0.2 or NaN give 0,
    // since NaN > 0 is false.
    if (!(share > 0)) return 0;  // NaN too
    return std::llround(std::min(share, 1.0) * millionths);
}
}  // namespace

std::optional<int64_t> CameraDatabase::addMotionEvent(const MotionEvent& event)
{
    if (refuseNul(event.camera, event.recording)) return std::nullopt;
    // Creates the table and its index if needed, so the first event works on a database that has
    // neither.
    if (!createMotionEventTable()) return std::nullopt;
    SQLLEN added = 0;
    if (!runCommand(format("INSERT INTO %s (camera, startMs, endMs, peakShare, recording, positionMs, preRollMs) "
                           "VALUES ('%s', %lld, %lld, %lld, '%s', %lld, %lld)",
                           motionEventTableName, sqlQuoted(event.camera).c_str(),
                           static_cast<long long>(event.startMs), static_cast<long long>(event.endMs),
                           shareInMillionths(event.peakShare), sqlQuoted(event.recording).c_str(),
                           static_cast<long long>(event.positionMs), static_cast<long long>(event.preRollMs)),
                    &added) ||
        added != 1)
        return std::nullopt;
    // The connection's own last insert: no other writer can change it.
    std::optional<int64_t> id;
    // The id comes from a second statement on the same connection; if that read fails the row
    // stays inserted but nullopt is returned.
    if (!getStatement()) return std::nullopt;
    if (prepare(std::string("SELECT last_insert_rowid()")) && succeeded(executeWithDiagnostics())) {
        fetchRows(1, [&](const Row& r) {
            id = wholeNumber<int64_t>(r[0]);
            return false;
        });
    }
    freeStatement();
    return id;
}

bool CameraDatabase::completeMotionEvent(int64_t id, int64_t endMs, double peakShare)
{
    SQLLEN changed = 0;
    // False when no event has this id, even though the statement ran.
    return runCommand(format("UPDATE %s SET endMs=%lld, peakShare=%lld WHERE id=%lld", motionEventTableName,
                             static_cast<long long>(endMs), shareInMillionths(peakShare), static_cast<long long>(id)),
                      &changed) &&
           changed > 0;
}

std::vector<MotionEvent> CameraDatabase::queryMotionEvents(const std::optional<std::string>& select)
{
    std::vector<MotionEvent> events;
    if (!getStatement()) return events;
    // Fails quietly (a debug line) while the table does not exist yet.
    if (prepare(select) && succeeded(executeWithDiagnostics())) {
        fetchRows(8, [&](const Row& r) {
            const auto number = [](const std::string& text) { return wholeNumber<int64_t>(text).value_or(0); };
            // Every number that does not read becomes 0, and peakShare is divided back from
            // millionths into a share; the column order has to match eventColumns and
            // MotionEvent's field order.
            events.push_back({number(r[0]), r[1], number(r[2]), number(r[3]), double(number(r[4])) / millionths, r[5],
                              number(r[6]), number(r[7])});
            return true;
        });
    }
    freeStatement();
    return events;
}

namespace {
constexpr const char* eventColumns = "id, camera, startMs, endMs, peakShare, recording, positionMs, preRollMs";
}  // namespace

std::vector<MotionEvent> CameraDatabase::motionEvents(const std::string& camera)
{
    if (refuseNul(camera)) return {};
    // Oldest first; events that start at the same millisecond keep the order of their ids.
    return queryMotionEvents(format("SELECT %s FROM %s WHERE camera='%s' ORDER BY startMs, id", eventColumns,
                                    motionEventTableName, sqlQuoted(camera).c_str()));
}

std::vector<MotionEvent> CameraDatabase::motionEventsNewestFirst(const std::string& camera, size_t limit,
                                                                 std::optional<std::pair<int64_t, int64_t>> after)
{
    // A limit of 0 gives an empty list without running a query.
    if (refuseNul(camera) || limit == 0) return {};
    const std::string n = sqlQuoted(camera);
    // Both orders walk the (camera, startMs) index backwards.
    if (!after)
        return queryMotionEvents(format("SELECT %s FROM %s WHERE camera='%s' ORDER BY startMs DESC, id DESC LIMIT %zu",
                                        eventColumns, motionEventTableName, n.c_str(), limit));
    // `after` is the (startMs, id) of the last event on the previous page; the next page holds
    // only events strictly older. Example: a page that ended at (5000, 12) is followed by events
    // with startMs below 5000, or at 5000 with an id below 12.
    const auto [startMs, id] = *after;
    return queryMotionEvents(format("SELECT %s FROM %s WHERE camera='%s' AND (startMs < %lld OR (startMs = %lld AND "
                                    "id < %lld)) ORDER BY startMs DESC, id DESC LIMIT %zu",
                                    eventColumns, motionEventTableName, n.c_str(), static_cast<long long>(startMs),
                                    static_cast<long long>(startMs), static_cast<long long>(id), limit));
}

bool CameraDatabase::deleteMotionEventsOf(const std::string& recording)
{
    if (refuseNul(recording)) return false;
    SQLLEN changed = 0;
    // True only when at least one event named this recording and was removed.
    return runCommand(format("DELETE FROM %s WHERE recording='%s'", motionEventTableName,
                             sqlQuoted(recording).c_str()),
                      &changed) &&
           changed > 0;
}

bool CameraDatabase::deleteMotionEventsBefore(int64_t startMs)
{
    SQLLEN changed = 0;
    // Removes events that started strictly before startMs; false when none did, even though the
    // statement ran.
    return runCommand(format("DELETE FROM %s WHERE startMs < %lld", motionEventTableName,
                             static_cast<long long>(startMs)),
                      &changed) &&
           changed > 0;
}

}  // namespace cx
