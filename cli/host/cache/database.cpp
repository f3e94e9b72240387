// The cache in an SQLite file: WAL, so that a run reading it never waits for
// one writing it, and a busy timeout, so that two runs writing at once take
// turns; a run killed mid-write leaves its last transaction undone, which
// SQLite rolls back when the file is next opened.
#include "cache/cache.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "cache/record.h"
#include "text/paths.h"

namespace fs = std::filesystem;

namespace {

// "SPmc" at the file's application id: a database of another program at the
// cache's path is told apart from ours.
const int APPLICATION_ID = 0x53506d63;
// The tables' layout; an older layout is dropped and made again.
const int SCHEMA = 2;
// How long a run waits for another that is writing.
const int BUSY_MS = 10000;
// An entry used again is marked as used only when its mark is older than
// this: a re-run of an unchanged pack then writes next to nothing.
const long long TOUCH_AFTER_S = 3600;

const char CREATE[] =
    "CREATE TABLE IF NOT EXISTS music("
    " hash TEXT NOT NULL, size INTEGER NOT NULL, version TEXT NOT NULL,"
    " duration REAL NOT NULL, note TEXT NOT NULL, used INTEGER NOT NULL,"
    " PRIMARY KEY(hash, size, version)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS measurements("
    " music_hash TEXT NOT NULL, music_size INTEGER NOT NULL, beats TEXT NOT NULL,"
    " settings TEXT NOT NULL, version TEXT NOT NULL,"
    " value BLOB NOT NULL, bytes INTEGER NOT NULL, used INTEGER NOT NULL,"
    " PRIMARY KEY(music_hash, music_size, beats, settings, version));"
    "CREATE INDEX IF NOT EXISTS measurements_used ON measurements(used);";

long long now_s() { return static_cast<long long>(std::time(nullptr)); }

// SQLite's reason, with the system's where it has one.
std::string reason_of(sqlite3 *db, int rc)
{
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int sys = db ? sqlite3_system_errno(db) : 0;
    if (sys != 0)
        why += std::string(": ") + std::strerror(sys);
    return why;
}

bool not_a_cache(int rc)
{
    rc &= 0xff;
    return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT;
}

class statement {
public:
    statement(sqlite3 *db, const char *sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~statement() { sqlite3_finalize(s_); }
    statement(const statement &) = delete;
    statement &operator=(const statement &) = delete;
    bool ok() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    statement &text(int i, const std::string &v)
    {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    statement &blob(int i, const std::string &v)
    {
        sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    statement &integer(int i, long long v)
    {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    statement &real(int i, double v)
    {
        sqlite3_bind_double(s_, i, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step()
    {
        if (rc_ != SQLITE_OK)
            return rc_;
        return sqlite3_step(s_);
    }
    void reset() { sqlite3_reset(s_); }
    long long column_integer(int i) { return sqlite3_column_int64(s_, i); }
    double column_real(int i) { return sqlite3_column_double(s_, i); }
    std::string column_text(int i)
    {
        const unsigned char *p = sqlite3_column_text(s_, i);
        return p ? reinterpret_cast<const char *>(p) : "";
    }
    std::string column_blob(int i)
    {
        const void *p = sqlite3_column_blob(s_, i);
        int n = sqlite3_column_bytes(s_, i);
        return p ? std::string(static_cast<const char *>(p), static_cast<size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt *s_ = nullptr;
    int rc_ = SQLITE_OK;
};

int exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// One number from a query such as a PRAGMA; its status.
int query_integer(sqlite3 *db, const char *sql, long long &out)
{
    statement s(db, sql);
    int rc = s.step();
    if (rc == SQLITE_ROW) {
        out = s.column_integer(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

void remove_database(const std::string &path)
{
    std::error_code ec;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs_path(path + suffix), ec);
}

} // namespace

namespace {

// A measurement's key as one text.
std::string whole_key(const measurement_key &key)
{
    return key.music.hash + '\n' + std::to_string(key.music.size) + '\n' + key.beats + '\n' +
           key.settings;
}

} // namespace

struct measurement_cache::impl {
    std::mutex m;
    sqlite3 *db = nullptr;
    std::string path;
    std::string version;
    std::function<void(const std::string &)> say;
    unsigned long long limit = 0;
    bool failed = false;   // a write or read failed: the rest of the run goes without
    bool kept = false;     // something was written: the limit is checked at the end
    bool damaged = false;  // the file turned out damaged: it is removed at the end
    std::set<std::string> kept_now; // the keys of what this run kept (kept_in_this_run)

    ~impl()
    {
        if (db)
            sqlite3_close_v2(db);
    }

    // After opening, a failure ends the cache's use for the run, said once.
    void fail(int rc, const char *doing)
    {
        if (failed)
            return;
        failed = true;
        if (not_a_cache(rc)) {
            damaged = true;
            say("the cache " + path + " is damaged (" + reason_of(db, rc) +
                "): going on without it; the next run makes a new one");
            return;
        }
        say("cannot " + std::string(doing) + " the cache " + path + " (" + reason_of(db, rc) +
            "); going on without it");
    }
};

bool cache_available() { return true; }

namespace {

// Opens the file and makes it a cache of ours: SQLITE_OK, or the status that
// stopped it. `foreign`: the file at the path is no cache of ours (another
// program's database, or no database at all).
int open_database(measurement_cache::impl &c, bool &foreign, std::string &why)
{
    foreign = false;
    int rc = sqlite3_open_v2(c.path.c_str(), &c.db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_extended_result_codes(c.db, 1);
    sqlite3_busy_timeout(c.db, BUSY_MS);
    long long id = 0, tables = 0;
    // Both read in one transaction: another run setting the file up at this
    // moment is seen either not at all or whole, never as tables without our
    // id (which would be taken for another program's database and replaced).
    rc = exec(c.db, "BEGIN");
    if (rc == SQLITE_OK)
        rc = query_integer(c.db, "PRAGMA application_id", id);
    if (rc == SQLITE_OK)
        rc = query_integer(c.db, "SELECT count(*) FROM sqlite_master", tables);
    std::string failed = rc == SQLITE_OK ? "" : reason_of(c.db, rc); // before the rollback's own
    exec(c.db, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK");
    if (not_a_cache(rc) || (rc == SQLITE_OK && tables > 0 && id != APPLICATION_ID)) {
        foreign = true;
        why = rc == SQLITE_OK ? "another program's database" : failed;
        return SQLITE_NOTADB;
    }
    if (rc != SQLITE_OK)
        return rc;
    {
        statement mode(c.db, "PRAGMA journal_mode=WAL");
        rc = mode.step();
        if (rc != SQLITE_ROW)
            return rc;
        if (mode.column_text(0) != "wal")
            return SQLITE_CANTOPEN;
    }
    // Losing the last transactions at a power cut costs a re-measuring, never
    // a wrong answer: no sync at every commit.
    exec(c.db, "PRAGMA synchronous=NORMAL");
    rc = exec(c.db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK)
        return rc;
    long long layout = 0;
    rc = query_integer(c.db, "PRAGMA user_version", layout);
    if (rc == SQLITE_OK && layout != SCHEMA)
        rc = exec(c.db, "DROP TABLE IF EXISTS music; DROP TABLE IF EXISTS measurements;");
    if (rc == SQLITE_OK)
        rc = exec(c.db, CREATE);
    if (rc == SQLITE_OK && layout != SCHEMA)
        rc = exec(c.db, ("PRAGMA application_id=" + std::to_string(APPLICATION_ID) +
                         "; PRAGMA user_version=" + std::to_string(SCHEMA))
                            .c_str());
    if (rc == SQLITE_OK)
        rc = exec(c.db, "COMMIT");
    if (rc != SQLITE_OK)
        exec(c.db, "ROLLBACK");
    return rc;
}

void close_database(measurement_cache::impl &c)
{
    if (c.db)
        sqlite3_close_v2(c.db);
    c.db = nullptr;
}

// Drops the entries used longest ago until what is kept fits the limit, and
// the music no entry needs any more.
int drop_beyond_limit(measurement_cache::impl &c)
{
    statement drop(c.db,
                   "DELETE FROM measurements WHERE rowid IN (SELECT id FROM (SELECT rowid AS id, "
                   "sum(bytes) OVER (ORDER BY used DESC, rowid DESC) AS total FROM measurements) "
                   "WHERE total > ?1)");
    drop.integer(1, static_cast<long long>(c.limit));
    int rc = drop.step();
    if (rc != SQLITE_DONE)
        return rc;
    if (sqlite3_changes(c.db) == 0)
        return SQLITE_OK;
    return exec(c.db, "DELETE FROM music WHERE NOT EXISTS (SELECT 1 FROM measurements m WHERE "
                      "m.music_hash = music.hash AND m.music_size = music.size AND "
                      "m.version = music.version)");
}

} // namespace

std::unique_ptr<measurement_cache> measurement_cache::open(const std::string &path,
                                                           const std::string &version,
                                                           std::function<void(const std::string &)> say,
                                                           unsigned long long limit_bytes)
{
    auto c = std::make_unique<impl>();
    c->path = path;
    c->version = version;
    c->say = std::move(say);
    c->limit = limit_bytes;
    auto cannot = [&](const std::string &why) {
        c->say("cannot use the cache " + path + " (" + why + "); measuring without it");
        return nullptr;
    };
    fs::path folder = fs_path(path).parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec)
            return cannot("cannot make its folder: " + ec.message());
    }
    bool foreign = false;
    std::string why;
    int rc = open_database(*c, foreign, why);
    // Two runs making the file at once: one waits for the other to finish
    // setting it up, where SQLite does not wait by itself.
    const int pause_ms = 50;
    for (int waited = 0; (rc & 0xff) == SQLITE_BUSY && waited < BUSY_MS; waited += pause_ms) {
        close_database(*c);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        rc = open_database(*c, foreign, why);
    }
    if (foreign) {
        close_database(*c);
        remove_database(path);
        c->say("the cache " + path + " was not a cache of syncprobe (" + why +
               "): made a new one");
        rc = open_database(*c, foreign, why);
    }
    if (rc != SQLITE_OK) {
        why = foreign ? why : reason_of(c->db, rc);
        // SQLite's last system error is that of its last try (opening the
        // file for reading only, which is not there): the folder says more.
        if (!folder.empty() && access(folder.c_str(), W_OK) != 0)
            why = std::string("its folder cannot be written: ") + std::strerror(errno);
        close_database(*c);
        return cannot(why);
    }
    return std::unique_ptr<measurement_cache>(new measurement_cache(std::move(c)));
}

measurement_cache::measurement_cache(std::unique_ptr<impl> p) : p_(std::move(p)) {}

measurement_cache::~measurement_cache()
{
    impl &c = *p_;
    if (c.damaged) {
        close_database(c);
        remove_database(c.path);
        return;
    }
    if (c.failed || !c.kept)
        return;
    int rc = exec(c.db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK)
        rc = drop_beyond_limit(c);
    if (rc == SQLITE_OK)
        rc = exec(c.db, "COMMIT");
    if (rc != SQLITE_OK) {
        exec(c.db, "ROLLBACK");
        c.fail(rc, "trim");
    }
}

const std::string &measurement_cache::path() const { return p_->path; }

bool measurement_cache::find_duration(const music_key &key, double &seconds, std::string *note)
{
    impl &c = *p_;
    std::lock_guard<std::mutex> lock(c.m);
    if (c.failed)
        return false;
    statement s(c.db, "SELECT duration, used, note FROM music WHERE hash = ?1 AND size = ?2 AND version = ?3");
    s.text(1, key.hash).integer(2, static_cast<long long>(key.size)).text(3, c.version);
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW) {
        c.fail(rc, "read");
        return false;
    }
    seconds = s.column_real(0);
    if (note)
        *note = s.column_text(2);
    long long used = s.column_integer(1), now = now_s();
    s.reset();
    if (now - used > TOUCH_AFTER_S) {
        statement touch(c.db, "UPDATE music SET used = ?4 WHERE hash = ?1 AND size = ?2 AND version = ?3");
        touch.text(1, key.hash).integer(2, static_cast<long long>(key.size)).text(3, c.version).integer(4, now);
        rc = touch.step();
        if (rc != SQLITE_DONE)
            c.fail(rc, "write");
    }
    return true;
}

void measurement_cache::keep_duration(const music_key &key, double seconds, const std::string &note)
{
    impl &c = *p_;
    std::lock_guard<std::mutex> lock(c.m);
    if (c.failed)
        return;
    statement s(c.db, "INSERT OR REPLACE INTO music(hash, size, version, duration, used, note) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    s.text(1, key.hash).integer(2, static_cast<long long>(key.size)).text(3, c.version);
    s.real(4, seconds).integer(5, now_s()).text(6, note);
    int rc = s.step();
    if (rc != SQLITE_DONE)
        c.fail(rc, "write");
}

bool measurement_cache::find(const measurement_key &key, measurement_result &m)
{
    impl &c = *p_;
    std::lock_guard<std::mutex> lock(c.m);
    if (c.failed)
        return false;
    statement s(c.db, "SELECT value, used, rowid FROM measurements WHERE music_hash = ?1 AND "
                      "music_size = ?2 AND beats = ?3 AND settings = ?4 AND version = ?5");
    s.text(1, key.music.hash).integer(2, static_cast<long long>(key.music.size));
    s.text(3, key.beats).text(4, key.settings).text(5, c.version);
    int rc = s.step();
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW) {
        c.fail(rc, "read");
        return false;
    }
    // A record that does not read whole is measured again and replaced.
    if (!unpack_measurement(s.column_blob(0), m))
        return false;
    long long used = s.column_integer(1), row = s.column_integer(2), now = now_s();
    s.reset();
    if (now - used > TOUCH_AFTER_S) {
        statement touch(c.db, "UPDATE measurements SET used = ?1 WHERE rowid = ?2");
        touch.integer(1, now).integer(2, row);
        rc = touch.step();
        if (rc != SQLITE_DONE)
            c.fail(rc, "write");
    }
    return true;
}

void measurement_cache::keep(const measurement_key &key, const measurement_result &m)
{
    std::string value;
    try {
        value = pack_measurement(m);
    } catch (const std::bad_alloc &) {
        return; // no memory to keep it: the next run measures it again
    }
    impl &c = *p_;
    std::lock_guard<std::mutex> lock(c.m);
    if (c.failed)
        return;
    statement s(c.db, "INSERT OR REPLACE INTO measurements(music_hash, music_size, beats, settings, "
                      "version, value, bytes, used) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    s.text(1, key.music.hash).integer(2, static_cast<long long>(key.music.size));
    s.text(3, key.beats).text(4, key.settings).text(5, c.version);
    s.blob(6, value).integer(7, static_cast<long long>(value.size())).integer(8, now_s());
    int rc = s.step();
    if (rc != SQLITE_DONE) {
        c.fail(rc, "write");
        return;
    }
    c.kept = true;
    c.kept_now.insert(whole_key(key));
}

bool measurement_cache::kept_in_this_run(const measurement_key &key)
{
    impl &c = *p_;
    std::lock_guard<std::mutex> lock(c.m);
    return c.kept_now.count(whole_key(key)) != 0;
}
