// What the server holds: database and table names, a table's columns.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qb::db {

class Connection;

// The names the server lists (databases, or the tables of the current database), in the
// server's order; pump runs after each row. False when the listing failed.
bool fetch_database_names(Connection* c, std::vector<std::string>& names,
                          const std::function<void()>& pump = {});
bool fetch_table_names(Connection* c, std::vector<std::string>& names,
                       const std::function<void()>& pump = {});

// One row of "describe `table`".
struct DescribedColumn {
    std::string name, type, extra;
};
// The columns of a table of the current database; false when it cannot be described.
bool describe_table(Connection* c, const std::string& table, std::vector<DescribedColumn>& out);

// The columns of a table's primary key in key order ("show keys from " + table: the name as
// the caller writes it in its other statements); empty when it has none or cannot be read.
std::vector<std::string> primary_key_columns(Connection* c, const std::string& table);

class ResultSet;

// Reading a table in primary key order so that a read cut off (a lost server) can ask another
// server for exactly the rows after the last one it had. The key of each row is read exactly:
// text keys as utf8mb4 bytes in columns of their own after "*", since a GBK connection turns
// the characters GBK lacks into "?"; numbers, times and bytes as the table gives them.
class KeyOrder {
  public:
    // No order: the rows as the table gives them.
    KeyOrder() = default;
    // Empty (no key, or the table cannot be read) when the table has no primary key.
    KeyOrder(Connection* c, const std::string& table);
    bool empty() const { return key_.empty(); }
    // What "select " takes: "*" and the text keys' own columns.
    std::string select_list() const;
    size_t added_columns() const;
    // " order by `a`, `b`", or nothing without a key.
    std::string order_by() const;
    // Where the current row of a result of select_list stands: kept for after().
    void remember(ResultSet& row);
    // " where ..." for the rows after the remembered one; nothing before the first.
    std::string after() const;

  private:
    std::vector<std::string> key_;
    std::vector<bool> text_;         // read through a utf8mb4 column of its own
    unsigned columns_ = 0;           // the table's columns: the text keys' own come after them
    std::vector<std::string> last_;  // the remembered row's key, as literals
};

}  // namespace qb::db
