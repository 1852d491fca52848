/*
 * Keeps the monitor's labels in one table per memory space and answers lookups in both directions.
 * Each label is a node in a list of names, and a hashed chain points at the same node for searches
 * by address. New nodes go to the front of both, so the first match is the newest label. The
 * public functions first turn the given memory space into a concrete one and check it before
 * indexing a table.
 */
#include "monitor/mon_labels.h"

#include <array>
#include <cstring>
#include <list>
#include <string>

#include "monitor/mon_operand.h"
#include "monitor/mon_register.h"

namespace {

struct label_node {
    std::string name;
    uint16_t address;
};

// A node per label in the name list (newest first); each address chain
// points at the nodes of its addresses, newest first.
struct label_table {
    // Owns the nodes. A std::list keeps elements at a fixed place in memory while others come and
    // go, which the pointers in the chains rely on.
    std::list<label_node> names;
    std::array<std::list<const label_node *>, 256> chains;
};

struct labels_state {
    // Indexed directly by memory space number, hence the extra element for the last one.
    label_table tables[MON_SPACE_LAST_CPU + 1];
};
labels_state st;

bool valid_space(int memspace)
{
    return memspace >= MON_SPACE_COMPUTER && memspace <= MON_SPACE_LAST_CPU;
}

std::list<const label_node *> &chain_of(label_table &table, uint16_t address)
{
    return table.chains[address % 255];
}

const label_node *find_name(const label_table &table, const char *name)
{
    for (const label_node &node : table.names) {
        if (node.name == name) {
            return &node;
        }
    }
    return nullptr;
}

}  // namespace

void mon_add_name_to_symbol_table(mon_address address, const char *name)
{
    if (std::strcmp(name, ".PC") == 0) {
        mon_out("Error: .PC is a reserved label.\n");
        return;
    }
    const int memspace = mon_concrete_space(mon_addr_memspace(address));
    if (!valid_space(memspace)) {
        return;
    }
    label_table &table = st.tables[memspace];
    const uint16_t location = mon_addr_location(address);
    const label_node *existing = find_name(table, name);
    // Silent when the newest label of this name is already at this address. With foo at $1000,
    // adding bar there warns, while adding foo there again does not.
    if (mon_symbol_table_lookup_name(memspace, location) != nullptr &&
        (existing == nullptr || existing->address != location)) {
        mon_out("Warning: label(s) for address $%04x already exist.\n", location);
    }
    if (existing != nullptr && existing->address != location) {
        mon_out("Changing address of label %s from $%04x to $%04x\n", name, existing->address,
                location);
    }
    // An older label of the same name stays. After foo at $1000 and then foo at $2000, the name
    // gives $2000, address $1000 still shows foo, and deleting foo once brings $1000 back.
    table.names.push_front({name, location});
    chain_of(table, location).push_front(&table.names.front());
}

void mon_remove_name_from_symbol_table(int memspace, const char *name)
{
    memspace = mon_concrete_space(memspace);
    const label_node *node = nullptr;
    // ".PC" names no label of the table: it cannot be removed.
    if (valid_space(memspace) && std::strcmp(name, ".PC") != 0) {
        node = find_name(st.tables[memspace], name);
    }
    if (node == nullptr) {
        mon_out("Symbol %s not found.\n", name);
        return;
    }
    label_table &table = st.tables[memspace];
    // The chain entry goes first, because finding the chain reads the node that the next statement
    // destroys.
    chain_of(table, node->address).remove(node);
    // Compares node identity rather than names, so older labels of the same name survive.
    table.names.remove_if([node](const label_node &n) { return &n == node; });
}

const char *mon_symbol_table_lookup_name(int memspace, uint16_t address)
{
    memspace = mon_concrete_space(memspace);
    if (!valid_space(memspace)) {
        return nullptr;
    }
    // Different addresses can share a chain, so each node's own address is compared. The returned
    // text belongs to the node and is valid only until that label is removed or the table is
    // reset.
    for (const label_node *node : chain_of(st.tables[memspace], address)) {
        if (node->address == address) {
            return node->name.c_str();
        }
    }
    return nullptr;
}

int mon_symbol_table_lookup_addr(int memspace, const char *name)
{
    memspace = mon_concrete_space(memspace);
    // Answered from the register at each call, so the value follows the program counter.
    if (std::strcmp(name, ".PC") == 0) {
        return static_cast<int>(mon_register_get_val(memspace, MON_REG_PC));
    }
    if (!valid_space(memspace)) {
        return -1;
    }
    const label_node *node = find_name(st.tables[memspace], name);
    // -1 lies outside the 16-bit range and so cannot be mistaken for an address.
    return node != nullptr ? node->address : -1;
}

void mon_print_symbol_table(int memspace)
{
    memspace = mon_concrete_space(memspace);
    if (!valid_space(memspace)) {
        return;
    }
    for (const label_node &node : st.tables[memspace].names) {
        mon_out("$%04x %s\n", node.address, node.name.c_str());
    }
}

void mon_save_symbol_table(int memspace, const char *name)
{
    memspace = mon_concrete_space(memspace);
    FILE *f = mon_outside_get().open_file(name, "w");
    if (f == nullptr) {
        mon_out("Saving for `%s' failed.\n", name);
        return;
    }
    mon_out("Saving symbol table to `%s'...\n", name);
    if (valid_space(memspace)) {
        for (const label_node &node : st.tables[memspace].names) {
            std::fprintf(f, "al %s:%04x %s\n", mon_memspace_prompt(memspace), node.address,
                         node.name.c_str());
        }
    }
    std::fclose(f);
}

void mon_labels_reset() { st = {}; }
