// Placeholder until the libcurl client lands.
#include "platform/http/http_client.h"

namespace qv::platform::http {
namespace {
class NoClient final : public Client {
public:
    Result<Response, TransportError> send(const Request&) override {
        return TransportError{TransportError::Stage::Send, "HTTP client not built yet", 0};
    }
};
}  // namespace
std::unique_ptr<Client> make_curl_client() { return std::make_unique<NoClient>(); }
}  // namespace qv::platform::http
