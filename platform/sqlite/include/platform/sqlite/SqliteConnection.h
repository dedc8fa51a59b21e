// One connection to a store's SQLite file, with the protocol every store of
// the system keeps: only a whole file of its own is opened, a new file holds
// its schema from the moment it appears, a replaced file is opened anew, and
// the statements are prepared once per connection. The stores keep only
// their schemas and queries.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace velmo {

// What went wrong, in the classes a store tells its callers apart by. Each
// store maps them onto its own result codes.
enum class SqliteError {
  kNone,
  // No store file exists, and the operation does not create one.
  kNoFile,
  // Busy or locked past the busy timeout by another connection, an I/O
  // error, a full disk, no memory: what is stored may well be sound.
  kUnavailable,
  // Not a whole database of this store: a damaged or foreign file, a
  // database without the store's tables, or no regular file of its own (a
  // symbolic link, a FIFO, a device, a folder). Never opened, never replaced.
  kDamaged,
  // The file cannot be created or opened, or refused the operation: no home
  // folder, a folder that another user owns or that group or others may
  // write to, a store file or one of SQLite's files beside it that is not
  // the user's own (IsOwnStoreFile), permissions, a read-only file, a
  // constraint.
  kFailed,
};

// The class of an SQLite result code; SQLITE_OK, SQLITE_ROW and SQLITE_DONE
// are kNone.
SqliteError SqliteErrorFor(int result);

// A store's file: what a new file holds, how an older one is brought up to
// date, and the statements every connection prepares. Lives in static
// storage, since a connection refers to it for as long as it is used.
struct SqliteSchema {
  struct Upgrade {
    int from;         // the user_version it applies to
    const char* sql;  // brings such a file to `version`, keeping its rows
  };
  const char* create;  // the tables and indexes of a new file
  int version;         // the schema's user_version; 0 when it keeps none
  const Upgrade* upgrades;
  std::size_t upgradeCount;
  const char* const* statements;  // by index, for SqliteConnection::Use
  std::size_t statementCount;
  // The page size of a new file; 0 for SQLite's default. A store of a few
  // small rows that commits often writes one page per commit into the WAL,
  // and syncs every page written at each checkpoint: small pages make both
  // cheaper. An existing file keeps the page size it has.
  int pageSize = 0;
};

// Not thread-safe: SQLite is opened without its own mutex (NOMUTEX), and the
// owner serialises every call, statements and transactions included, under
// its own mutex.
class SqliteConnection {
 public:
  // How long an operation waits for another connection's lock before it
  // fails with kUnavailable: one wait for every store, and a short one. The
  // identity values are read and written under the library's one lock, so
  // every other thread's identity and session operations wait as long, and
  // a request waits as long for its cookies; a store's own writes hold the
  // lock for milliseconds.
  static constexpr int kBusyTimeoutMs = 2000;
  // A commit that leaves this many bytes of pages or more in the WAL
  // checkpoints it, so that the next commit starts the WAL again: SQLite's
  // own automatic threshold, 1000 pages of its default 4 KiB.
  static constexpr int64_t kCheckpointBytes = 1000 * 4096;

  class Statement;
  class Transaction;

  explicit SqliteConnection(const SqliteSchema& schema) : schema_(schema) {}
  ~SqliteConnection() { Close(); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Makes the connection to the store at `path` usable. A connection open on
  // the file now under `path` is kept; one on another path, or on a file
  // that was since replaced, is closed, and `path` is opened: its folder
  // must be a private one of the user's (the last folder of `path`, links
  // on the way to it followed), and the file a whole SQLite database of the
  // user's own with journal files of the user's own beside it, checked
  // before SQLite opens it. A missing file is created with the schema when `create` is
  // true, else the result is kNoFile. While a transaction is open the
  // connection is kept as it is.
  SqliteError Connect(const std::string& path, bool create);
  // Finalises the statements and closes the connection, which moves the
  // journal into the file when no other connection uses it; the next
  // Connect opens the file again. Releases every byte the connection held.
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  // While a transaction is open, Connect keeps the connection whatever the
  // path: a caller may skip working out the path.
  bool InTransaction() const { return transactions_ > 0; }
  // Grows at every close, so also before each new connection that Connect
  // opens: a store that tidies a file once per connection compares it.
  unsigned Closes() const { return closes_; }

  // The persistent statement `index` of the schema, for one use. Only with
  // the connection open.
  Statement Use(std::size_t index);

  // Whether an operation waits for another connection's lock (up to
  // kBusyTimeoutMs, the default) or fails at once.
  void WaitForLocks(bool wait);

  // Reads PRAGMA data_version: it changes when another connection, of this
  // process or another, has committed to the file since the last read on
  // this connection, and only then (https://www.sqlite.org/pragma.html#pragma_data_version).
  // Only with the connection open.
  SqliteError DataVersion(int64_t* version);

  // A cheaper look for commits, which takes no lock and makes no system call:
  // MarkCommits notes the header of the file's wal-index (in WAL mode, the
  // memory every connection to the file shares, which each commit rewrites),
  // and SeesNoCommitSinceMark is true only when that header is still the
  // noted one, so no connection has committed since. False whenever it
  // cannot tell (no wal-index yet, another journal mode, a commit being
  // written): then ask DataVersion. Mark before reading what the mark is to
  // stand for, so that a commit in between shows. Only with the connection
  // open.
  void MarkCommits();
  bool SeesNoCommitSinceMark() const;

 private:
  SqliteError Open(const std::string& path);
  static SqliteError CheckFile(const std::string& file, struct stat* info, bool* network);
  SqliteError ChooseJournal(bool network);
  SqliteError Upgrade();
  SqliteError Exec(const char* sql);
  // The transaction statements, prepared with the connection: preparing
  // "BEGIN IMMEDIATE" and "COMMIT" afresh cost a write transaction about as
  // much as its reads and writes together.
  enum Control : std::size_t {
    kBegin,
    kBeginImmediate,
    kCommit,
    kRollback,
    kDataVersion,
    kControlCount
  };
  SqliteError Run(Control control);
  // The value of a pragma that reads back one integer ("PRAGMA user_version").
  int IntegerPragma(const char* pragma, int* value);
  // SQLite's busy handler for this connection (see SqliteConnection.cpp).
  static int WaitForLock(void* connection, int attempts);
  // The WAL's checkpoint after a commit (see SqliteConnection.cpp).
  static int Checkpoint(void* connection, sqlite3* db, const char* name, int frames);

  // How long a wait for a lock only yields (see WaitForLock).
  static constexpr int kSpinMicros = 100;
  bool waitForLocks_ = true;
  std::chrono::steady_clock::time_point waitDeadline_{};
  std::chrono::steady_clock::time_point spinEnd_{};
  int sleeps_ = 0;  // in the current wait

  const SqliteSchema& schema_;
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  sqlite3_stmt* controls_[kControlCount] = {};
  std::string path_;  // of the open connection
  dev_t device_ = 0;
  ino_t inode_ = 0;
  // The wal-index header, two copies of kWalIndexHeaderSize bytes that a
  // commit writes one after the other (https://www.sqlite.org/walformat.html,
  // 2.2.1), as mapped for this connection, and the copy MarkCommits noted.
  static constexpr std::size_t kWalIndexHeaderSize = 48;
  const volatile unsigned char* walIndex_ = nullptr;
  unsigned char markedHeader_[kWalIndexHeaderSize] = {};
  bool marked_ = false;
  bool wal_ = false;  // the open connection's journal is a WAL
  uid_t owner_ = 0;
  int transactions_ = 0;  // open on this connection
  int pageSize_ = 4096;   // of the open file
  unsigned closes_ = 0;   // tells a transaction whether its connection is still open
};

// A persistent statement in use: bound without copies (the bound strings
// must outlive the steps), stepped, read, and reset and unbound when the
// scope ends.
class SqliteConnection::Statement {
 public:
  enum class Kind { kNull, kInteger, kFloat, kText, kBlob };

  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void Text(int index, const std::string& text);
  void Blob(int index, const std::string& bytes);
  void Integer(int index, int64_t value);

  // True with a row to read; false when the rows ended or a step failed
  // (error() tells which). A failed bind fails the first step.
  bool Next();
  // Steps through the remaining rows; kNone when every step succeeded.
  SqliteError Run();
  SqliteError error() const { return error_; }

  Kind ColumnKind(int column);
  // The column as text; empty for NULL.
  std::string ColumnText(int column);
  // The bytes of a blob or text column.
  std::string ColumnBytes(int column);
  int64_t ColumnInteger(int column);

 private:
  friend class SqliteConnection;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  void Bound(int result);

  sqlite3_stmt* statement_;
  SqliteError error_ = SqliteError::kNone;
  bool done_ = false;
};

// A transaction that is rolled back unless it was committed, also when an
// exception (an allocation failure) leaves its scope. While it is open the
// connection is not reopened.
class SqliteConnection::Transaction {
 public:
  enum class Kind {
    kRead,   // BEGIN: several reads from one state of the file
    kWrite,  // BEGIN IMMEDIATE: takes the write lock at once, waiting for it
  };

  Transaction(SqliteConnection& connection, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  SqliteError begun() const { return begun_; }
  // kNone when committed. A failed commit leaves nothing of the
  // transaction: it is rolled back.
  SqliteError Commit();

 private:
  void End(Control control);

  SqliteConnection& connection_;
  SqliteError begun_;
  unsigned connectionCloses_;
  bool open_ = false;
};

// Closes a store's connection when the module that holds this object (the
// library or program) is unloaded, since dlclose runs its static destructors,
// and when the process exits: no copy of a store leaves its file open or its
// journal behind. The store object itself is never destroyed, so that a
// thread still running at exit opens the file again. `Store::Close()` takes
// the store's mutex.
template <typename Store>
class ClosedAtUnload {
 public:
  constexpr ClosedAtUnload() = default;
  ~ClosedAtUnload() {
    if (Store* store = store_.load()) store->Close();
  }
  ClosedAtUnload(const ClosedAtUnload&) = delete;
  ClosedAtUnload& operator=(const ClosedAtUnload&) = delete;

  void Watch(Store& store) { store_.store(&store); }

 private:
  std::atomic<Store*> store_{nullptr};
};

}  // namespace velmo
