// The connection protocol of the stores on SQLite: WAL journal with
// synchronous=NORMAL (a rollback journal on a network file system), a busy
// wait for other processes, persistent statements, and no silent
// re-creation or repair of a file that is not sound or not the user's own.
#include "platform/sqlite/SqliteConnection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/sqlite/SqliteFileSystem.h"
#include "platform/sqlite/SqliteFiles.h"
#include "platform/xdg/XdgPaths.h"

namespace velmo {

SqliteError SqliteErrorFor(int result) {
  switch (result & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return SqliteError::kNone;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
    case SQLITE_PROTOCOL:
      return SqliteError::kUnavailable;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_ERROR:  // a database without the store's tables
      return SqliteError::kDamaged;
    default:
      return SqliteError::kFailed;
  }
}

SqliteError SqliteConnection::Connect(const std::string& path, bool create) {
  if (transactions_ > 0) return SqliteError::kNone;  // the transaction lives on this connection
  if (path.empty()) return SqliteError::kFailed;
  struct stat seen {};
  if (lstat(path.c_str(), &seen) != 0) {
    if (errno != ENOENT) return SqliteError::kFailed;
    if (!create) return SqliteError::kNoFile;
    // A new file holds its journal mode and the schema's version from its
    // first moment, as every file under the name must.
    std::string script = schema_.create;
    if (schema_.version != 0) script += ";PRAGMA user_version=" + std::to_string(schema_.version);
    if (!CreateDatabaseFile(path, script.c_str(), schema_.pageSize) ||
        lstat(path.c_str(), &seen) != 0) {
      return SqliteError::kFailed;
    }
  }
  // lstat follows the links on the way to the file, as the open did. The
  // file is still the user's own as the open found it: the user the open
  // checked it for, with no syscall to ask again at every operation.
  if (db_ != nullptr && path == path_ && seen.st_dev == device_ && seen.st_ino == inode_ &&
      IsStoreFileOf(seen, owner_)) {
    return SqliteError::kNone;
  }
  Close();
  const SqliteError error = Open(path);
  if (error != SqliteError::kNone) Close();
  return error;
}

// Opens `path`, which must be a whole SQLite file of the user's own in a
// private folder of the user's.
SqliteError SqliteConnection::Open(const std::string& path) {
  // The folder is checked at every open, not only when the file is made:
  // one that another user may write to could swap the file under its name.
  // SQLite opened with SQLITE_OPEN_NOFOLLOW refuses a link anywhere in the
  // path, so the file is opened in the folder that is really used, links on
  // the way to it followed; only a link as the file itself is refused.
  const std::size_t slash = path.rfind('/');
  const std::string folder = RealPrivateFolder(path.substr(0, slash), 1);
  if (folder.empty()) return SqliteError::kFailed;
  const std::string file = folder + path.substr(slash);
  struct stat info {};
  bool network = false;
  if (const SqliteError error = CheckFile(file, &info, &network); error != SqliteError::kNone) {
    return error;
  }

  const int opened =
      sqlite3_open_v2(file.c_str(), &db_,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (opened != SQLITE_OK) return SqliteErrorFor(opened);
  sqlite3_busy_handler(db_, &SqliteConnection::WaitForLock, this);
  if (const SqliteError error = ChooseJournal(network); error != SqliteError::kNone) return error;
  static constexpr const char* kControls[kControlCount] = {"BEGIN", "BEGIN IMMEDIATE", "COMMIT",
                                                           "ROLLBACK", "PRAGMA data_version"};
  for (std::size_t i = 0; i < kControlCount; ++i) {
    const int prepared = sqlite3_prepare_v3(db_, kControls[i], -1, SQLITE_PREPARE_PERSISTENT,
                                            &controls_[i], nullptr);
    if (prepared != SQLITE_OK) return SqliteErrorFor(prepared);
  }
  if (const SqliteError error = Upgrade(); error != SqliteError::kNone) return error;
  statements_.assign(schema_.statementCount, nullptr);
  for (std::size_t i = 0; i < schema_.statementCount; ++i) {
    // Preparing reads the schema, which waits for a lock that another
    // process holds; any other failure means the file is not this store.
    const int prepared = sqlite3_prepare_v3(db_, schema_.statements[i], -1,
                                            SQLITE_PREPARE_PERSISTENT, &statements_[i], nullptr);
    if (prepared != SQLITE_OK) return SqliteErrorFor(prepared);
  }
  // By now SQLite has opened the file by its name, and its "-wal" and
  // "-shm" files: the name must still be the file checked above, and the
  // files SQLite made beside it the user's own (SQLite gives them the
  // database's mode and owner). Only the user can change the names in the
  // private folder meanwhile.
  struct stat now {};
  if (lstat(file.c_str(), &now) != 0 || now.st_dev != info.st_dev || now.st_ino != info.st_ino ||
      !AreOwnJournalFiles(file)) {
    return SqliteError::kFailed;
  }
  path_ = path;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  owner_ = info.st_uid;  // the effective user's, as CheckFile found
  return SqliteError::kNone;
}

// Checks the store file `file` and the journal files beside it before
// SQLite opens them, on a descriptor that neither follows a link nor waits
// for a FIFO's writer: SQLite would lay the frames still in a "-wal" file
// over a file that another program replaced, and would play a "-journal"
// found beside it back into the file. The descriptor is closed before SQLite
// opens the file, since closing any descriptor of a file drops every POSIX
// lock the process holds on it, SQLite's included. Fills in what the file is
// and whether it lies on a network file system.
SqliteError SqliteConnection::CheckFile(const std::string& file, struct stat* info, bool* network) {
  const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return errno == ELOOP || errno == ENXIO ? SqliteError::kDamaged : SqliteError::kFailed;
  }
  SqliteError error = SqliteError::kNone;
  if (fstat(fd, info) != 0) {
    error = SqliteError::kFailed;
  } else if (!S_ISREG(info->st_mode)) {
    error = SqliteError::kDamaged;
  } else if (!IsOwnStoreFile(*info) || !AreOwnJournalFiles(file)) {
    error = SqliteError::kFailed;  // and nothing of it is read
  } else if (!IsWholeDatabaseFile(fd)) {
    error = SqliteError::kDamaged;
  }
  *network = IsOnNetworkFileSystem(fd);
  close(fd);
  return error;
}

// WAL with synchronous=NORMAL keeps every commit atomic and survives a
// killed process; only a power loss can drop the latest commits. WAL needs
// memory that only the processes of one host share, so on a network file
// system the store keeps a rollback journal, which SQLite deletes after each
// transaction; a rollback journal needs synchronous=FULL for the same
// promise (https://www.sqlite.org/pragma.html#pragma_synchronous). A WAL
// file there is turned into one of a rollback journal while no other
// connection has it open; until then it is busy.
SqliteError SqliteConnection::ChooseJournal(bool network) {
  sqlite3_stmt* query = nullptr;
  int result = sqlite3_prepare_v2(
      db_, network ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode", -1, &query, nullptr);
  bool wal = false;
  if (result == SQLITE_OK) {
    result = sqlite3_step(query);
    if (result == SQLITE_ROW) {
      const unsigned char* mode = sqlite3_column_text(query, 0);
      wal = mode != nullptr && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
      result = SQLITE_OK;
    }
  }
  sqlite3_finalize(query);
  if (result != SQLITE_OK) return SqliteErrorFor(result);
  if (network && wal) return SqliteError::kUnavailable;
  wal_ = wal;
  if (wal) {
    if (const int result = IntegerPragma("PRAGMA page_size", &pageSize_); result != SQLITE_OK)
      return SqliteErrorFor(result);
    sqlite3_wal_hook(db_, &SqliteConnection::Checkpoint, this);
  }
  return Exec(wal ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
}

// Replaces SQLite's automatic checkpoint, which is a passive one: while other
// processes keep writing, a passive checkpoint never catches up with the last
// commit, so the WAL file is never started again from its beginning, grows
// past the threshold and stays there, and every later commit runs another
// checkpoint with its syncs (with two processes taking sequence numbers, 4 in
// 10 commits synced). A RESTART checkpoint holds off the writers, waiting as
// for any lock, until it has copied every frame, so that the next commit
// starts the WAL anew: one checkpoint per kCheckpointBytes of pages
// committed, however many processes write. One that cannot finish now is
// tried again at the next commit. The threshold is in bytes, not SQLite's
// 1000 pages, so that a store of small pages syncs as seldom as one of
// SQLite's default pages: a checkpoint's syncs cost about as much for 1000
// small pages as for 1000 large ones.
int SqliteConnection::Checkpoint(void* self, sqlite3* db, const char* name, int frames) {
  const auto* connection = static_cast<SqliteConnection*>(self);
  if (int64_t{frames} * connection->pageSize_ >= kCheckpointBytes) {
    sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
  }
  return SQLITE_OK;
}

// Brings a file of an older schema to the current one, in one transaction,
// keeping every row. Every process of the user shares the file, so the
// version is read again once the transaction holds the write lock. A file
// of a newer version is used as it is; one that cannot be brought up to date
// now (read-only, busy) is not damaged, and its error says so.
SqliteError SqliteConnection::Upgrade() {
  if (schema_.version == 0) return SqliteError::kNone;
  int found = 0;
  int result = IntegerPragma("PRAGMA user_version", &found);
  if (result != SQLITE_OK || found >= schema_.version) return SqliteErrorFor(result);
  Transaction transaction(*this, Transaction::Kind::kWrite);
  if (transaction.begun() != SqliteError::kNone) return transaction.begun();
  result = IntegerPragma("PRAGMA user_version", &found);
  if (result != SQLITE_OK) return SqliteErrorFor(result);
  for (std::size_t i = 0; i < schema_.upgradeCount; ++i) {
    if (schema_.upgrades[i].from != found) continue;
    if (const SqliteError error = Exec(schema_.upgrades[i].sql); error != SqliteError::kNone) {
      return error;
    }
    const std::string version = "PRAGMA user_version=" + std::to_string(schema_.version);
    if (const SqliteError error = Exec(version.c_str()); error != SqliteError::kNone) return error;
  }
  return transaction.Commit();
}

int SqliteConnection::IntegerPragma(const char* pragma, int* value) {
  sqlite3_stmt* query = nullptr;
  int result = sqlite3_prepare_v2(db_, pragma, -1, &query, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(query);
    if (result == SQLITE_ROW) {
      *value = sqlite3_column_int(query, 0);
      result = SQLITE_OK;
    }
  }
  sqlite3_finalize(query);
  return result;
}

SqliteError SqliteConnection::Exec(const char* sql) {
  return SqliteErrorFor(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

SqliteError SqliteConnection::Run(Control control) {
  sqlite3_stmt* statement = controls_[control];
  if (statement == nullptr) return SqliteError::kFailed;  // no open connection
  const int stepped = sqlite3_step(statement);
  sqlite3_reset(statement);
  return SqliteErrorFor(stepped);
}

void SqliteConnection::Close() {
  for (sqlite3_stmt* statement : statements_) sqlite3_finalize(statement);
  std::vector<sqlite3_stmt*>().swap(statements_);
  for (sqlite3_stmt*& control : controls_) {
    sqlite3_finalize(control);
    control = nullptr;
  }
  // With every statement finalised, the close cannot be deferred: it ends
  // any transaction still open, and the last connection of all processes
  // checkpoints the journal and removes it.
  sqlite3_close(db_);
  db_ = nullptr;
  walIndex_ = nullptr;
  marked_ = false;
  wal_ = false;
  std::string().swap(path_);
  transactions_ = 0;
  ++closes_;
}

SqliteConnection::Statement SqliteConnection::Use(std::size_t index) {
  return Statement(statements_[index]);
}

void SqliteConnection::WaitForLocks(bool wait) { waitForLocks_ = wait; }

// Waits for another connection's lock, up to kBusyTimeoutMs from the first
// failed attempt. The stores' write transactions hold the lock for 15-30 us,
// far less than the shortest sleep (nanosleep's 50 us of timer slack come on
// top of any pause): for its first kSpinMicros the waiter only yields its
// core and tries again, so that it takes the lock soon after the holder's
// commit, and a holder waiting for a core gets one. Only then does it sleep,
// 20 us at first, twice as long every kSleepsPerStep sleeps, at most 1 ms, so
// that a lock held for long costs a waiter about 1000 wake-ups a second.
// SQLite's own timeout handler sleeps 1 ms at first and up to 100 ms later;
// with 8 processes taking sequence numbers a step took 5.4 times its cost
// alone with sleeps from the start, 3.2 times with the yields first.
int SqliteConnection::WaitForLock(void* self, int attempts) {
  auto* connection = static_cast<SqliteConnection*>(self);
  if (!connection->waitForLocks_) return 0;
  const auto now = std::chrono::steady_clock::now();
  if (attempts == 0) {
    connection->waitDeadline_ = now + std::chrono::milliseconds(kBusyTimeoutMs);
    connection->spinEnd_ = now + std::chrono::microseconds(kSpinMicros);
    connection->sleeps_ = 0;
  } else if (now >= connection->waitDeadline_) {
    return 0;
  }
  if (now < connection->spinEnd_) {
    sched_yield();
    return 1;
  }
  constexpr long kFirstSleepMicros = 20;
  constexpr int kSleepsPerStep = 4;
  const int doublings = std::min(connection->sleeps_++ / kSleepsPerStep, 6);
  const long micros = std::min(kFirstSleepMicros << doublings, 1000L);
  const timespec pause{0, micros * 1000};
  nanosleep(&pause, nullptr);
  return 1;
}

SqliteError SqliteConnection::DataVersion(int64_t* version) {
  sqlite3_stmt* statement = controls_[kDataVersion];
  if (statement == nullptr) return SqliteError::kFailed;
  const int stepped = sqlite3_step(statement);
  if (stepped == SQLITE_ROW) *version = sqlite3_column_int64(statement, 0);
  sqlite3_reset(statement);
  return stepped == SQLITE_ROW ? SqliteError::kNone : SqliteErrorFor(stepped);
}

void SqliteConnection::MarkCommits() {
  marked_ = false;
  // Only a connection in WAL mode has a wal-index: asked for one in another
  // mode, SQLite's VFS would create a "-shm" file beside a file that has none.
  if (!wal_) return;
  if (walIndex_ == nullptr) {
    // The wal-index is mapped by the connection's first read in WAL mode and
    // stays mapped, at one place, until the connection closes; a look that
    // finds it not mapped yet maps nothing.
    sqlite3_file* file = nullptr;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        file == nullptr || file->pMethods == nullptr || file->pMethods->iVersion < 2 ||
        file->pMethods->xShmMap == nullptr) {
      return;
    }
    void volatile* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || region == nullptr) {
      return;
    }
    walIndex_ = static_cast<const volatile unsigned char*>(region);
  }
  for (std::size_t i = 0; i < kWalIndexHeaderSize; ++i) markedHeader_[i] = walIndex_[i];
  marked_ = true;
}

bool SqliteConnection::SeesNoCommitSinceMark() const {
  if (!marked_ || walIndex_ == nullptr) return false;
  // A commit writes the second copy, then the first: both as noted, and
  // the header is the noted one. The copies are read in that order, with the
  // barrier SQLite itself puts between them (sqlite3MemoryBarrier).
  for (std::size_t i = 0; i < kWalIndexHeaderSize; ++i) {
    if (walIndex_[i] != markedHeader_[i]) return false;
  }
  __sync_synchronize();
  for (std::size_t i = 0; i < kWalIndexHeaderSize; ++i) {
    if (walIndex_[kWalIndexHeaderSize + i] != markedHeader_[i]) return false;
  }
  return true;
}

SqliteConnection::Statement::~Statement() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

void SqliteConnection::Statement::Bound(int result) {
  if (error_ == SqliteError::kNone) error_ = SqliteErrorFor(result);
}

void SqliteConnection::Statement::Text(int index, const std::string& text) {
  Bound(
      sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void SqliteConnection::Statement::Blob(int index, const std::string& bytes) {
  Bound(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
}

void SqliteConnection::Statement::Integer(int index, int64_t value) {
  Bound(sqlite3_bind_int64(statement_, index, value));
}

bool SqliteConnection::Statement::Next() {
  if (done_ || error_ != SqliteError::kNone) return false;
  const int step = sqlite3_step(statement_);
  if (step == SQLITE_ROW) return true;
  done_ = true;
  error_ = SqliteErrorFor(step);
  return false;
}

SqliteError SqliteConnection::Statement::Run() {
  while (Next()) {
  }
  return error_;
}

SqliteConnection::Statement::Kind SqliteConnection::Statement::ColumnKind(int column) {
  switch (sqlite3_column_type(statement_, column)) {
    case SQLITE_INTEGER:
      return Kind::kInteger;
    case SQLITE_FLOAT:
      return Kind::kFloat;
    case SQLITE_TEXT:
      return Kind::kText;
    case SQLITE_BLOB:
      return Kind::kBlob;
    default:
      return Kind::kNull;
  }
}

std::string SqliteConnection::Statement::ColumnText(int column) {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return text == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::string SqliteConnection::Statement::ColumnBytes(int column) {
  const void* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes == nullptr
             ? std::string()
             : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

int64_t SqliteConnection::Statement::ColumnInteger(int column) {
  return sqlite3_column_int64(statement_, column);
}

SqliteConnection::Transaction::Transaction(SqliteConnection& connection, Kind kind)
    : connection_(connection),
      begun_(connection.Run(kind == Kind::kWrite ? kBeginImmediate : kBegin)),
      connectionCloses_(connection.closes_) {
  open_ = begun_ == SqliteError::kNone;
  if (open_) ++connection_.transactions_;
}

SqliteConnection::Transaction::~Transaction() {
  if (open_) End(kRollback);
}

SqliteError SqliteConnection::Transaction::Commit() {
  if (!open_) return SqliteError::kFailed;
  if (connection_.closes_ != connectionCloses_) {
    open_ = false;  // the close ended it, and kept none of it
    return SqliteError::kFailed;
  }
  const SqliteError committed = connection_.Run(kCommit);
  // A failed COMMIT may leave the transaction open (SQLITE_BUSY); none of
  // it is kept.
  if (committed != SqliteError::kNone && sqlite3_get_autocommit(connection_.db_) == 0) {
    connection_.Run(kRollback);
  }
  End(kControlCount);
  return committed;
}

// `control` ends the transaction if it is still open; kControlCount for none.
void SqliteConnection::Transaction::End(Control control) {
  open_ = false;
  // A connection closed meanwhile (at exit) ended the transaction itself.
  if (connection_.closes_ != connectionCloses_) return;
  if (control != kControlCount && sqlite3_get_autocommit(connection_.db_) == 0) {
    connection_.Run(control);
  }
  --connection_.transactions_;
}

}  // namespace velmo
