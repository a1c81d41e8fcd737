// "Domain to ASCII" through ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include <cstdint>

#include "platform/ascii.h"
#include "platform/url/host_parser.h"
#include "platform/url/percent_encoding.h"

namespace qv::platform::url {

namespace {

// The UTS #46 processor; ICU documents an opened instance as immutable and
// usable from any number of threads at once.
const UIDNA* uts46() {
    static const UIDNA* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                                UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                            &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

// ICU has no switch for CheckHyphens=false or VerifyDnsLength=false; the
// errors those checks raise are the ones WHATWG tells us to ignore.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

bool is_ascii(std::string_view domain) {
    for (const char c : domain)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    if (is_ascii(domain)) {
        // An ASCII domain is only lower-cased, whatever UTS #46 would say of
        // it: "xn--" labels that are not valid Punycode, or that decode to
        // code points UTS #46 maps, are taken as they are (as browsers do).
        std::string out(domain);
        for (auto& c : out)
            c = ascii_lower(c);
        if (out.empty())
            return make_error("empty host");
        return out;
    }
    const UIDNA* idna = uts46();
    if (idna == nullptr)
        return make_error("invalid international domain name");
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                      out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0)
            return make_error("invalid international domain name");
        out.resize(static_cast<std::size_t>(length));
        if (out.empty())
            return make_error("invalid international domain name");
        return out;
    }
    return make_error("invalid international domain name");
}

}  // namespace qv::platform::url
