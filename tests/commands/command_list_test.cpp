// The page's client (web/services/host-commands.ts) and the host's command
// table name the same commands with the same argument keys: the page cannot
// call a name the host lacks, nor send a key no command reads, nor leave out
// one it reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "commands/all_commands.h"
#include "core/json.h"
#include "support/child_process.h"

namespace qv {
namespace {

using KeysByCommand = std::map<std::string, std::vector<std::string>>;

KeysByCommand host_table() {
    const core::CommandTable table = commands::build_command_table();
    KeysByCommand out;
    for (const auto& name : table.names()) {
        auto keys = table.find(name)->keys;
        std::sort(keys.begin(), keys.end());
        out[name] = keys;
    }
    return out;
}

struct PageView {
    KeysByCommand commands;
    std::vector<std::string> problems;
};

PageView page_client() {
    const std::string source = QV_SOURCE_DIR;
    test::ChildOptions options;
    options.time_limit = std::chrono::minutes(3);
    const auto run =
        test::run_child({"node", source + "/tests/commands/host-command-keys.mjs", source + "/web"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const auto answer = core::Json::parse(run.standard_output);
    PageView view;
    for (const auto& [name, keys] : answer.at("commands").items())
        view.commands[name] = keys.get<std::vector<std::string>>();
    view.problems = answer.at("problems").get<std::vector<std::string>>();
    return view;
}

TEST(CommandList, ThePageClientAndTheHostTableAgree) {
    const KeysByCommand host = host_table();
    const PageView page = page_client();
    EXPECT_TRUE(page.problems.empty()) << page.problems.front();
    EXPECT_EQ(host.size(), 37u);

    std::set<std::string> names;
    for (const auto& [name, keys] : host)
        names.insert(name);
    for (const auto& [name, keys] : page.commands)
        names.insert(name);
    for (const auto& name : names) {
        const auto in_host = host.find(name);
        const auto in_page = page.commands.find(name);
        if (in_host == host.end()) {
            ADD_FAILURE() << "the page invokes " << name << ", which the host has no command for";
            continue;
        }
        if (in_page == page.commands.end()) {
            ADD_FAILURE() << "the host command " << name << " has no function in host-commands.ts";
            continue;
        }
        EXPECT_EQ(in_page->second, in_host->second) << "argument keys of " << name;
    }
}

}  // namespace
}  // namespace qv
