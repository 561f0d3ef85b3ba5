#include "catalog/fts_tokens.hpp"

#include <sqlite3.h>

namespace lanto::catalog {

namespace {

// The FTS5 extension's interface of this connection (SQLite's documented way
// to reach it: a pointer handed out by "SELECT fts5(?)").
fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  return api;
}

int add_token(void* out, int flags, const char* token, int len, int, int) {
  // Colocated tokens are synonyms; the default tokenizer makes none.
  if (!(flags & FTS5_TOKEN_COLOCATED))
    static_cast<std::vector<std::string>*>(out)->emplace_back(token, static_cast<size_t>(len));
  return SQLITE_OK;
}

}  // namespace

Result<std::vector<std::vector<std::string>>> fts_tokens(sql::Db& db,
                                                         const std::vector<std::string_view>& texts,
                                                         bool query) {
  fts5_api* api = fts5_of(db.handle());
  if (!api) return fail("the full-text extension is not available");
  void* user = nullptr;
  fts5_tokenizer tok{};
  // The catalog's table uses the default tokenizer.
  if (api->xFindTokenizer(api, "unicode61", &user, &tok) != SQLITE_OK)
    return fail("the full-text tokenizer is not available");
  Fts5Tokenizer* inst = nullptr;
  if (tok.xCreate(user, nullptr, 0, &inst) != SQLITE_OK) return fail("starting the tokenizer");
  std::vector<std::vector<std::string>> out(texts.size());
  int rc = SQLITE_OK;
  for (size_t i = 0; i < texts.size() && rc == SQLITE_OK; ++i) {
    rc = tok.xTokenize(inst, &out[i], query ? FTS5_TOKENIZE_QUERY : FTS5_TOKENIZE_DOCUMENT,
                       texts[i].data(), static_cast<int>(texts[i].size()), add_token);
  }
  tok.xDelete(inst);
  if (rc != SQLITE_OK) return fail("tokenizing a name");
  return out;
}

}  // namespace lanto::catalog
