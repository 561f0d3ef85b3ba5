// The catalog's writes and meta reads on one connection; callers wrap them
// in a savepoint.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/sqlite.hpp"
#include "catalog/types.hpp"

namespace lanto::catalog {

// Writes titles with their index rows; statements are prepared once per batch.
class Writer {
 public:
  static Result<Writer> prepare(sql::Db& db);
  // Replaces the title's row (a new rowid) and its name index row.
  Outcome upsert(const Title& t);
  // Removes the title and its index row; an unknown id is no error.
  Outcome remove(const std::string& id);

 private:
  Writer(sql::Db& db, sql::Stmt fts_del, sql::Stmt ins, sql::Stmt fts_ins, sql::Stmt del)
      : db_(db),
        fts_del_(std::move(fts_del)),
        ins_(std::move(ins)),
        fts_ins_(std::move(fts_ins)),
        del_(std::move(del)) {}
  sql::Db& db_;
  sql::Stmt fts_del_, ins_, fts_ins_, del_;
};

// Replaces every shelf, positions counted from 0.
Outcome set_shelves(sql::Db& db, const std::vector<Shelf>& shelves);
Outcome set_meta(sql::Db& db, const std::vector<std::pair<std::string, std::string>>& pairs);
// One meta value; "" when absent.
std::string meta(sql::Db& db, const std::string& key);

// The genre list as stored: names joined with ",".
std::string join_genres(const std::vector<std::string>& genres);

}  // namespace lanto::catalog
