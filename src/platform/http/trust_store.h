#pragma once

// The certificate store every TLS connection verifies against: the system's
// trust anchors plus, when set, the extra PEM bundle of QUORVEND_CA_FILE.
//
// Parsing the system bundle costs about 100 ms; a fresh libcurl handle would
// pay it on every request. The store is built once per process (again only
// when the extra file changes) and handed to each new connection; only the
// immutable trust anchors are shared, never a connection or a TLS session.
#include <optional>
#include <string>

#include "base/result.h"

typedef struct x509_store_st X509_STORE;

namespace qv::platform::http {

// A new reference to the shared store (release with X509_STORE_free), or
// the reason it could not be built.
Result<X509_STORE*> shared_trust_store(const std::optional<std::string>& extra_ca_file);

}  // namespace qv::platform::http
