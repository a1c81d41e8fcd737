#pragma once

// How a command's arguments become a call of its typed function. Every
// subsystem registers its commands the same way:
//   table.add(name, pool, {the keys it reads}, adapter)
// where the adapter is a named `run_<command>` function that reads the
// arguments in the command's order (the first bad key is the one reported)
// and calls the typed function, or is made here when the arguments are one
// record (record_command) or one reader's loose keys (loose_command).
#include <string_view>

#include "core/args.h"
#include "core/dispatcher.h"

namespace qv::core {

// A command whose one argument is a record under `key`. The reader may take
// the value as its own (`Json&`) and move its bytes out.
template <typename Record, typename Value, typename Command>
CommandFn record_command(std::string_view key, Result<Record> (*reader)(Value&), Command command) {
    return [key, reader, command](const Context& context, const Args& args) -> Result<Json> {
        QV_TRY(auto record, args.record<Record>(key, reader));
        return as_json(command(context, std::move(record)));
    };
}

// A command whose top-level keys one reader takes together.
template <typename Loose, typename Command>
CommandFn loose_command(Result<Loose> (*reader)(const Args&), Command command) {
    return [reader, command](const Context& context, const Args& args) -> Result<Json> {
        QV_TRY(auto loose, reader(args));
        return as_json(command(context, loose));
    };
}

}  // namespace qv::core
