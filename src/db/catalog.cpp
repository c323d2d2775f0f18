/*
 * Reads server listings and table descriptions through the connection's statement and result
 * calls, and builds a helper for reading a table in primary key order. Each reader runs one
 * statement, takes its buffered result with take_result and copies fields row by row into the
 * caller's vector. KeyOrder is built once per table from its primary key and a zero-row probe of
 * the table. select_list and order_by then shape the select, remember records the key of each row
 * read, and after turns the last recorded key into the condition that resumes past it.
 */
#include "db/catalog.h"

#include <algorithm>

#include "db/connection.h"
#include "db/statements.h"

namespace qb::db {

namespace {

// listed is the outcome of the listing statement the caller has already run, so a failed statement
// returns false without touching names; only column 0 of each row is read.
bool fetch_first_column(Connection* c, bool listed, std::vector<std::string>& names,
                        const std::function<void()>& pump) {
    if (!listed) return false;
    auto rows = take_result(c);
    if (!rows) return false;
    // Cleared only once a result is in hand, so a failed listing leaves the caller's earlier names
    // as they were.
    names.clear();
    for (uint64_t i = 0; i < rows->row_count(); ++i) {
        rows->move_to_row(i);
        std::string name;
        rows->read_field(0u, name);
        names.push_back(name);
        if (pump) pump();
    }
    return true;
}

}  // namespace

bool fetch_database_names(Connection* c, std::vector<std::string>& names,
                          const std::function<void()>& pump) {
    return fetch_first_column(c, list_databases(c), names, pump);
}

bool fetch_table_names(Connection* c, std::vector<std::string>& names,
                       const std::function<void()>& pump) {
    return fetch_first_column(c, list_tables(c), names, pump);
}

// Fields are read by the names describe gives them, so the order of describe's columns does not
// matter.
bool describe_table(Connection* c, const std::string& table, std::vector<DescribedColumn>& out) {
    // The name goes in as typed, as the other statements of the window send it.
    if (!execute_sql(c, "describe `" + table + "`;")) return false;
    auto rows = take_result(c);
    if (!rows) return false;
    out.clear();
    for (uint64_t i = 0; i < rows->row_count(); ++i) {
        rows->move_to_row(i);
        DescribedColumn column;
        rows->read_field("Field", column.name);
        rows->read_field("Type", column.type);
        rows->read_field("Extra", column.extra);
        out.push_back(column);
    }
    return true;
}

std::vector<std::string> primary_key_columns(Connection* c, const std::string& table) {
    std::vector<std::string> key;
    // The primary key columns come in the order the server lists them; the loop ends when
    // move_to_row refuses a row past the count, and a missing result gives an empty key.
    if (!execute_sql(c, "show keys from " + table + " where Key_name = 'PRIMARY'")) return key;
    auto rows = take_result(c);
    for (uint64_t i = 0; rows && rows->move_to_row(i); ++i) {
        std::string name;
        rows->read_field("Column_name", name);
        key.push_back(name);
    }
    return key;
}

KeyOrder::KeyOrder(Connection* c, const std::string& table) {
    std::vector<std::string> key = primary_key_columns(c, table);
    // Any early return leaves key_ empty, so empty() reports no order; "limit 0" gives the table's
    // column metadata without any rows.
    if (key.empty() || !execute_sql(c, "select * from " + table + " limit 0")) return;
    auto probe = take_result(c);
    if (!probe) return;
    for (const std::string& name : key) {
        const int at = probe->column_index(name);
        // A key column the probe does not name gives up before key_ is set, so the table is read
        // without order.
        if (at < 0) return;
        text_.push_back(probe->is_text(static_cast<unsigned>(at)));
    }
    // Set only once every key column was found; select_list places the text keys' own columns from
    // this position on.
    columns_ = probe->field_count();
    key_ = std::move(key);
}

// A text key is converted to utf8mb4 and cast to binary, so its column comes back as raw bytes
// whatever the connection's character set; a key of (id INT, name VARCHAR) gives "*" plus one such
// column for name.
std::string KeyOrder::select_list() const {
    std::string list = "*";
    for (size_t k = 0; k < key_.size(); ++k)
        if (text_[k])
            list += ", cast(convert(" + quote_identifier(key_[k]) + " using utf8mb4) as binary)";
    return list;
}

size_t KeyOrder::added_columns() const {
    // Equals the number of columns select_list appends: one per text key.
    return static_cast<size_t>(std::count(text_.begin(), text_.end(), true));
}

std::string KeyOrder::order_by() const {
    std::string order;
    for (const std::string& name : key_)
        order += (order.empty() ? " order by " : ", ") + quote_identifier(name);
    return order;
}

// Text keys are read from their own columns starting at columns_, in the order select_list added
// them; other keys from their column by name; with 5 table columns and key (a text, b int, c
// text), a comes from 5, c from 6, b from column_index("b").
void KeyOrder::remember(ResultSet& row) {
    last_.clear();
    unsigned own = columns_;
    for (size_t k = 0; k < key_.size(); ++k)
        last_.push_back(text_[k]
                            ? row.sql_literal(own++, "_utf8mb4 ")
                            : row.sql_literal(static_cast<unsigned>(row.column_index(key_[k]))));
}

// Key (a, b) remembered as (1, 2) gives " where (a > 1) or (a = 1 and b > 2)": each step adds the
// equalities of the earlier columns before its own "greater than".
std::string KeyOrder::after() const {
    if (last_.empty()) return {};
    // (a > x) or (a = x and b > y) ...: what the row comparison (a, b) > (x, y) means, in a
    // form every server version reads the same way.
    std::string condition, equal;
    for (size_t k = 0; k < key_.size(); ++k) {
        const std::string name = quote_identifier(key_[k]);
        condition += (k ? " or (" : " where (") + equal + name + " > " + last_[k] + ")";
        equal += name + " = " + last_[k] + " and ";
    }
    return condition;
}

}  // namespace qb::db
