/*
 * Picks the columns that identify a row, builds the select that lists a table's records, and
 * builds the condition that finds one of those records again. identifying_columns reads a column
 * listing with Field, Null and Key values. records_sql appends a binary copy of each identifying
 * column after the columns of select *. record_condition reads those copies back, starting at
 * index shown, so it needs the same identifying list that records_sql used.
 */
#include "manager/row_identity.h"

#include "db/statements.h"

namespace qb::manager {

// Primary-key columns win, all of them in listing order. Without any, the first unique column that
// is NOT NULL is used: with code UNI NO and mail UNI YES, that gives ["code"]. With neither, every
// column is used.
std::vector<std::string> identifying_columns(db::ResultSet& columns) {
    std::vector<std::string> all, primary;
    std::string unique;
    for (uint64_t r = 0; columns.move_to_row(r); ++r) {
        std::string name, null, key;
        columns.read_field("Field", name);
        columns.read_field("Null", null);
        columns.read_field("Key", key);
        all.push_back(name);
        if (key == "PRI") primary.push_back(name);
        if (key == "UNI" && null == "NO" && unique.empty()) unique = name;
    }
    if (!primary.empty()) return primary;
    if (!unique.empty()) return {unique};
    return all;
}

// For table t and identifying [id]: select *, CAST(<id> AS BINARY) from <t>;, with both names
// quoted by quote_identifier.
std::string records_sql(const std::string& table, const std::vector<std::string>& identifying) {
    std::string s = "select *";
    for (const std::string& name : identifying)
        s += ", CAST(" + db::quote_identifier(name) + " AS BINARY)";
    return s + " from " + db::quote_identifier(table) + ";";
}

// The copy of identifying column i sits at index shown + i. A NULL value becomes IS NULL.
// Exact-number columns compare their quoted text, and every other column compares its binary copy
// with a hex literal, so that match is byte for byte. The result ends in LIMIT 1, so it must be
// the last clause of its statement.
std::string record_condition(db::RowStore& rows, uint64_t row, unsigned shown,
                             const std::vector<std::string>& identifying) {
    rows.move_to_row(row);
    std::string condition;
    for (size_t i = 0; i < identifying.size(); ++i) {
        const std::string name = db::quote_identifier(identifying[i]);
        const unsigned stored = shown + static_cast<unsigned>(i);
        if (i) condition += " AND ";
        if (rows.is_null(stored)) {
            condition += name + " IS NULL";
            continue;
        }
        db::Bytes bytes;
        rows.read_field(stored, bytes);
        const int column = rows.column_index(identifying[i]);
        if (column >= 0 && rows.is_exact_number(static_cast<unsigned>(column))) {
            // Quoted even when it reads as a whole number: a bare 5 would also find "05".
            condition += name + " = '" + db::escape_sql_value(bytes.data) + "'";
            continue;
        }
        condition += "CAST(" + name + " AS BINARY) = " + db::hex_literal(bytes.data);
    }
    return condition + "  LIMIT 1";
}

}  // namespace qb::manager
