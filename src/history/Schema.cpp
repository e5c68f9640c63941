#include "history/Schema.h"

#include "history/Database.h"
#include "history/HtmlText.h"

#include <sqlite3.h>

namespace korvex::history {

const char kSchemaVersion1[] = R"sql(
CREATE TABLE lines(
  id INTEGER PRIMARY KEY,
  kind INTEGER NOT NULL,
  conv TEXT NOT NULL COLLATE NOCASE,
  sender TEXT NOT NULL,
  at INTEGER NOT NULL,
  outgoing INTEGER NOT NULL DEFAULT 0,
  html BLOB NOT NULL);
CREATE INDEX lines_conv ON lines(kind, conv, id);
PRAGMA user_version = 1;
)sql";

namespace {

// What version 2 adds to version 1. The index keeps the reduced text only (external content): the text is
// stored once, in lines. Prefixes of two and three characters are indexed so that a search for the start of
// a word does not scan every term.
const char kFrom1To2[] = R"sql(
ALTER TABLE lines ADD COLUMN grp TEXT NOT NULL DEFAULT '';
ALTER TABLE lines ADD COLUMN state INTEGER NOT NULL DEFAULT 0;
ALTER TABLE lines ADD COLUMN text TEXT NOT NULL DEFAULT '';
ALTER TABLE lines ADD COLUMN pictures TEXT NOT NULL DEFAULT '';
)sql";

// The index and the list of conversations, made once the lines have their text.
const char kIndex2[] = R"sql(
CREATE INDEX lines_at ON lines(at);
CREATE VIRTUAL TABLE lines_fts USING fts5(text, content='lines', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='2 3');
CREATE TRIGGER lines_ai AFTER INSERT ON lines BEGIN
  INSERT INTO lines_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER lines_ad AFTER DELETE ON lines BEGIN
  INSERT INTO lines_fts(lines_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER lines_au AFTER UPDATE OF text ON lines BEGIN
  INSERT INTO lines_fts(lines_fts, rowid, text) VALUES ('delete', old.id, old.text);
  INSERT INTO lines_fts(rowid, text) VALUES (new.id, new.text);
END;
CREATE TABLE conversations(
  kind INTEGER NOT NULL,
  conv TEXT NOT NULL COLLATE NOCASE,
  grp TEXT NOT NULL DEFAULT '',
  last_id INTEGER NOT NULL,
  PRIMARY KEY (kind, conv)) WITHOUT ROWID;
)sql";

// Version 1 lines get their reduced text and pictures.
bool fillText(sqlite3* db) {
    Statement read(db, "SELECT id, html FROM lines");
    Statement write(db, "UPDATE lines SET text = ?2, pictures = ?3 WHERE id = ?1");
    if (!read.ok() || !write.ok()) return false;
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) {
        const QByteArray html = read.blob(1);
        write.reset();
        write.bind(1, read.integer(0));
        write.bindText(2, plainTextOfHtml(html));
        write.bindText(3, pictureSources(html).join(u'\n'));
        if (write.step() != SQLITE_DONE) return false;
    }
    return rc == SQLITE_DONE;
}

bool run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

bool migrate(sqlite3* db, int fromVersion) {
    if (fromVersion == kSchemaVersion) return true;
    if (fromVersion < 0 || fromVersion > kSchemaVersion) return false;
    if (!run(db, "BEGIN IMMEDIATE")) return false;
    bool ok = fromVersion > 0 || run(db, kSchemaVersion1);
    ok = ok && run(db, kFrom1To2);
    // The text is filled before the index and its triggers exist; the index is then built once.
    if (fromVersion == 1) ok = ok && fillText(db);
    ok = ok && run(db, kIndex2);
    if (fromVersion == 1)
        ok = ok && run(db, "INSERT INTO lines_fts(lines_fts) VALUES ('rebuild');"
                           "INSERT INTO conversations(kind, conv, last_id) "
                           "SELECT kind, conv, max(id) FROM lines GROUP BY kind, conv");
    ok = ok && run(db, "PRAGMA user_version = 2");
    run(db, ok ? "COMMIT" : "ROLLBACK");
    return ok;
}

} // namespace korvex::history
