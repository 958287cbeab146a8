/*
 * Keeps the registered commands sorted by order, equal ones in registration order. The table is
 * created on first use, so static initialisers may register from any file.
 */
#include "cli/registry.h"

#include <algorithm>

namespace tovane::cli {

namespace {
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}
}  // namespace

bool RegisterCommand(Command command) {
    auto& table = Table();
    table.push_back(std::move(command));
    std::stable_sort(table.begin(), table.end(), [](const Command& a, const Command& b) { return a.order < b.order; });
    return true;
}

const std::vector<Command>& Commands() { return Table(); }

}  // namespace tovane::cli
