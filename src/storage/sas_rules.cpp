/*
 * Drops at most one leading "?" from a SAS token, for the versioned commands.
 */
#include "storage/sas_rules.h"

namespace qv::storage {

std::string_view strip_one_question_mark(std::string_view sas) {
    if (!sas.empty() && sas.front() == '?')
        sas.remove_prefix(1);
    return sas;
}

}  // namespace qv::storage
