#pragma once

#include <string_view>

namespace qv::storage {

// The SAS rule of the commands that send "x-ms-version": one leading "?" is
// dropped, a second one stays. Every other command joins the SAS as given.
std::string_view strip_one_question_mark(std::string_view sas);

}  // namespace qv::storage
