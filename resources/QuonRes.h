// The binary interface of the resource library: a table of numbered message texts, sorted by
// number, reached through the one exported function getQuonReshInstance. The foundation
// library loads the resource library at run time and looks texts up in this table.
#pragma once

#include <cstdint>

extern "C" {

/// One numbered text.
struct QuonResEntry {
    int32_t number;
    const char* text;
};

/// The whole string table, entries in ascending number order.
struct QuonResTable {
    uint32_t count;
    const QuonResEntry* entries;
};

/// The resource module's handle: its string table.
const QuonResTable* getQuonReshInstance(void);
}
